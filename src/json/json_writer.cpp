#include "korvane/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json_float.h"
#include "json_scan.h"
#include "json_scope.h"
#include "json_stream_writer.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/utf.h"

namespace xjson {

namespace {

// The writer's escape rules and their block test live in json_scan.h.
constexpr const std::array<std::uint8_t, 256>& kEscape = kWriterEscapes;

// Input is escaped in pieces so that the room reserved (six output bytes per input byte at
// worst) stays small for long strings.
constexpr std::size_t kEscapePiece = 4096;

// The bytes of s[0, n) that go out unchanged before the first one the escaping loop must
// look at (at most 16). Those bytes are copied to `o`, which must have 16 bytes of room;
// more may be stored there. With SSE2 sixteen bytes are tested at once: a byte below 0x0E
// in a signed compare is either a control character (some of which are escaped) or one of
// 128 and above, and the table then decides that byte alone. Texts shorter than 16 bytes
// are tested as two overlapping 8- or 4-byte pieces, never read past their end.
#if defined(__SSE2__)
inline unsigned StopMask(__m128i b) { return WriterEscapeCandidates(b); }

// A text of sizeof(Piece) to 2 * sizeof(Piece) bytes: copied whole when no byte needs a look.
template <class Piece>
bool CopyShortPlain(const unsigned char* s, std::size_t n, char* o) {
  const __m128i head = LoadPiece<Piece>(s);
  const __m128i tail = LoadPiece<Piece>(s + n - sizeof(Piece));
  const unsigned pieceBits = (1u << sizeof(Piece)) - 1;
  if (((StopMask(head) | StopMask(tail)) & pieceBits) != 0) return false;
  std::memcpy(o, s, sizeof(Piece));
  std::memcpy(o + n - sizeof(Piece), s + n - sizeof(Piece), sizeof(Piece));
  return true;
}
#endif

inline std::size_t CopyPlainBytes(const unsigned char* s, std::size_t n, char* o) {
  std::size_t i = 0;
  while (i < n && !kEscape[s[i]]) {
    o[i] = static_cast<char>(s[i]);
    ++i;
  }
  return i;
}

inline std::size_t CopyPlainBlock(const unsigned char* s, std::size_t n, char* o) {
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), b);
    const unsigned stops = StopMask(b);
    return stops ? static_cast<std::size_t>(__builtin_ctz(stops)) : 16;
  }
  if (n >= 8 ? CopyShortPlain<std::uint64_t>(s, n, o)
             : n >= 4 && CopyShortPlain<std::uint32_t>(s, n, o))
    return n;
#endif
  return CopyPlainBytes(s, n < 16 ? n : 16, o);
}

}  // namespace

bool IsPlainJsonText(std::string_view Text) noexcept { return IsWriterPlain(Text.data(), Text.size()); }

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

inline XJSONScope XJSONWriter::PeekScope() const {
  if (FStackSize <= 0) throw EEmptyJson();
  return FStack[static_cast<std::size_t>(FStackSize - 1)];
}

void XJSONWriter::PushScope(XJSONScope Scope) {
  if (FStackSize >= kMaxScopes) throw ETooManyDepthLevels();
  FStack[static_cast<std::size_t>(FStackSize++)] = Scope;
}

inline void XJSONWriter::ReplaceTop(XJSONScope Scope) {
  if (FStackSize <= 0) throw EEmptyJson();
  FStack[static_cast<std::size_t>(FStackSize - 1)] = Scope;
}

inline void XJSONWriter::NewLine() {
  if (!FIndent.empty()) WriteIndent();
}

void XJSONWriter::WriteIndent() {
  FWriter->Write(std::string_view("\r\n"));
  for (int i = 1; i < FStackSize; ++i) FWriter->Write(FIndent);
}

inline void XJSONWriter::BeforeValue(bool Root) {
  switch (PeekScope()) {
    case jscDanglingName:
      if (FIndent.empty())
        FWriter->Write(':');  // FSeparator without indentation
      else
        FWriter->Write(FSeparator);
      ReplaceTop(jscNonEmptyObject);
      break;
    case jscNonEmptyArray:
      FWriter->Write(',');
      NewLine();
      break;
    case jscEmptyArray:
      ReplaceTop(jscNonEmptyArray);
      NewLine();
      break;
    case jscEmptyDocument:
      if (!Root) throw EObjectOrArrayExpected();
      ReplaceTop(jscNonEmptyDocument);
      break;
    case jscNonEmptyDocument:
      throw EMultipleRootNotAllowed();
    case jscEmptyObject:
    case jscNonEmptyObject:
      throw EInvalidNesting();
  }
}

