#include "korvane/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "json_scope.h"
#include "json_stream_writer.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/utf.h"

namespace xjson {

namespace {

// 1 for the bytes the escaping loop must look at: the ASCII units written as \u escapes and
// every byte of 128 and above. Everything else goes out as it is.
constexpr std::array<std::uint8_t, 256> MakeEscapeTable() {
  std::array<std::uint8_t, 256> t{};
  t['"'] = t['\\'] = t['\b'] = t['\f'] = t['\n'] = t['\r'] = t['\t'] = 1;
  for (std::size_t c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}
constexpr std::array<std::uint8_t, 256> kEscape = MakeEscapeTable();

// Input is escaped in pieces so that the room reserved (six output bytes per input byte at
// worst) stays small for long strings.
constexpr std::size_t kEscapePiece = 4096;

}  // namespace

XJSONWriter::XJSONWriter(std::ostream& AStream)
    : FWriter(std::make_unique<XJSONStreamWriter>(AStream)) {
  PushScope(jscEmptyDocument);
}

XJSONWriter::XJSONWriter(std::string& ATarget)
    : FWriter(std::make_unique<XJSONStreamWriter>(ATarget)) {
  PushScope(jscEmptyDocument);
}

XJSONWriter::~XJSONWriter() = default;

std::string_view XJSONWriter::Text() const noexcept { return FWriter->Text(); }

XJSONScope XJSONWriter::PeekScope() const {
  if (FStackSize <= 0) throw EEmptyJson();
  return FStack[static_cast<std::size_t>(FStackSize - 1)];
}

void XJSONWriter::PushScope(XJSONScope Scope) {
  if (FStackSize >= kMaxScopes) throw ETooManyDepthLevels();
  FStack[static_cast<std::size_t>(FStackSize++)] = Scope;
}

void XJSONWriter::ReplaceTop(XJSONScope Scope) {
  if (FStackSize <= 0) throw EEmptyJson();
  FStack[static_cast<std::size_t>(FStackSize - 1)] = Scope;
}

void XJSONWriter::NewLine() {
  if (FIndent.empty()) return;
  FWriter->Write(std::string_view("\r\n"));
  for (int i = 1; i < FStackSize; ++i) FWriter->Write(FIndent);
}

void XJSONWriter::BeforeValue(bool Root) {
  switch (PeekScope()) {
    case jscEmptyDocument:
      if (!Root) throw EObjectOrArrayExpected();
      ReplaceTop(jscNonEmptyDocument);
      break;
    case jscEmptyArray:
      ReplaceTop(jscNonEmptyArray);
      NewLine();
      break;
    case jscNonEmptyArray:
      FWriter->Write(',');
      NewLine();
      break;
    case jscDanglingName:
      FWriter->Write(FSeparator);
      ReplaceTop(jscNonEmptyObject);
      break;
    case jscNonEmptyDocument:
      throw EMultipleRootNotAllowed();
    case jscEmptyObject:
    case jscNonEmptyObject:
      throw EInvalidNesting();
  }
}

void XJSONWriter::BeforeName() {
  switch (PeekScope()) {
    case jscEmptyObject:
      break;
    case jscNonEmptyObject:
      FWriter->Write(',');
      break;
    default:
      throw ECannotWriteName();
  }
  NewLine();
  ReplaceTop(jscDanglingName);
}

void XJSONWriter::WriteDeferredName() {
  if (FDeferredName.empty()) return;
  BeforeName();
  InternalWriteString(FDeferredName);
  FDeferredName.clear();
}

void XJSONWriter::InternalWriteString(std::string_view Value) {
  const auto* p = reinterpret_cast<const unsigned char*>(Value.data());
  const std::size_t n = Value.size();
  std::size_t i = 0;
  FWriter->Write('"');
  while (i < n) {
    const std::size_t pieceEnd = n - i > kEscapePiece ? i + kEscapePiece : n;
    // A sequence that starts before pieceEnd may run 3 bytes past it: room for those too.
    char* o = FWriter->Reserve(rtl::kUnicodeEscapeSize * (pieceEnd - i + 3));
    while (i < pieceEnd) {
      const unsigned char c = p[i];
      if (!kEscape[c]) {
        *o++ = static_cast<char>(c);
        ++i;
      } else if (c < 0x80) {
        o = rtl::PutUnicodeEscape(o, c);
        ++i;
      } else {
        char16_t units[2];
        const int count = rtl::ToUtf16(rtl::DecodeUtf8(Value, i), units);
        for (int k = 0; k < count; ++k) o = rtl::PutUnicodeEscape(o, units[k]);
      }
    }
    FWriter->Commit(o);
  }
  FWriter->Write('"');
}

void XJSONWriter::OpenItem(XJSONScope Empty, char OpenBracket) {
  BeforeValue(true);
  PushScope(Empty);
  FWriter->Write(OpenBracket);
}

void XJSONWriter::CloseItem(XJSONScope Empty, XJSONScope NonEmpty, char CloseBracket) {
  const XJSONScope top = PeekScope();
  if (top != Empty && top != NonEmpty) throw EInvalidNesting();
  if (!FDeferredName.empty()) throw EMissingValue();
  --FStackSize;
  if (top == NonEmpty) NewLine();  // an empty container stays "{}" / "[]" when indenting
  FWriter->Write(CloseBracket);
}

void XJSONWriter::ChopFullName() {
  try {
    TDottedPath(fFullName).Leave();
  } catch (const std::exception& e) {
    rtl::ReportError("ChopFullName", e.what());
  }
}

XJSONWriter& XJSONWriter::WriteBeginObject() {
  TDottedPath(fFullName).Enter(FDeferredName, fObjName);
  WriteDeferredName();
  OpenItem(jscEmptyObject, '{');
  return *this;
}

XJSONWriter& XJSONWriter::WriteEndObject() {
  ChopFullName();
  CloseItem(jscEmptyObject, jscNonEmptyObject, '}');
  return *this;
}

XJSONWriter& XJSONWriter::WriteBeginArray() {
  WriteDeferredName();
  OpenItem(jscEmptyArray, '[');
  return *this;
}

XJSONWriter& XJSONWriter::WriteEndArray() {
  CloseItem(jscEmptyArray, jscNonEmptyArray, ']');
  return *this;
}

XJSONWriter& XJSONWriter::WriteName(std::string_view Name) {
  if (Name.empty()) throw EEmptyName();
  if (!FDeferredName.empty()) throw EMissingValue();
  if (FStackSize <= 0) throw EEmptyJson();
  FDeferredName.assign(Name);
  return *this;
}

XJSONWriter& XJSONWriter::WriteString(std::string_view Value) {
  WriteDeferredName();
  BeforeValue(false);
  InternalWriteString(Value);
  return *this;
}

XJSONWriter& XJSONWriter::WriteRawString(std::string_view Value) {
  WriteDeferredName();
  BeforeValue(false);
  FWriter->Write('"');
  FWriter->Write(Value);
  FWriter->Write('"');
  return *this;
}

XJSONWriter& XJSONWriter::WriteBoolean(bool Value) {
  WriteDeferredName();
  BeforeValue(false);
  FWriter->Write(Value ? std::string_view("true") : std::string_view("false"));
  return *this;
}

XJSONWriter& XJSONWriter::WriteNull() {
  WriteDeferredName();
  BeforeValue(false);
  FWriter->Write(std::string_view("null"));
  return *this;
}

XJSONWriter& XJSONWriter::WriteInteger(std::int64_t Value) {
  WriteDeferredName();
  BeforeValue(false);
  constexpr std::size_t kRoom = 20;  // "-9223372036854775808"
  char* o = FWriter->Reserve(kRoom);
  FWriter->Commit(std::to_chars(o, o + kRoom, Value).ptr);
  return *this;
}

XJSONWriter& XJSONWriter::WriteDouble(double Value) {
  if (!std::isfinite(Value))
    return WriteString(std::isnan(Value) ? "NAN" : (Value < 0 ? "-INF" : "INF"));
  WriteDeferredName();
  BeforeValue(false);
  char* o = FWriter->Reserve(rtl::kFloatTextMax);
  FWriter->Commit(o + rtl::FloatToText(o, Value, DecimalSeparator));
  return *this;
}

void XJSONWriter::Close() {
  if (FStackSize > 1) throw EInvalidNesting();
  if (PeekScope() != jscNonEmptyDocument) throw EInvalidNesting();
  // A name given after the root value would otherwise be dropped without a word.
  if (!FDeferredName.empty()) throw EMissingValue();
}

void XJSONWriter::SetIndentLength(int Value) {
  if (Value > 0) {
    FIndent.assign(static_cast<std::size_t>(Value), ' ');
    FSeparator = ": ";
  } else {
    FIndent.clear();
    FSeparator = ":";
  }
}

}  // namespace xjson
