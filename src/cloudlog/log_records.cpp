/*
 * Turns log records, viewer commands and the reply payloads (handles, live watches, memory usage)
 * into protocol buffer bytes and back. Encoding appends to the caller's vector through
 * TProtoWriter, which keeps its own write position, so one writer has to finish before anything
 * else appends to the same vector. Decoding resets the target, then loops over key and value until
 * the range ends, skipping field numbers it does not know; malformed or cut-off input raises
 * EProtocolBufferError. Nested elements go through LengthDelimited on the way out and ReadRepeated
 * on the way in. The last two functions build and recognize the warning that tells how many queued
 * messages were dropped.
 */
#include "korvane/cloudlog/log_records.h"
#include "wire_format.h"

#include <charconv>
#include <string_view>

namespace cloudlog {

namespace {

// A nested element or packed body is encoded after room for its length prefix; the
// prefix is then written in place and the body moved only when the guess was wrong.
template <class Body>
void LengthDelimited(TBytes& out, uint32_t field, Body&& body) {
  {
    TProtoWriter w(out);
    w.Key(field, wtLengthDelimited);
    // Trims the writer's spare room, so that the length byte and the body follow the key directly.
    w.Finish();
  }
  size_t lenPos = out.size();
  out.push_back(0);  // one-byte length, the usual case
  size_t bodyStart = out.size();
  body(out);
  size_t len = out.size() - bodyStart;
  size_t lenSize = VarintSize(len);
  // A 300-byte body needs a two-byte prefix: one byte is inserted at bodyStart, the body moves up
  // by one, and the prefix becomes AC 02.
  if (lenSize > 1) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(bodyStart), lenSize - 1, 0);
  }
  // Taken only now, because the body and the insert may both have reallocated the vector.
  uint8_t* p = out.data() + lenPos;
  uint64_t v = len;
  while (v >= 0x80) {
    *p++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p = static_cast<uint8_t>(v);
}

template <class T>
void RepeatedField(TBytes& out, uint32_t field, const std::vector<T>& items) {
  for (const T& item : items) {
    LengthDelimited(out, field, [&](TBytes& o) { EncodeTo(o, item); });
  }
}

// Reads one run of a repeated record field: the element whose key was just read, then
// every element directly following under the same field number. The run replaces
// whatever an earlier run of that field left.
template <class T>
void ReadRepeated(TProtoReader& rd, uint32_t field, std::vector<T>& items) {
  // With fields arriving as 1, 1, 2, 1 the caller enters here twice, and only the last element
  // remains.
  items.clear();
  for (;;) {
    size_t n;
    const uint8_t* p = rd.Span(n);
    items.emplace_back();
    Decode(p, n, items.back());
    uint32_t key;
    // An unreadable key also ends the run without being consumed; the caller's loop then reads it
    // again and raises the error.
    if (rd.AtEnd() || !rd.PeekKey(key) || (key >> 3) != field) return;
    rd.Varint32();
  }
}

}  // namespace

namespace {
// With `slot` the sequence field is written even at 0, and its place returned.
size_t EncodeRecord(TBytes& out, const TLogMessageProtocol& r, bool slot) {
  // Stays at the largest size_t when no sequence field is written.
  size_t at = static_cast<size_t>(-1);
  TProtoWriter w(out);
  // Room for the texts and data plus 128 bytes for keys, prefixes and numbers. This is no limit:
  // the writer still grows if sanitizing lengthens a text.
  w.Reserve(r.MessageText.size() + r.AppName.size() + r.Data.size() + r.LogClass.size() +
            r.MessageData.size() + r.SourceFile.size() + r.SourceFunction.size() + r.ThreadName.size() + 128);
  w.StringField(1, r.MessageText);
  w.SInt32Field(2, r.Level);
  w.Fixed32Field(3, r.ProcessId);
  w.Fixed32Field(4, r.ThreadId);
  w.StringField(5, r.AppName);
  w.DoubleField(6, r.TimeStamp);
  w.SInt32Field(7, r.DataFormat);
  w.BytesField(8, r.Data);
  w.StringField(9, r.LogClass);
  w.DoubleField(10, r.ClientID);
  w.BytesField(11, r.MessageData);
  if (r.Sequence != 0 || slot) {
    w.Key(LOG_FIELD_SEQUENCE, wtFixed64);
    // Taken after the key, so it is the offset of the eight value bytes, counted from the start of
    // the whole vector and not of this record.
    at = w.Position();
    w.Fixed64(r.Sequence);
  }
  // From here on, empty or zero values are left out; Decode resets these fields first, so an
  // absent one reads back as empty or zero.
  if (!r.SourceFile.empty()) w.StringField(LOG_FIELD_SOURCE_FILE, r.SourceFile);
  if (r.SourceLine != 0) w.UInt64Field(LOG_FIELD_SOURCE_LINE, r.SourceLine);
  if (!r.SourceFunction.empty()) w.StringField(LOG_FIELD_SOURCE_FUNCTION, r.SourceFunction);
  if (r.ThreadNativeId != 0) w.UInt64Field(LOG_FIELD_THREAD_NATIVE_ID, r.ThreadNativeId);
  if (!r.ThreadName.empty()) w.StringField(LOG_FIELD_THREAD_NAME, r.ThreadName);
  w.Finish();
  return at;
}
}  // namespace

