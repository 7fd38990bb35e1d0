#pragma once
// XJSONStreamWriter collects a document's text in memory and hands it to the caller's target
// in one piece when it is destroyed, so the target sees a single sequential write.
//
// Targets: a std::ostream (written at its current position, as save-to-stream and
// save-to-file want) or a std::string (appended to, the cheap form for text in memory).
// Neither is owned; it must outlive the writer.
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

  void Write(std::string_view Value) { FWriteStream.append(Value); }
  void Write(char c) { FWriteStream.push_back(c); }

  // The text collected so far (not yet handed over).
  const std::string& Text() const noexcept { return FWriteStream; }
  // Direct access for the writer's escaping loop.
  std::string& Buffer() noexcept { return FWriteStream; }

 private:
  std::ostream* FStream = nullptr;
  std::string* FTarget = nullptr;
  std::string FWriteStream;
};

}  // namespace xjson
