#pragma once
// XJSONWriter builds one JSON document from a sequence of calls (begin/end object or array,
// member name, scalar value), checks after every call that the calls still form a valid
// document, and tracks the dotted path of the object being written (root, root.Font,
// root.Items.Item0) for the property writer's include/exclude rules and log lines.
//
// Output: ASCII only. Text arguments are UTF-8; every character of 128 and above is written
// as \uXXXX per UTF-16 code unit (two escapes above the basic plane), an invalid UTF-8 byte
// as \uFFFD. The text reaches the target when the writer is destroyed (XJSONStreamWriter).
//
// IsPlainJsonText tells, without writing, whether the writer would put a text between
// quotes exactly as it is; a pure function, safe from any thread.
//
// Ownership: the writer owns its text until it hands it to the target (the stream or string
// given, not owned, which must outlive the writer). Failure: a call that would break the
// document throws the nested exception that names it (EInvalidNesting, EMissingValue, ...);
// fFullName then tells where the writer stood.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "korvane/json/json_error.h"
#include "korvane/json/json_limits.h"
#include "korvane/rtl/format_settings.h"

namespace xjson {
// Internal to the library: declared outside the exported region so that a shared build
// keeps it hidden.
class XJSONStreamWriter;
}  // namespace xjson

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

class XJSONWriter {
 public:
  class ECannotWriteName : public Exception {
   public:
    ECannotWriteName()
        : Exception("XJSONWriter.ECannotWriteName", "Cannot write name in current Json scope") {}
  };
  class EMultipleRootNotAllowed : public Exception {
   public:
    EMultipleRootNotAllowed()
        : Exception("XJSONWriter.EMultipleRootNotAllowed", "Multiple root values not allowed") {}
  };
  class EObjectOrArrayExpected : public Exception {
   public:
    EObjectOrArrayExpected()
        : Exception("XJSONWriter.EObjectOrArrayExpected",
                    "Object or array expected as top-level value") {}
  };
  class EInvalidNesting : public Exception {
   public:
    EInvalidNesting()
        : Exception("XJSONWriter.EInvalidNesting",
                    "Invalid nesting. Not all arrays/objects were properly closed.") {}
  };
  class EMissingValue : public Exception {
   public:
    EMissingValue() : Exception("XJSONWriter.EMissingValue", "Json value missing") {}
  };
  class ETooManyDepthLevels : public Exception {
   public:
    ETooManyDepthLevels()
        : Exception("XJSONWriter.ETooManyDepthLevels",
                    "Maximum level of nested structured reached.") {}
  };
  class EEmptyJson : public Exception {
   public:
    EEmptyJson()
        : Exception("XJSONWriter.EEmptyJson", "Json is still empty. Cannot perform operation.") {}
  };
  class EEmptyName : public Exception {
   public:
    EEmptyName() : Exception("XJSONWriter.EEmptyName", "Cannot write empty name") {}
  };

  explicit XJSONWriter(std::ostream& AStream);
  explicit XJSONWriter(std::string& ATarget);
  ~XJSONWriter();  // hands the text to the target

  XJSONWriter(const XJSONWriter&) = delete;
  XJSONWriter& operator=(const XJSONWriter&) = delete;

  XJSONWriter& WriteBeginObject();
  XJSONWriter& WriteEndObject();
  XJSONWriter& WriteBeginArray();
  XJSONWriter& WriteEndArray();
  XJSONWriter& WriteName(std::string_view Name);
  XJSONWriter& WriteString(std::string_view Value);
  // The value goes between the quotes unescaped (UTF-8 bytes pass through).
  XJSONWriter& WriteRawString(std::string_view Value);
  XJSONWriter& WriteBoolean(bool Value);
  XJSONWriter& WriteNull();
  XJSONWriter& WriteInteger(std::int64_t Value);
  // General float format with DecimalSeparator. Not-a-number and the
  // infinities are written as the strings "NAN", "INF", "-INF": a bare NAN would make a
  // document that no reader accepts, while the reader's double conversion takes the strings.
  XJSONWriter& WriteDouble(double Value);

  // Checks that the document is complete; writes nothing, the writer stays usable.
  void Close();

  int IndentLength() const { return static_cast<int>(FIndent.size()); }
  void SetIndentLength(int Value);

  // The member name given by WriteName and not yet written ("" when none is pending).
  const std::string& PendingName() const noexcept { return FDeferredName; }

  // The text written so far (not yet handed to the target).
  std::string_view Text() const noexcept;

  std::string fFullName;  // dotted path of the object currently open
  std::string fObjName;   // path below "root" of the next unnamed object (an array element)
  // What WriteDouble puts between the integer and the fraction: the process's separator
  // when the writer was made; a save sets its own, so no other thread's choice reaches it.
  char DecimalSeparator = rtl::FormatSettings().DecimalSeparator;

 private:
  void BeforeName();
  void BeforeValue(bool Root);
  void OpenItem(XJSONScope Empty, char OpenBracket);
  void CloseItem(XJSONScope Empty, XJSONScope NonEmpty, char CloseBracket);
  XJSONScope PeekScope() const;
  void PushScope(XJSONScope Scope);
  void ReplaceTop(XJSONScope Scope);
  void NewLine();
  void WriteIndent();
  void WriteDeferredName();
  // Writes what goes before a scalar value and returns room for `Room` bytes of it, to be
  // ended with the stream writer's Commit.
  char* BeginScalar(std::size_t Room);
  void InternalWriteString(std::string_view Value);
  void ChopFullName();

  std::unique_ptr<XJSONStreamWriter> FWriter;
  std::array<XJSONScope, kMaxScopes> FStack{};
  int FStackSize = 0;
  std::string FIndent;
  std::string_view FSeparator = ":";  // always one of two literals
  std::string FDeferredName;  // pending name; never empty while pending
};

// True when WriteString and WriteName put `Text` between quotes exactly as it is: no byte
// is the quote, the backslash, one of \b \f \n \r \t (those become \u escapes) or 128 and
// above (text outside ASCII becomes \u escapes). Other control characters are not
// escaped by this writer and count as plain. The empty text is plain. Tests 16 bytes at a
// time with the writer's own escape scan; reads nothing outside `Text`; never fails.
bool IsPlainJsonText(std::string_view Text) noexcept;

}  // namespace xjson

#pragma GCC visibility pop