void EncodeTo(TBytes& out, const TLogMessageProtocol& r) { EncodeRecord(out, r, false); }

// The sequence has a fixed width of eight bytes, least significant first, so it can be overwritten
// at the returned offset without changing any length.
size_t EncodeNumberedTo(TBytes& out, const TLogMessageProtocol& r) { return EncodeRecord(out, r, true); }

void EncodeTo(TBytes& out, const TLogCommandProtocol& r) {
  TProtoWriter w(out);
  w.SInt32Field(1, r.Command);
  w.BytesField(2, r.Args);
  w.Finish();
}

// Packed form: handles 1 and 300 become 0A 03 01 AC 02, that is key, body length, then the bare
// varints. An empty array writes nothing at all.
void EncodeTo(TBytes& out, const THandleArray& r) {
  if (r.Handles.empty()) return;
  LengthDelimited(out, 1, [&](TBytes& o) {
    TProtoWriter w(o);
    for (uint64_t h : r.Handles) w.Varint(h);
    w.Finish();
  });
}

void EncodeTo(TBytes& out, const TLiveWatch& r) {
  TProtoWriter w(out);
  w.StringField(1, r.Name);
  w.StringField(2, r.Value);
  w.UInt64Field(3, static_cast<uint8_t>(r.ValueAlign));
  w.Finish();
}

void EncodeTo(TBytes& out, const TLogLiveWatchesProtocol& r) { RepeatedField(out, 1, r.Watches); }

void EncodeTo(TBytes& out, const TLogMemoryUsageProtocol::TInstance& r) {
  TProtoWriter w(out);
  w.StringField(1, r.Caption);
  w.Finish();
}

// The scalar writer is finished and gone before the instances are appended; used afterwards, it
// would write from its old position over them.
void EncodeTo(TBytes& out, const TLogMemoryUsageProtocol::TEntry& r) {
  {
    TProtoWriter w(out);
    w.StringField(1, r.ClassName);
    w.UInt64Field(2, r.ClassHandle);
    w.SInt32Field(3, r.InstanceCount);
    w.Finish();
  }
  RepeatedField(out, 4, r.Instances);
}

void EncodeTo(TBytes& out, const TLogMemoryUsageProtocol& r) {
  RepeatedField(out, 1, r.Entries);
  // Created after the entries, because a writer starts at the vector's size at that moment; an
  // earlier one would overwrite them and Finish would cut them off.
  TProtoWriter w(out);
  w.SInt64Field(2, r.AllocatedBytes);
  w.Finish();
}

// Fields may come in any order, and a repeated one overwrites the earlier value. When an error is
// raised midway, the record keeps what was read up to then.
void Decode(const uint8_t* p, size_t n, TLogMessageProtocol& r) {
  // Cleared field by field so a record decoded over and over keeps its buffers.
  r.MessageText.clear();
  r.Level = 0;
  r.ProcessId = 0;
  r.ThreadId = 0;
  r.AppName.clear();
  r.TimeStamp = 0.0;
  r.DataFormat = 0;
  r.Data.clear();
  r.LogClass.clear();
  r.ClientID = 0.0;
  r.MessageData.clear();
  r.Sequence = 0;
  r.SourceFile.clear();
  r.SourceLine = 0;
  r.SourceFunction.clear();
  r.ThreadNativeId = 0;
  r.ThreadName.clear();
  TProtoReader rd(p, n);
  while (!rd.AtEnd()) {
    uint32_t key = rd.Varint32();
    // The upper bits are the field number, the low three the wire type: key 29 is field 3 with
    // wire type 5, a fixed 32-bit value.
    switch (key >> 3) {
      case 1: rd.String(r.MessageText); break;
      // ZigZag keeps small negative numbers short: a raw 3 gives -2.
      case 2: r.Level = UnZigZag32(rd.Varint32()); break;
      case 3: r.ProcessId = rd.Fixed32(); break;
      case 4: r.ThreadId = rd.Fixed32(); break;
      case 5: rd.String(r.AppName); break;
      case 6: r.TimeStamp = rd.Double(); break;
      case 7: r.DataFormat = UnZigZag32(rd.Varint32()); break;
      case 8: rd.Bytes(r.Data); break;
      case 9: rd.String(r.LogClass); break;
      case 10: r.ClientID = rd.Double(); break;
      case 11: rd.Bytes(r.MessageData); break;
      case LOG_FIELD_SEQUENCE: r.Sequence = rd.Fixed64(); break;
      case LOG_FIELD_SOURCE_FILE: rd.String(r.SourceFile); break;
      case LOG_FIELD_SOURCE_LINE: r.SourceLine = rd.Varint32(); break;
      case LOG_FIELD_SOURCE_FUNCTION: rd.String(r.SourceFunction); break;
      case LOG_FIELD_THREAD_NATIVE_ID: r.ThreadNativeId = rd.Varint64(); break;
      case LOG_FIELD_THREAD_NAME: rd.String(r.ThreadName); break;
      default: rd.SkipField(key & 7); break;
    }
  }
}

