#pragma once
// XJSONReader reads one JSON document token by token: the caller asks what comes next
// (Peek, HasNext, IsNull, PeekName) and consumes exactly that (ReadBeginObject, ReadName,
// ReadString...) or skips a whole value (SkipValue). The structure is checked on the way and
// the first fault raises one of the nested exceptions. Like the writer it keeps the dotted
// path of the object being read (root, root.Font) for the property reader.
//
// Text results are UTF-8: \u escapes are resolved per UTF-16 code unit (a surrogate pair
// becomes one code point, a lone surrogate U+FFFD) and raw bytes pass through, an invalid
// UTF-8 byte becoming U+FFFD.
//
// Ownership: a stream, and text given as a plain string_view, are copied once at creation
// (XJSONStreamReader), so the source may go away at once. Text given with kReadInPlace is
// read where it is, never copied nor changed: it must stay alive and unchanged as long as
// the reader. Nothing is read outside the text in either case. One reader is used by one
// thread at a time.
//
// Outside input: every byte is looked at a bounded number of times (escapes included), and
// at most kMaxScopes - 1 arrays and objects may be open at once, for reading and for
// SkipValue alike (ETooManyDepthLevels); nothing recurses.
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
class XJSONStreamReader;
}  // namespace xjson

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

// The token looked at and not yet consumed.
enum XJSONState : std::uint8_t {
  jstNone,
  jstBeginObject,
  jstEndObject,
  jstBeginArray,
  jstEndArray,
  jstTrue,
  jstFalse,
  jstNull,
  jstDoubleQuoted,
  jstBuffered,
  jstDoubleQuotedName,
  jstInt64,
  jstNumber,
  jstEOF,
};

// What Peek reports.
enum XJSONToken : std::uint8_t {
  jstoBeginObject,
  jstoEndObject,
  jstoBeginArray,
  jstoEndArray,
  jstoName,
  jstoBoolean,
  jstoNull,
  jstoText,
  jstoNumber,
  jstoEOF,
};

enum XJSONNumberState : std::uint8_t {
  jnstNone,
  jnstSign,
  jnstDigit,
  jnstDecimal,
  jnstFraction,
  jnstExpE,
  jnstExpSign,
  jnstExpDigit,
};

// Tag of the constructor that reads text in place (see the header comment).
struct XJSONInPlace {
  explicit XJSONInPlace() = default;
};
inline constexpr XJSONInPlace kReadInPlace{};

class XJSONReader {
 public:
  class EInvalidStateException : public Exception {
   public:
    explicit EInvalidStateException(XJSONState AState);
    XJSONState State() const noexcept { return FState; }

   private:
    XJSONState FState;
  };
  class EUnterminatedArray : public Exception {
   public:
    EUnterminatedArray() : Exception("XJSONReader.EUnterminatedArray", "Unterminated array") {}
  };
  class EUnterminatedObject : public Exception {
   public:
    EUnterminatedObject() : Exception("XJSONReader.EUnterminatedObject", "Unterminated object") {}
  };
  class ENameExpected : public Exception {
   public:
    ENameExpected() : Exception("XJSONReader.ENameExpected", "Name expected") {}
  };
  class EColonExpected : public Exception {
   public:
    EColonExpected() : Exception("XJSONReader.EColonExpected", "Colon expected") {}
  };
  class EMultipleRootNotAllowed : public Exception {
   public:
    EMultipleRootNotAllowed()
        : Exception("XJSONReader.EMultipleRootNotAllowed", "Multiple root values not allowed") {}
  };
  class EExpectedValue : public Exception {
   public:
    EExpectedValue()
        : Exception("XJSONReader.EExpectedValue", "Value expected but invalid character found") {}
  };
  class EObjectOrArrayExpected : public Exception {
   public:
    EObjectOrArrayExpected()
        : Exception("XJSONReader.EObjectOrArrayExpected",
                    "Object or array expected as top-level value") {}
  };
  class ETooManyDepthLevels : public Exception {
   public:
    ETooManyDepthLevels()
        : Exception("XJSONReader.ETooManyDepthLevels",
                    "Maximum level of nested structured reached.") {}
  };

  explicit XJSONReader(std::istream& AStream);
  explicit XJSONReader(std::string_view AText);  // copies the text
  XJSONReader(std::string_view AText, XJSONInPlace);  // AText must outlive the reader
  ~XJSONReader();

  XJSONReader(const XJSONReader&) = delete;
  XJSONReader& operator=(const XJSONReader&) = delete;

  XJSONToken Peek();
  bool HasNext();  // false before "}" or "]", true otherwise (also at the end of input)
  bool IsNull();
  bool Eof();

