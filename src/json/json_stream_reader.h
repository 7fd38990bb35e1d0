#pragma once
// XJSONStreamReader holds a copy of the whole input for the streaming reader, which walks it
// with its own cursor. Every byte is one character and positions count bytes; text outside
// ASCII is UTF-8 and passes through as its bytes.
//
// Sources: a std::istream, read from its current position to its end (callers that want the
// whole stream rewind it first), or text in memory. Either is copied once at creation and
// never read again, so the source may go away afterwards. The copy never moves while the
// holder lives. (The reader can also walk text in memory where it is, without this holder.)
//
// Failure: only running out of memory; EEndOfInputReached is the fault the reader raises
// when a token runs into the end.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "korvane/json/json_error.h"

namespace xjson {

class XJSONStreamReader {
 public:
  class EEndOfInputReached : public Exception {
   public:
    EEndOfInputReached()
        : Exception("XJSONStreamReader.EEndOfInputReached", "End of JSON input reached.") {}
  };

  explicit XJSONStreamReader(std::istream& aStream);
  explicit XJSONStreamReader(std::string_view aText);

  XJSONStreamReader(const XJSONStreamReader&) = delete;
  XJSONStreamReader& operator=(const XJSONStreamReader&) = delete;

  std::size_t Size() const { return FSize; }
  const char* Data() const { return FReadStream.data(); }

 private:
  std::string FReadStream;  // the text
  std::size_t FSize = 0;
};

}  // namespace xjson
