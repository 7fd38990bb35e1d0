#pragma once
// Low-level pieces of the record wire format: varints, ZigZag, fixed-width values.
// The writer appends to a byte vector, texts always as well-formed UTF-8; the reader walks
// a bounded byte range and raises EProtocolBufferError on anything that runs past the end
// or is malformed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/cloudlog/wire_types.h"
#include "korvane/rtl/utf.h"

namespace cloudlog {

inline constexpr const char* SUnexpectedEnd = "Unexpected end of protocol buffer";
inline constexpr const char* SUnsupportedWireType = "Unsupported wire type in protocol buffer";
inline constexpr const char* SMalformedVarint = "Malformed varint in protocol buffer";

enum TWireType : uint8_t { wtVarint = 0, wtFixed64 = 1, wtLengthDelimited = 2, wtFixed32 = 5 };

inline constexpr uint32_t ZigZag32(int32_t n) {
  return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
}
inline constexpr uint64_t ZigZag64(int64_t n) {
  return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
}
inline constexpr int32_t UnZigZag32(uint32_t u) {
  return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
}
inline constexpr int64_t UnZigZag64(uint64_t u) {
  return static_cast<int64_t>((u >> 1) ^ (0ull - (u & 1ull)));
}

inline constexpr size_t VarintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Appends encoded values to a byte vector. Writes go to raw storage sized up front by
// Reserve(), so the hot path is plain pointer stores.
class TProtoWriter {
 public:
  explicit TProtoWriter(TBytes& out) : FOut(out) {}

  // Makes sure at least n more bytes can be written without growing.
  void Reserve(size_t n) {
    size_t used = FPos;
    if (FOut.size() < used + n) FOut.resize(used + n);
  }
  // Trims the vector to what was written.
  void Finish() { FOut.resize(FPos); }

  void Varint(uint64_t v) {
    Reserve(10);
    uint8_t* p = FOut.data() + FPos;
    while (v >= 0x80) {
      *p++ = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    FPos = static_cast<size_t>(p - FOut.data());
  }
  void Key(uint32_t field, TWireType wt) { Varint((static_cast<uint64_t>(field) << 3) | wt); }
  void Raw(const void* data, size_t n) {
    if (n == 0) return;
    Reserve(n);
    std::memcpy(FOut.data() + FPos, data, n);
    FPos += n;
  }
  void Fixed32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Raw(b, 4);
  }
  void Fixed64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    Raw(b, 8);
  }
  void Double(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    Fixed64(v);
  }

  // Typed fields; strings always written, byte arrays only when not empty. A text goes
  // out as well-formed UTF-8 (bad bytes as U+FFFD): a strict peer drops a whole record
  // over one bad byte. Valid text, the usual case, is only checked, not copied.
  void StringField(uint32_t field, const std::string& s) {
    if (!rtl::IsValidUtf8(s)) return Utf8Field(field, rtl::SanitizeUtf8(s));
    Utf8Field(field, s);
  }
  void BytesField(uint32_t field, const TBytes& b) {
    if (b.empty()) return;
    Key(field, wtLengthDelimited);
    Varint(b.size());
    Raw(b.data(), b.size());
  }
  void SInt32Field(uint32_t field, int32_t v) {
    Key(field, wtVarint);
    Varint(ZigZag32(v));
  }
  void SInt64Field(uint32_t field, int64_t v) {
    Key(field, wtVarint);
    Varint(ZigZag64(v));
  }
  void UInt64Field(uint32_t field, uint64_t v) {
    Key(field, wtVarint);
    Varint(v);
  }
  void Fixed32Field(uint32_t field, uint32_t v) {
    Key(field, wtFixed32);
    Fixed32(v);
  }
  void DoubleField(uint32_t field, double v) {
    Key(field, wtFixed64);
    Double(v);
  }

  size_t Position() const { return FPos; }

 private:
  void Utf8Field(uint32_t field, const std::string& s) {
    Key(field, wtLengthDelimited);
    Varint(s.size());
    Raw(s.data(), s.size());
  }

  TBytes& FOut;
  size_t FPos = FOut.size();
};

// Reads values from [p, end). Every read checks the bound first.
class TProtoReader {
 public:
  TProtoReader(const uint8_t* p, size_t n) : FPos(p), FEnd(p + n) {}

  bool AtEnd() const { return FPos >= FEnd; }
  size_t Remaining() const { return static_cast<size_t>(FEnd - FPos); }
  const uint8_t* Position() const { return FPos; }

  uint32_t Varint32() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      if (FPos >= FEnd) throw EProtocolBufferError(SUnexpectedEnd);
      uint8_t b = *FPos++;
      v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) return v;
    }
    // A fifth byte with its high bit set: not a 32-bit value.
    throw EProtocolBufferError(SMalformedVarint);
  }
  uint64_t Varint64() {
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (FPos >= FEnd) throw EProtocolBufferError(SUnexpectedEnd);
      uint8_t b = *FPos++;
      v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) return v;
    }
    throw EProtocolBufferError(SMalformedVarint);
  }
  // Reads a key without consuming it; false when none can be read.
  bool PeekKey(uint32_t& key) const {
    TProtoReader copy(*this);
    try {
      key = copy.Varint32();
      return true;
    } catch (const EProtocolBufferError&) {
      return false;
    }
  }
  // A length prefix followed by that many bytes; returns the start of the bytes.
  const uint8_t* Span(size_t& n) {
    uint32_t len = Varint32();
    if (len > Remaining()) throw EProtocolBufferError(SUnexpectedEnd);
    const uint8_t* p = FPos;
    FPos += len;
    n = len;
    return p;
  }
  void Skip(size_t n) {
    if (n > Remaining()) throw EProtocolBufferError(SUnexpectedEnd);
    FPos += n;
  }
  uint32_t Fixed32() {
    if (Remaining() < 4) throw EProtocolBufferError(SUnexpectedEnd);
    uint32_t v = static_cast<uint32_t>(FPos[0]) | (static_cast<uint32_t>(FPos[1]) << 8) |
                 (static_cast<uint32_t>(FPos[2]) << 16) | (static_cast<uint32_t>(FPos[3]) << 24);
    FPos += 4;
    return v;
  }
  uint64_t Fixed64() {
    if (Remaining() < 8) throw EProtocolBufferError(SUnexpectedEnd);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(FPos[i]) << (8 * i);
    FPos += 8;
    return v;
  }
  double Double() {
    uint64_t v = Fixed64();
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  void String(std::string& s) {
    size_t n;
    const uint8_t* p = Span(n);
    s.assign(reinterpret_cast<const char*>(p), n);
  }
  void Bytes(TBytes& b) {
    size_t n;
    const uint8_t* p = Span(n);
    b.assign(p, p + n);
  }
  // Skips an unknown field by its wire type.
  void SkipField(uint32_t wireType) {
    size_t n;
    switch (wireType) {
      case wtVarint: Varint64(); break;
      case wtFixed64: Skip(8); break;
      case wtLengthDelimited: Span(n); break;
      case wtFixed32: Skip(4); break;
      default: throw EProtocolBufferError(SUnsupportedWireType);
    }
  }

 private:
  const uint8_t* FPos;
  const uint8_t* FEnd;
};

}  // namespace cloudlog