void Decode(const uint8_t* p, size_t n, TLogCommandProtocol& r) {
  r = TLogCommandProtocol{};
  TProtoReader rd(p, n);
  while (!rd.AtEnd()) {
    uint32_t key = rd.Varint32();
    switch (key >> 3) {
      case 1: r.Command = UnZigZag32(rd.Varint32()); break;
      case 2: rd.Bytes(r.Args); break;
      default: rd.SkipField(key & 7); break;
    }
  }
}

void Decode(const uint8_t* p, size_t n, THandleArray& r) {
  r = THandleArray{};
  TProtoReader rd(p, n);
  while (!rd.AtEnd()) {
    uint32_t key = rd.Varint32();
    if ((key >> 3) == 1) {
      size_t len;
      const uint8_t* body = rd.Span(len);
      // A later packed body replaces the handles of an earlier one.
      r.Handles.clear();
      // A reader limited to the body: a varint running past its end raises an error instead of
      // taking bytes of the next field.
      TProtoReader br(body, len);
      while (!br.AtEnd()) r.Handles.push_back(br.Varint64());
    } else {
      rd.SkipField(key & 7);
    }
  }
}

void Decode(const uint8_t* p, size_t n, TLiveWatch& r) {
  r = TLiveWatch{};
  TProtoReader rd(p, n);
  while (!rd.AtEnd()) {
    uint32_t key = rd.Varint32();
    switch (key >> 3) {
      case 1: rd.String(r.Name); break;
      case 2: rd.String(r.Value); break;
      case 3: r.ValueAlign = static_cast<TWatchAlign>(static_cast<uint8_t>(rd.Varint32())); break;
      default: rd.SkipField(key & 7); break;
    }
  }
}

void Decode(const uint8_t* p, size_t n, TLogLiveWatchesProtocol& r) {
  r = TLogLiveWatchesProtocol{};
  TProtoReader rd(p, n);
  while (!rd.AtEnd()) {
    uint32_t key = rd.Varint32();
    if ((key >> 3) == 1)
      ReadRepeated(rd, 1, r.Watches);
    else
      rd.SkipField(key & 7);
  }
}

void Decode(const uint8_t* p, size_t n, TLogMemoryUsageProtocol::TInstance& r) {
  r = TLogMemoryUsageProtocol::TInstance{};
  TProtoReader rd(p, n);
  while (!rd.AtEnd()) {
    uint32_t key = rd.Varint32();
    if ((key >> 3) == 1)
      rd.String(r.Caption);
    else
      rd.SkipField(key & 7);
  }
}

void Decode(const uint8_t* p, size_t n, TLogMemoryUsageProtocol::TEntry& r) {
  r = TLogMemoryUsageProtocol::TEntry{};
  TProtoReader rd(p, n);
  while (!rd.AtEnd()) {
    uint32_t key = rd.Varint32();
    switch (key >> 3) {
      case 1: rd.String(r.ClassName); break;
      case 2: r.ClassHandle = rd.Varint64(); break;
      case 3: r.InstanceCount = UnZigZag32(rd.Varint32()); break;
      case 4: ReadRepeated(rd, 4, r.Instances); break;
      default: rd.SkipField(key & 7); break;
    }
  }
}

void Decode(const uint8_t* p, size_t n, TLogMemoryUsageProtocol& r) {
  r = TLogMemoryUsageProtocol{};
  TProtoReader rd(p, n);
  while (!rd.AtEnd()) {
    uint32_t key = rd.Varint32();
    switch (key >> 3) {
      case 1: ReadRepeated(rd, 1, r.Entries); break;
      case 2: r.AllocatedBytes = UnZigZag64(rd.Varint64()); break;
      default: rd.SkipField(key & 7); break;
    }
  }
}

namespace {
// Shared by the builder and the parser below, so both change together; the leading space lets the
// digits end exactly where the suffix begins.
constexpr std::string_view kDroppedSuffix = " queued log messages were dropped";
}

// Only text and level are set; the other fields keep their defaults.
TLogMessageProtocol DroppedRecordsReport(uint64_t dropped) {
  TLogMessageProtocol w;
  w.MessageText = std::to_string(dropped);
  w.MessageText += kDroppedSuffix;
  w.Level = static_cast<int32_t>(TLogLevel::Warning);
  return w;
}

// Reads the count back from the text, so "12 queued log messages were dropped" at Warning level
// gives 12. A result of 0 means either no such report or a reported count of zero.
uint64_t DroppedRecordsReported(const TLogMessageProtocol& r) {
  const std::string_view text = r.MessageText;
  if (r.Level != static_cast<int32_t>(TLogLevel::Warning) || !text.ends_with(kDroppedSuffix)) return 0;
  const std::string_view digits = text.substr(0, text.size() - kDroppedSuffix.size());
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole prefix must be digits: an empty one, "12a", a sign, or a number beyond 64 bits gives
  // 0.
  return ec == std::errc() && end == digits.data() + digits.size() ? n : 0;
}

}  // namespace cloudlog
