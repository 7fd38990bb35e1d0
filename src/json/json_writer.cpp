#include "json/json_writer.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "log/error_report.h"
#include "rtl/float_text.h"
#include "rtl/format_settings.h"
#include "rtl/utf.h"

namespace xjson {

namespace {

// 1 for the ASCII units written as \u escapes; everything else below 128 goes out as is.
constexpr std::array<std::uint8_t, 128> MakeEscapeTable() {
  std::array<std::uint8_t, 128> t{};
  t['"'] = t['\\'] = t['\b'] = t['\f'] = t['\n'] = t['\r'] = t['\t'] = 1;
  return t;
}
constexpr std::array<std::uint8_t, 128> kEscape = MakeEscapeTable();

void AppendUnitEscape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char esc[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                       kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(esc, 6);
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view Value) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(Value.data());
  const std::size_t n = Value.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && p[run] < 0x80 && !kEscape[p[run]]) ++run;
    if (run > i) {
      out.append(Value.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    if (p[i] < 0x80) {
      AppendUnitEscape(out, p[i]);
      ++i;
      continue;
    }
    const char32_t cp = rtl::DecodeUtf8(Value, i);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      AppendUnitEscape(out, 0xD800 + (v >> 10));
      AppendUnitEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUnitEscape(out, cp);
    }
  }
  out.push_back('"');
}

XJSONWriter::XJSONWriter(std::ostream& AStream)
    : FWriter(std::make_unique<XJSONStreamWriter>(AStream)) {
  PushScope(jscEmptyDocument);
}

XJSONWriter::XJSONWriter(std::string& ATarget)
    : FWriter(std::make_unique<XJSONStreamWriter>(ATarget)) {
  PushScope(jscEmptyDocument);
}

XJSONWriter::~XJSONWriter() = default;

XJSONScope XJSONWriter::PeekScope() const {
  if (FStackSize <= 0) throw EEmptyJson();
  return FStack[FStackSize - 1];
}

void XJSONWriter::PushScope(XJSONScope Scope) {
  if (FStackSize >= kMaxScopes) throw ETooManyDepthLevels();
  FStack[FStackSize++] = Scope;
}

void XJSONWriter::ReplaceTop(XJSONScope Scope) {
  if (FStackSize <= 0) throw EEmptyJson();
  FStack[FStackSize - 1] = Scope;
}

void XJSONWriter::NewLine() {
  if (FIndent.empty()) return;
  std::string& out = FWriter->Buffer();
  out.append("\r\n");
  for (int i = 1; i < FStackSize; ++i) out.append(FIndent);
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
  AppendJSONString(FWriter->Buffer(), Value);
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
    std::size_t dots = 0;
    for (char c : fFullName) dots += c == '.';
    if (dots <= 1)
      fFullName = "root";
    else
      fFullName.erase(fFullName.rfind('.'));
  } catch (const std::exception& e) {
    applog::ReportError("ChopFullName", e.what());
  }
}

XJSONWriter& XJSONWriter::WriteBeginObject() {
  if (!FDeferredName.empty()) {
    fFullName += '.';
    fFullName += FDeferredName;
  } else if (!fObjName.empty()) {
    fFullName = "root." + fObjName;
  } else {
    fFullName = "root";
  }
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
  std::string& out = FWriter->Buffer();
  out.push_back('"');
  out.append(Value);
  out.push_back('"');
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
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, Value);
  FWriter->Write(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  return *this;
}

XJSONWriter& XJSONWriter::WriteDouble(double Value) {
  if (!std::isfinite(Value))
    return WriteString(std::isnan(Value) ? "NAN" : (Value < 0 ? "-INF" : "INF"));
  WriteDeferredName();
  BeforeValue(false);
  rtl::AppendFloat(FWriter->Buffer(), Value, rtl::FormatSettings().DecimalSeparator);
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
