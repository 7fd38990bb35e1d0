/*
 * Compresses and inflates whole buffers in memory with zlib, throwing EZlibError on failure;
 * inflating works in growing chunks and stops once the output passes the caller's limit.
 */
#include "korvane/cloudlog/zlib_codec.h"

#include <zlib.h>

#include <algorithm>

namespace cloudlog {

TBytes ZCompress(const void* data, size_t size) {
  uLongf bound = compressBound(static_cast<uLong>(size));
  TBytes out(bound);
  if (compress2(out.data(), &bound, static_cast<const Bytef*>(data), static_cast<uLong>(size),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EZlibError("zlib compression failed");
  // compress2 has replaced the worst-case bound with the size really written.
  out.resize(bound);
  return out;
}

TBytes ZDecompress(const void* data, size_t size, size_t limit) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw EZlibError("zlib initialisation failed");
  // Frees the inflate state on every way out, the throws below included.
  struct Guard {
    z_stream& z;
    ~Guard() { inflateEnd(&z); }
  } guard{zs};
  zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  zs.avail_in = static_cast<uInt>(size);
  TBytes out;
  // Starts at four times the input but at least 256 bytes: 100 bytes in give 400, 20 give 256.
  size_t chunk = std::min<size_t>(std::max<size_t>(size * 4, 256), limit + 1);
  for (;;) {
    size_t used = out.size();
    // One byte past the limit tells an over-long stream from one that fits exactly.
    size_t grow = std::min(chunk, limit + 1 - used);
    out.resize(used + grow);
    zs.next_out = out.data() + used;
    zs.avail_out = static_cast<uInt>(grow);
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(used + grow - zs.avail_out);
    // A stream may end on the byte past the limit, too.
    if (out.size() > limit) throw EZlibError("Inflated data too large");
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with the output full only means that more room is needed, so the loop goes on.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_out == 0)) throw EZlibError("Invalid zlib data");
    if (zs.avail_in == 0 && zs.avail_out != 0) throw EZlibError("Truncated zlib data");
    chunk = std::min(chunk * 2, limit + 1);
  }
  return out;
}

}  // namespace cloudlog
