/*
 * Builds a binary COPY stream in one growing buffer and turns big-endian result fields back into
 * numbers and bytes. Values go out as a 4-byte length followed by their bytes, so a caller opens a
 * row with its field count and then adds that many values in column order; nothing here checks the
 * count. Finish closes the stream and leaves a fresh header behind for the next one.
 */
#include "pg_codec.h"

#include <bit>
#include <cstring>

#include "korvane/rtl/utf.h"

namespace logstore {

namespace {

uint64_t FromBe(std::string_view f) {
  uint64_t v = 0;
  for (char c : f) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}

}  // namespace

TPgCopyWriter::TPgCopyWriter() { Header(); }

void TPgCopyWriter::Header() {
  static constexpr char Signature[] = "PGCOPY\n\377\r\n";  // 11 bytes with its NUL
  Raw(Signature, 11);
  Be(0, 4);  // flags
  Be(0, 4);  // header extension length
}

// High byte first: 300 in 4 bytes goes out as 00 00 01 2C. The local buffer limits `bytes` to 8.
void TPgCopyWriter::Be(uint64_t v, int bytes) {
  char out[8];
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
  Raw(out, static_cast<size_t>(bytes));
}

void TPgCopyWriter::BeginRow(int16_t fields) { Be(static_cast<uint16_t>(fields), 2); }

void TPgCopyWriter::Int4(int32_t v) {
  Be(4, 4);
  Be(static_cast<uint32_t>(v), 4);
}

void TPgCopyWriter::Int8(int64_t v) {
  Be(8, 4);
  Be(static_cast<uint64_t>(v), 8);
}

void TPgCopyWriter::Float8(double v) {
  Be(8, 4);
  Be(std::bit_cast<uint64_t>(v), 8);
}

void TPgCopyWriter::Text(std::string_view v) {
  const bool clean = v.find('\0') == std::string_view::npos && rtl::IsValidUtf8(v);
  const std::string fixed = clean ? std::string() : PgText(v);
  const std::string_view out = clean ? v : std::string_view(fixed);
  Be(out.size(), 4);
  Raw(out.data(), out.size());
}

void TPgCopyWriter::Bytes(const std::vector<uint8_t>& v) {
  if (v.empty()) {
    Be(0xFFFFFFFFu, 4);  // -1: NULL
    return;
  }
  Be(v.size(), 4);
  Raw(v.data(), v.size());
}

std::string TPgCopyWriter::Finish() {
  Be(0xFFFF, 2);  // the trailer: a field count of -1
  std::string out;
  out.swap(FData);
  Header();
  return out;
}

std::string PgText(std::string_view v) {
  std::string out = rtl::SanitizeUtf8(v);
  for (size_t p = out.find('\0'); p != std::string::npos; p = out.find('\0', p)) out.replace(p, 1, "\xEF\xBF\xBD");
  return out;
}

int64_t PgInt(std::string_view f) {
  switch (f.size()) {
    // The cast to the field's own signed width restores the sign: FF FE is read as 65534 and
    // becomes -2.
    case 2: return static_cast<int16_t>(FromBe(f));
    case 4: return static_cast<int32_t>(FromBe(f));
    case 8: return static_cast<int64_t>(FromBe(f));
    default: return 0;
  }
}

double PgFloat8(std::string_view f) { return f.size() == 8 ? std::bit_cast<double>(FromBe(f)) : 0.0; }

std::vector<uint8_t> PgBytes(std::string_view f) { return {f.begin(), f.end()}; }

}  // namespace logstore
