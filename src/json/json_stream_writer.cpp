#include "json_stream_writer.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <ostream>

#include "korvane/rtl/class_log.h"

namespace xjson {

namespace {
constexpr std::size_t kCopyBuffer = 1 << 20;
constexpr std::size_t kFirstBlock = 2048;
}

XJSONStreamWriter::XJSONStreamWriter(std::ostream& AStream) : FStream(&AStream) {}

XJSONStreamWriter::XJSONStreamWriter(std::string& ATarget) : FTarget(&ATarget) {}

void XJSONStreamWriter::Grow(std::size_t n) {
  if (n > std::numeric_limits<std::size_t>::max() / 2 - FLength) throw std::bad_alloc();
  // The first block holds a typical object's text whole (a small block costs as much to
  // get as a large one); then doubling: linear growth cost.
  std::size_t size = FCapacity < kFirstBlock ? kFirstBlock : FCapacity * 2;
  if (size < FLength + n) size = FLength + n;
  char* grown = static_cast<char*>(std::realloc(FWriteStream.get(), size));
  if (!grown) throw std::bad_alloc();
  FWriteStream.release();
  FWriteStream.reset(grown);
  FCapacity = size;
}

XJSONStreamWriter::~XJSONStreamWriter() {
  if (FLength == 0) return;  // nothing written leaves the target unchanged
  try {
    const char* text = FWriteStream.get();
    if (FTarget) {
      FTarget->append(text, FLength);
      return;
    }
    // Copied in 1 MiB pieces; a stream with exceptions enabled must not escape a destructor.
    for (std::size_t at = 0; at < FLength && *FStream; at += kCopyBuffer) {
      const std::size_t n = std::min(kCopyBuffer, FLength - at);
      FStream->write(text + at, static_cast<std::streamsize>(n));
    }
    if (!*FStream) rtl::ReportError("XJSONStreamWriter", "writing to the target stream failed");
  } catch (const std::exception& e) {
    rtl::ReportError("XJSONStreamWriter", e.what());
  } catch (...) {
    rtl::ReportError("XJSONStreamWriter", "writing to the target stream failed");
  }
}

}  // namespace xjson
