#include "json_stream_reader.h"

#include <istream>

namespace xjson {

namespace {
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kCopyBuffer = 1 << 20;  // the largest piece asked for at a time
}  // namespace

XJSONStreamReader::XJSONStreamReader(std::istream& aStream) {
  std::streambuf* sb = aStream.rdbuf();
  if (!sb) return;
  // Grows by doubling up to 1 MiB pieces, so small texts do not pay for a large buffer.
  std::size_t used = 0;
  std::size_t chunk = kFirstChunk;
  for (;;) {
    FReadStream.resize(used + chunk);
    const auto got = sb->sgetn(FReadStream.data() + used, static_cast<std::streamsize>(chunk));
    used += got > 0 ? static_cast<std::size_t>(got) : 0;
    if (got < static_cast<std::streamsize>(chunk)) break;
    if (chunk < kCopyBuffer) chunk *= 2;
  }
  FReadStream.resize(used);
  FSize = used;
  aStream.setstate(std::ios_base::eofbit);
}

XJSONStreamReader::XJSONStreamReader(std::string_view aText)
    : FReadStream(aText), FSize(aText.size()) {}

}  // namespace xjson
