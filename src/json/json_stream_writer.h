#pragma once
// XJSONStreamWriter collects a document's text in memory and hands it to the caller's target
// in one piece when it is destroyed, so the target sees a single sequential write.
//
// Targets: a std::ostream (written at its current position, as save-to-stream and
// save-to-file want) or a std::string (appended to, the cheap form for text in memory).
// Neither is owned; it must outlive the writer.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <memory>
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
    if (FCapacity - FLength < n) Grow(n);
    return FWriteStream.get() + FLength;
  }
  void Commit(const char* end) { FLength = static_cast<std::size_t>(end - FWriteStream.get()); }

  // The text collected so far (not yet handed over).
  std::string_view Text() const noexcept { return {FWriteStream.get(), FLength}; }

 private:
  std::ostream* FStream = nullptr;
  std::string* FTarget = nullptr;
  void Grow(std::size_t n);

  struct Free {
    void operator()(char* p) const noexcept { std::free(p); }
  };
  // A malloc'ed block: growing it with realloc lets large texts move without copying and
  // without zero-filling the spare room. Bytes past FLength are that spare room.
  std::unique_ptr<char, Free> FWriteStream;
  std::size_t FCapacity = 0;
  std::size_t FLength = 0;
};

}  // namespace xjson
