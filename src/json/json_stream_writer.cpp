#include "json/json_stream_writer.h"

#include <algorithm>
#include <exception>
#include <ostream>

#include "log/error_report.h"

namespace xjson {

namespace {
constexpr std::size_t kCopyBuffer = 1 << 20;
}

XJSONStreamWriter::XJSONStreamWriter(std::ostream& AStream) : FStream(&AStream) {}

XJSONStreamWriter::XJSONStreamWriter(std::string& ATarget) : FTarget(&ATarget) {}

void XJSONStreamWriter::Grow(std::size_t n) {
  // Doubling keeps the zero-filling and copying of growth linear in the text's length.
  std::size_t size = FWriteStream.size() < 256 ? 256 : FWriteStream.size() * 2;
  if (size < FLength + n) size = FLength + n;
  FWriteStream.resize(size);
}

XJSONStreamWriter::~XJSONStreamWriter() {
  if (FLength == 0) return;  // nothing written leaves the target unchanged
  try {
    FWriteStream.resize(FLength);
    if (FTarget) {
      if (FTarget->empty())
        *FTarget = std::move(FWriteStream);
      else
        FTarget->append(FWriteStream);
      return;
    }
    // Copied in 1 MiB pieces; a stream with exceptions enabled must not escape a destructor.
    for (std::size_t at = 0; at < FWriteStream.size() && *FStream; at += kCopyBuffer) {
      const std::size_t n = std::min(kCopyBuffer, FWriteStream.size() - at);
      FStream->write(FWriteStream.data() + at, static_cast<std::streamsize>(n));
    }
    if (!*FStream) applog::ReportError("XJSONStreamWriter", "writing to the target stream failed");
  } catch (const std::exception& e) {
    applog::ReportError("XJSONStreamWriter", e.what());
  } catch (...) {
    applog::ReportError("XJSONStreamWriter", "writing to the target stream failed");
  }
}

}  // namespace xjson
