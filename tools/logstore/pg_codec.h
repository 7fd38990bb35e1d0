#pragma once
// PostgreSQL's binary forms as the store writes and reads them: a binary COPY stream built
// row by row (TPgCopyWriter), and the fields of a binary result read back (TPgFieldReader).
// Integers and floats travel big-endian, texts and byte strings as their bytes, so nothing
// is ever escaped or quoted. Texts are made valid for a UTF-8 server first: invalid bytes
// and NUL characters (which a PostgreSQL text cannot hold) become U+FFFD, so one bad record
// never fails its batch. Plain values; any thread; nothing throws.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace logstore {

class TPgCopyWriter {
 public:
  TPgCopyWriter();  // starts with the stream's header
  void BeginRow(int16_t fields);
  void Int4(int32_t v);
  void Int8(int64_t v);
  void Float8(double v);
  void Text(std::string_view v);
  void Bytes(const std::vector<uint8_t>& v);  // NULL when empty
  // Ends the stream and hands it over; the writer starts again with a header.
  std::string Finish();
  size_t Size() const { return FData.size(); }

 private:
  void Header();
  void Raw(const void* p, size_t n) { FData.append(static_cast<const char*>(p), n); }
  void Be(uint64_t v, int bytes);
  std::string FData;
};

// The text as PostgreSQL takes it: valid UTF-8 without NUL.
std::string PgText(std::string_view v);

// Field values of a row fetched in binary format. A value of the wrong width reads as 0.
int64_t PgInt(std::string_view field);  // int2, int4 or int8
double PgFloat8(std::string_view field);
std::vector<uint8_t> PgBytes(std::string_view field);

}  // namespace logstore
