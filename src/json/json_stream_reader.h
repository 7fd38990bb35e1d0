#pragma once
// XJSONStreamReader holds a copy of the whole input for the streaming reader, which walks it
// with its own cursor. Every byte is one character and positions count bytes; text outside
// ASCII is UTF-8 and passes through as its bytes.
//
// Sources: a std::istream, read from its current position to its end (callers that want the
// whole stream rewind it first), or text in memory. Either is copied once at creation and
// never read again, so the source may go away afterwards. The copy never moves while the
// holder lives.
//
// The copy is followed by kPadding zero bytes that are not part of the text: the scanners
// of json_scan.h load whole blocks at any position up to Size() without a bounds check per
// load, and a zero byte ends every run they look for except a quoted text's. Failure: only
// running out of memory; EEndOfInputReached is the fault the reader raises when a token
// runs into the end.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "json_scan.h"
#include "korvane/json/json_error.h"

namespace xjson {

class XJSONStreamReader {
 public:
  class EEndOfInputReached : public Exception {
   public:
    EEndOfInputReached()
        : Exception("XJSONStreamReader.EEndOfInputReached", "End of JSON input reached.") {}
  };

  // Zero bytes readable past the end of the text.
  static constexpr std::size_t kPadding = 64;
  static_assert(kPadding >= kScanPadding);

  explicit XJSONStreamReader(std::istream& aStream);
  explicit XJSONStreamReader(std::string_view aText);

  XJSONStreamReader(const XJSONStreamReader&) = delete;
  XJSONStreamReader& operator=(const XJSONStreamReader&) = delete;

  std::size_t Size() const { return FSize; }
  // The text, followed by kPadding zero bytes.
  const char* Data() const { return FReadStream.data(); }

 private:
  void Pad();

  std::string FReadStream;  // the text and its padding
  std::size_t FSize = 0;    // of the text alone
};

}  // namespace xjson
