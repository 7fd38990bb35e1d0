#pragma once
// XJSONStreamReader holds a copy of the whole input and offers byte access with look-ahead
// and step-back. Every byte is one character and positions count bytes; text outside ASCII
// is UTF-8 and passes through as its bytes.
//
// Sources: a std::istream, read from its current position to its end (callers that want the
// whole stream rewind it first), or text in memory. Either is copied once at creation and
// never read again, so the source may go away afterwards.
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

  // Next character, advancing; 0 at the end of input (which does not advance).
  char ReadChar() { return FPos < FReadStream.size() ? FReadStream[FPos++] : '\0'; }
  // Like ReadChar, but the end of input raises EEndOfInputReached.
  char NextChar() {
    if (FPos >= FReadStream.size()) throw EEndOfInputReached();
    return FReadStream[FPos++];
  }
  // Next character without advancing; 0 at the end of input.
  char PeekChar() const { return FPos < FReadStream.size() ? FReadStream[FPos] : '\0'; }
  // Steps back one position; the character is not used.
  void Backup(char = '\0') {
    if (FPos > 0) --FPos;
  }
  void MoveNext(std::size_t Count) {
    FPos = Count >= FReadStream.size() - FPos ? FReadStream.size() : FPos + Count;
  }
  bool Eof() const { return FPos >= FReadStream.size(); }

  std::size_t Position() const { return FPos; }
  void SetPosition(std::size_t Pos) { FPos = Pos < FReadStream.size() ? Pos : FReadStream.size(); }
  std::size_t Size() const { return FReadStream.size(); }
  const char* Data() const { return FReadStream.data(); }

 private:
  std::string FReadStream;
  std::size_t FPos = 0;
};

}  // namespace xjson