inline void XJSONWriter::BeforeName() {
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

inline void XJSONWriter::WriteDeferredName() {
  if (FDeferredName.empty()) return;
  BeforeName();
  InternalWriteString(FDeferredName);
  FDeferredName.clear();
}

namespace {

// Escapes Value[i, end) at o and returns where the output ends; i ends at `end` or up to 3
// bytes past it (a UTF-8 sequence is taken whole). Room at o: kUnicodeEscapeSize bytes per
// input byte, and 3 bytes more.
[[gnu::always_inline]] inline char* EscapePiece(char* o, std::string_view Value, std::size_t& i,
                                                std::size_t end) {
  const auto* p = reinterpret_cast<const unsigned char*>(Value.data());
  while (i < end) {
    const std::size_t plain = CopyPlainBlock(p + i, end - i, o);
    o += plain;
    i += plain;
    if (plain == 16 || i >= end) continue;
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
  return o;
}

// Output room for escaping `n` input bytes: six per byte, a sequence's 3 bytes past the
// end, which also covers the 16 bytes a block copy stores while any input is left.
constexpr std::size_t EscapeRoom(std::size_t n) { return rtl::kUnicodeEscapeSize * (n + 3); }

}  // namespace

void XJSONWriter::InternalWriteString(std::string_view Value) {
  const std::size_t n = Value.size();
  std::size_t i = 0;
  if (n <= kEscapePiece) {  // the usual case: one reservation, quotes included
    char* o = FWriter->Reserve(EscapeRoom(n) + 2);
    *o++ = '"';
    o = EscapePiece(o, Value, i, n);
    *o++ = '"';
    FWriter->Commit(o);
    return;
  }
  FWriter->Write('"');
  while (i < n) {
    const std::size_t pieceEnd = n - i > kEscapePiece ? i + kEscapePiece : n;
    char* o = FWriter->Reserve(EscapeRoom(pieceEnd - i));
    FWriter->Commit(EscapePiece(o, Value, i, pieceEnd));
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

// The common cases of compact text in one reservation: a member of an object (the pending
// name, its comma and colon) or a further element of an array; every other case, faults
// included, goes the general way of WriteDeferredName and BeforeValue.
char* XJSONWriter::BeginScalar(std::size_t Room) {
  if (FIndent.empty() && FStackSize > 1) {
    XJSONScope& top = FStack[static_cast<std::size_t>(FStackSize - 1)];
    if (!FDeferredName.empty() && (top == jscNonEmptyObject || top == jscEmptyObject)) {
      std::size_t i = 0;
      const std::size_t n = FDeferredName.size();
      if (n <= kEscapePiece) {
        char* o = FWriter->Reserve(EscapeRoom(n) + 4 + Room);
        if (top == jscNonEmptyObject) *o++ = ',';
        *o++ = '"';
        o = EscapePiece(o, FDeferredName, i, n);
        *o++ = '"';
        *o++ = ':';
        top = jscNonEmptyObject;
        FDeferredName.clear();
        return o;
      }
    } else if (FDeferredName.empty() && top == jscNonEmptyArray) {
      char* o = FWriter->Reserve(1 + Room);
      *o++ = ',';
      return o;
    }
  }
  WriteDeferredName();
  BeforeValue(false);
  return FWriter->Reserve(Room);
}

XJSONWriter& XJSONWriter::WriteString(std::string_view Value) {
  const std::size_t n = Value.size();
  if (n > kEscapePiece) {
    WriteDeferredName();
    BeforeValue(false);
    InternalWriteString(Value);
    return *this;
  }
  char* o = BeginScalar(EscapeRoom(n) + 2);
  std::size_t i = 0;
  *o++ = '"';
  o = EscapePiece(o, Value, i, n);
  *o++ = '"';
  FWriter->Commit(o);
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
  char* o = BeginScalar(5);
  std::memcpy(o, Value ? "true" : "false", Value ? 4 : 5);
  FWriter->Commit(o + (Value ? 4 : 5));
  return *this;
}

XJSONWriter& XJSONWriter::WriteNull() {
  char* o = BeginScalar(4);
  std::memcpy(o, "null", 4);
  FWriter->Commit(o + 4);
  return *this;
}

XJSONWriter& XJSONWriter::WriteInteger(std::int64_t Value) {
  constexpr std::size_t kRoom = 20;  // "-9223372036854775808"
  char* o = BeginScalar(kRoom);
  FWriter->Commit(std::to_chars(o, o + kRoom, Value).ptr);
  return *this;
}

XJSONWriter& XJSONWriter::WriteDouble(double Value) {
  if (!std::isfinite(Value))
    return WriteString(std::isnan(Value) ? "NAN" : (Value < 0 ? "-INF" : "INF"));
  char* o = BeginScalar(rtl::kFloatTextMax);
  FWriter->Commit(o + DoubleToJsonText(o, Value, DecimalSeparator));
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