  void ReadBeginObject();
  void ReadEndObject();
  void ReadBeginArray();
  void ReadEndArray();
  std::string ReadName();  // also stored in fDeferredName
  // The next member name, read and then un-read: the name stays peeked for ReadName.
  std::string PeekName();
  std::string ReadString();
  bool ReadBoolean();
  void ReadNull();
  double ReadDouble();
  std::int64_t ReadInt64();
  std::int32_t ReadInteger();
  void SkipValue();

  // The path `s` less its last step ("root" for a path of one or two steps).
  static std::string ChopName(std::string_view s);

  // The token state behind Peek, for callers that must tell an integer from another number.
  XJSONState PeekedState();
  // Byte offset in the input, for diagnostics.
  std::size_t Position() const;

  std::string fFullName;      // dotted path of the object currently open
  std::string fDeferredName;  // the last member name read; cleared at each object end
  std::string fObjName;       // path below "root" of the next unnamed object (array element)
  // Numbers are read with it: the process's separator when the reader was made; a load
  // sets its own, so no other thread's choice reaches it.
  char DecimalSeparator = rtl::FormatSettings().DecimalSeparator;

 private:
  void NextPeek() {
    if (FPeeked == jstNone) FPeeked = DoPeek();
  }
  XJSONState DoPeek();     // PeekToken, out of line for the consuming calls
  XJSONState PeekToken();  // looks at the next token; inlined into Peek
  XJSONState PeekValue(bool WasEmptyArray);
  XJSONState PeekKeyword();
  XJSONState PeekNumber();
  XJSONState PeekPlainNumber();
  char NextNonWhitespace();
  void SkipChar();
  char NextChar();  // the end of input raises XJSONStreamReader::EEndOfInputReached
  bool AtEnd() const { return FPos >= FSize; }
  bool SkipWhitespaceUntilEnd();
  void PushScope(XJSONScope Scope);
  void PopScope();
  XJSONScope& Top() { return FStack[static_cast<std::size_t>(FStackSize - 1)]; }
  // The raw text of a quoted string or name whose opening quote was consumed; consumes the
  // closing quote.
  std::string_view ReadQuoted();
  // The text of raw quoted content just read by ReadQuoted, its escapes resolved.
  std::string QuotedText(std::string_view Raw) const;
  void SkipQuoted() { ReadQuoted(); }
  // A jstNumber's text, in the input.
  std::string_view PeekedNumberText() const { return {FText + FPeekedNumberAt, FPeekedNumberLen}; }
  [[noreturn]] void Raise(XJSONState Expected) const;
  std::int64_t ReadIntegral(std::int64_t Lo, std::int64_t Hi);
  // SkipValue's fast way through the containers it has entered (`Depth` of them): the token
  // starts come from block masks, and every step the token-by-token way would take is
  // checked against the same rules. At anything else (a fault, a number or keyword the fast
  // check does not take, the depth bound, the end) it stops before the step that met it,
  // with FPos and the scope stack as the token-by-token way leaves them there, and returns
  // the depth still open (0: the value is done); FExactUntil is then where that way should
  // go on to before blocks are tried again.
  int SkipByBlocks(int Depth);

  std::unique_ptr<XJSONStreamReader> FReader;  // owns the copy of the input; none in place
  const char* FText = nullptr;  // FReader's text, or the caller's read in place
  std::size_t FSize = 0;        // of the text
  std::size_t FPos = 0;         // the next byte to read
  std::array<XJSONScope, kMaxScopes> FStack{};
  int FStackSize = 0;
  XJSONState FPeeked = jstNone;
  std::int64_t FPeekedInt64 = 0;
  std::size_t FPeekedNumberAt = 0;
  std::size_t FPeekedNumberLen = 0;
  double FPeekedDouble = 0;   // a jstNumber's value when FPeekedExact
  bool FPeekedExact = false;  // the jstNumber's digits and power of ten convert exactly
  std::string FPeekedString;  // raw text of a jstBuffered value
  bool FQuotedPlain = false;  // the text ReadQuoted read last has no escape and no byte >= 128
  std::size_t FExactUntil = 0;  // SkipValue: no block scan before this position
};

// Resolves the escapes of a string's raw text (see the header comment for the text rules).
// A backslash at the end raises "Unexpected end of string"; an unknown escape or a \u without
// four hexadecimal digits raises "Invalid code at position N" (N: 1-based, the backslash).
std::string ResolveJSONEscapes(std::string_view Raw);

}  // namespace xjson

#pragma GCC visibility pop
