#pragma once
// XJSONStreamWriter collects a document's text in memory and hands it to the caller's target
// in one piece when it is destroyed, so the target sees a single sequential write.
//
// Targets: a std::ostream (written at its current position, as save-to-stream and
// save-to-file want) or a std::string (appended to, the cheap form for text in memory).
// Neither is owned; it must outlive the writer.
#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace xjson {

class XJSONStreamWriter {
 public:
  explicit XJSONStreamWriter(std::ostream& AStream);
  explicit XJSONStreamWriter(std::string& ATarget);
  ~XJSONStreamWriter();

  XJSONStreamWriter(const XJSONStreamWriter&) = delete;
  XJSONStreamWriter& operator=(const XJSONStreamWriter&) = delete;

  void Write(std::string_view Value) {
    std::memcpy(Reserve(Value.size()), Value.data(), Value.size());
    FLength += Value.size();
  }
  void Write(char c) {
    *Reserve(1) = c;
    ++FLength;
  }

  // Room for `n` more bytes at the end of the text, valid until the next call; Commit then
  // states where the bytes written there end. Lets the escaping loop write without a
  // bounds check per character.
  char* Reserve(std::size_t n) {
    if (FWriteStream.size() - FLength < n) Grow(n);
    return FWriteStream.data() + FLength;
  }
  void Commit(const char* end) { FLength = static_cast<std::size_t>(end - FWriteStream.data()); }

  // The text collected so far (not yet handed over).
  std::string_view Text() const noexcept { return {FWriteStream.data(), FLength}; }

 private:
  std::ostream* FStream = nullptr;
  std::string* FTarget = nullptr;
  void Grow(std::size_t n);

  std::string FWriteStream;  // grown ahead of the text; bytes past FLength are spare room
  std::size_t FLength = 0;
};

}  // namespace xjson
