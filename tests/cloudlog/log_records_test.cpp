/*
 * Pins the wire format of the log records by comparing Encode's output with hand-written bytes and
 * by decoding such bytes back. Most tests fill a record, encode it and either compare the bytes or
 * decode them into a second record and compare fields. Others feed Decode input that Encode would
 * not write, such as shuffled fields, unknown fields, mismatched wire types and cut-off data. The
 * tests share no state, only small helpers that build byte arrays, capture a decoding error's text
 * and judge UTF-8. The expected bytes are a contract with peers, so an edit to them means a change
 * of format.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "korvane/cloudlog/log_records.h"

using namespace cloudlog;

namespace {

// Takes ints so that values such as 0xFF can be listed without a narrowing error; only the low
// eight bits of each are kept.
TBytes B(std::initializer_list<int> v) {
  TBytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

// An empty result means that Decode accepted the bytes. Only EProtocolBufferError is caught, so
// another exception type escapes and fails the test that called this.
template <class R>
std::string DecodeError(const TBytes& b) {
  R r;
  try {
    Decode(b, r);
  } catch (const EProtocolBufferError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(LogRecords, CommandEncodingIsByteExact) {
  TLogCommandProtocol alive;
  alive.Command = LOG_FORMAT_ALIVE;
  // A key is the field number shifted left by three, plus the wire type, so 0x08 is field 1 as a
  // varint. The value is ZigZag coded: -6 becomes 2*6-1 = 11, or 0x0B. The empty Args adds no
  // bytes.
  EXPECT_EQ(Encode(alive), B({0x08, 0x0B}));

  TLogCommandProtocol watches;
  watches.Command = LOG_FORMAT_LIVE_WATCHES;
  watches.Args = B({0x41, 0x42});
  EXPECT_EQ(Encode(watches), B({0x08, 0x05, 0x12, 0x02, 0x41, 0x42}));

  TLogCommandProtocol back;
  // Args is filled beforehand to show that Decode resets a field the input does not carry, rather
  // than leaving the old value.
  back.Args = B({1});
  Decode(B({0x08, 0x0B}), back);
  EXPECT_EQ(back.Command, -6);
  EXPECT_TRUE(back.Args.empty());
}

TEST(LogRecords, ZigZagEdges) {
  struct Case { int32_t v; TBytes bytes; };
  // ZigZag maps v >= 0 to 2v and v < 0 to -2v-1, so the 32-bit extremes become 0xFFFFFFFE and
  // 0xFFFFFFFF. Both take five bytes, the last carrying only the top four bits, hence 0x0F.
  const Case cases[] = {
      {0, B({0x08, 0x00})},
      {-1, B({0x08, 0x01})},
      {3, B({0x08, 0x06})},
      {-6, B({0x08, 0x0B})},
      {INT32_MAX, B({0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F})},
      {INT32_MIN, B({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
  };
  for (const Case& c : cases) {
    TLogCommandProtocol r;
    r.Command = c.v;
    EXPECT_EQ(Encode(r), c.bytes) << c.v;
    TLogCommandProtocol back;
    Decode(c.bytes, back);
    EXPECT_EQ(back.Command, c.v);
  }
}

TEST(LogRecords, PlainNegativeVarintIsMalformed) {
  // -6 as a plain int32 varint: ten bytes, the fifth with its high bit set.
  TBytes b = B({0x08, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  // Only the refusal is pinned here, not its wording. A 32-bit value needs at most five varint
  // bytes, so a fifth byte that announces a sixth cannot belong to one.
  EXPECT_NE(DecodeError<TLogCommandProtocol>(b), "");
}

TEST(LogRecords, LogMessageWritesDefaultsButNotEmptyBytes) {
  TLogMessageProtocol r;
  TBytes b = Encode(r);
  // Empty strings and zero numbers are written out, the strings as a key and a zero length. Data
  // and MessageData are left out when empty, which is why 8 is missing between 7 and 9 and nothing
  // follows 10.
  TBytes expected = B({0x0A, 0x00,                    // 1 MessageText ""
                       0x10, 0x00,                    // 2 Level
                       0x1D, 0, 0, 0, 0,              // 3 ProcessId
                       0x25, 0, 0, 0, 0,              // 4 ThreadId
                       0x2A, 0x00,                    // 5 AppName
                       0x31, 0, 0, 0, 0, 0, 0, 0, 0,  // 6 TimeStamp
                       0x38, 0x00,                    // 7 DataFormat
                       0x4A, 0x00,                    // 9 LogClass
                       0x51, 0, 0, 0, 0, 0, 0, 0, 0}); // 10 ClientID
  EXPECT_EQ(b, expected);

  r.MessageText = "hi";
  r.Level = 3;
  r.ProcessId = 0x01020304;
  r.AppName = "app";
  r.TimeStamp = 45000.5;
  r.DataFormat = LOG_FORMAT_MEMORY;
  r.Data = B({9, 8});
  r.LogClass = "TFoo";
  r.ClientID = 1.25;
  r.MessageData = B({7});
  TLogMessageProtocol back;
  Decode(Encode(r), back);
  EXPECT_EQ(back.MessageText, "hi");
  EXPECT_EQ(back.Level, 3);
  EXPECT_EQ(back.ProcessId, 0x01020304u);
  EXPECT_EQ(back.ThreadId, 0u);
  EXPECT_EQ(back.AppName, "app");
  EXPECT_EQ(back.TimeStamp, 45000.5);
  EXPECT_EQ(back.DataFormat, 2);
  EXPECT_EQ(back.Data, B({9, 8}));
  EXPECT_EQ(back.LogClass, "TFoo");
  EXPECT_EQ(back.ClientID, 1.25);
  EXPECT_EQ(back.MessageData, B({7}));
}

TEST(LogRecords, LiveWatchesAndMemoryUsage) {
  TLogLiveWatchesProtocol none;
  // A repeated field without elements writes no key at all, unlike the scalar fields.
  EXPECT_TRUE(Encode(none).empty());

  TLogLiveWatchesProtocol one;
  one.Watches.push_back({"a", "1", TWatchAlign::Left});
  // The outer length 8 covers three bytes of name, three of value and two of alignment. Left is
  // written although its value is 0.
  EXPECT_EQ(Encode(one), B({0x0A, 0x08, 0x0A, 0x01, 0x61, 0x12, 0x01, 0x31, 0x18, 0x00}));

  TLogMemoryUsageProtocol mu;
  mu.AllocatedBytes = 1000;
  // ZigZag turns 1000 into 2000, which splits into 15*128 + 80: first 0x50 with the continuation
  // bit, 0xD0, then 0x0F.
  EXPECT_EQ(Encode(mu), B({0x10, 0xD0, 0x0F}));

  mu.Entries.resize(2);
  mu.Entries[0].ClassName = "TA";
  mu.Entries[0].ClassHandle = 0xFFFFFFFFFFFFFFFFull;
  mu.Entries[0].InstanceCount = -2;
  // The long caption also pushes the lengths of the instance and the entry around it past 127, so
  // nested lengths of more than one byte are covered too.
  mu.Entries[0].Instances = {{"x"}, {std::string(200, 'y')}};  // a two-byte length
  mu.Entries[1].ClassName = "TB";
  TLogMemoryUsageProtocol back;
  Decode(Encode(mu), back);
  ASSERT_EQ(back.Entries.size(), 2u);
  EXPECT_EQ(back.Entries[0].ClassHandle, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(back.Entries[0].InstanceCount, -2);
  ASSERT_EQ(back.Entries[0].Instances.size(), 2u);
  EXPECT_EQ(back.Entries[0].Instances[1].Caption, std::string(200, 'y'));
  EXPECT_EQ(back.Entries[1].ClassName, "TB");
  EXPECT_EQ(back.AllocatedBytes, 1000);

  THandleArray h;
  EXPECT_TRUE(Encode(h).empty());
  h.Handles = {1, 300, 0};
  // Handles are packed: one key, one byte length, then bare varints without ZigZag. 300 is 2*128 +
  // 44, giving 0xAC 0x02, and the zero element keeps its place as 0x00.
  EXPECT_EQ(Encode(h), B({0x0A, 0x04, 0x01, 0xAC, 0x02, 0x00}));
  THandleArray hb;
  Decode(Encode(h), hb);
  EXPECT_EQ(hb.Handles, h.Handles);
}

TEST(LogRecords, OrderAndUnknownFieldsDoNotMatter) {
  TLogCommandProtocol r;
  r.Command = -3;
  r.Args = B({0x41, 0x42});
  // Descending, with an unknown field 15 (varint), 16 (fixed64), 17 (bytes), 18 (fixed32).
  TBytes shuffled = B({0x78, 0x96, 0x01, 0x12, 0x02, 0x41, 0x42, 0x81, 0x01, 1, 2, 3, 4, 5, 6, 7, 8,
                       0x8A, 0x01, 0x01, 0x00, 0x95, 0x01, 1, 2, 3, 4, 0x08, 0x05});
  // Fields from 16 up have two-byte keys: 0x81 0x01 is 129, field 16 with wire type 1, so eight
  // bytes must be skipped. Command comes last on purpose: a skip of the wrong size would take
  // later bytes for keys and lose it.
  TLogCommandProtocol back;
  Decode(shuffled, back);
  EXPECT_EQ(Encode(back), Encode(r));
}

TEST(LogRecords, DeclaredTypeWinsOverKeyWireType) {
  // Field 1 of a command keyed as fixed32 is still read as a ZigZag varint.
  TLogCommandProtocol r;
  // 0x0D is field 1 with wire type 5. Just one byte follows, so reading four bytes as the key asks
  // would run off the end.
  Decode(B({0x0D, 0x0B}), r);
  EXPECT_EQ(r.Command, -6);
}

TEST(LogRecords, RepeatedFieldKeepsTheLastRun) {
  // Watches "a", then an unknown field, then a run of "b", "c".
  TBytes b = B({0x0A, 0x03, 0x0A, 0x01, 0x61, 0x78, 0x00, 0x0A, 0x03, 0x0A, 0x01, 0x62,
                0x0A, 0x03, 0x0A, 0x01, 0x63});
  TLogLiveWatchesProtocol r;
  // The unknown field 15 splits the watches into two runs, and the second replaces the first. A
  // standard protobuf parser would append and yield three elements.
  Decode(b, r);
  ASSERT_EQ(r.Watches.size(), 2u);
  EXPECT_EQ(r.Watches[0].Name, "b");
  EXPECT_EQ(r.Watches[1].Name, "c");
}

// Running out of input and a malformed varint have distinct messages. In the packed case the
// declared length is 1, so the body is 0x80 alone; the 0x01 after it would complete the varint to
// 128 if the reader looked past the body instead of stopping at its end.
TEST(LogRecords, Errors) {
  struct Case { const char* what; TBytes bytes; std::string message; };
  const Case cases[] = {
      {"truncated varint", B({0x08, 0x80}), "Unexpected end of protocol buffer"},
      {"length past end", B({0x12, 0x05, 0x41}), "Unexpected end of protocol buffer"},
      {"key only", B({0x12}), "Unexpected end of protocol buffer"},
      {"unknown fixed32 cut", B({0x7D, 1, 2}), "Unexpected end of protocol buffer"},
      {"wire type 3", B({0x7B, 0x00}), "Unsupported wire type in protocol buffer"},
      {"wire type 4", B({0x7C}), "Unsupported wire type in protocol buffer"},
      {"wire type 6", B({0x7E}), "Unsupported wire type in protocol buffer"},
      {"wire type 7", B({0x7F}), "Unsupported wire type in protocol buffer"},
      {"six-byte key", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), "Malformed varint in protocol buffer"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeError<TLogCommandProtocol>(c.bytes), c.message) << c.what;

  // A packed body whose last element runs past its declared length.
  EXPECT_EQ(DecodeError<THandleArray>(B({0x0A, 0x01, 0x80, 0x01})), "Unexpected end of protocol buffer");
  // A nested element that is itself cut short.
  EXPECT_EQ(DecodeError<TLogLiveWatchesProtocol>(B({0x0A, 0x02, 0x0A, 0x05})),
            "Unexpected end of protocol buffer");
  // A null pointer with length zero is valid input and leaves a record equal to a default one.
  TLogMessageProtocol fresh;
  Decode(nullptr, 0, fresh);
  EXPECT_EQ(Encode(fresh), Encode(TLogMessageProtocol{}));
}

namespace {

// A strict peer's rule, written apart from the encoder's: every sequence well-formed by
// the Unicode table (no overlong forms, no surrogates, nothing above U+10FFFF).
bool StrictUtf8(const std::string& s) {
  size_t i = 0;
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // comparisons below.
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = at(i);
    // Zero marks a byte that cannot start a sequence: a continuation byte, 0xC0 and 0xC1 (always
    // overlong), or anything above 0xF4.
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // The length check must come before the loop, which reads up to index i + len - 1.
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((at(i + k) & 0xC0) != 0x80) return false;
    if (len > 1) {
      // Four lead bytes narrow the range of the second byte: after 0xE0 and 0xF0 a low one would
      // be overlong, after 0xED a high one is a surrogate, and after 0xF4 a high one lies above
      // U+10FFFF.
      unsigned char d = at(i + 1);
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
        return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

// Text fields reach the wire as well-formed UTF-8: a bad byte becomes U+FFFD, valid text
// (the usual case) stays byte for byte.
TEST(LogRecords, TextFieldsAreWellFormedUtf8) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string in, out;
  };
  // Each bad byte gets its own replacement, not each bad sequence: the surrogate's three bytes
  // give three, the cut-off 0xE2 0x82 gives two. A replacement character already in the text
  // passes unchanged, so cleaning twice equals cleaning once.
  const Case cases[] = {
      {"ascii", "plain text", "plain text"},
      {"valid multi-byte", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"replacement char itself", R, R},
      {"stray byte after a long ascii run", "abcdefghijklmnop\xFFqrstuvwxyz", "abcdefghijklmnop" + R + "qrstuvwxyz"},
      {"lone continuation", "a\x80z", "a" + R + "z"},
      {"cut short at the end", "end \xE2\x82", "end " + R + R},
      {"overlong slash", "\xC0\xAF", R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"latin-1 text", "caf\xE9", "caf" + R},
  };
  for (const Case& c : cases) {
    TLogMessageProtocol m;
    m.MessageText = c.in;
    m.AppName = c.in;
    m.LogClass = c.in;
    TLogMessageProtocol back;
    Decode(Encode(m), back);
    for (const std::string* field : {&back.MessageText, &back.AppName, &back.LogClass}) {
      EXPECT_TRUE(StrictUtf8(*field)) << c.name;
      EXPECT_EQ(*field, c.out) << c.name;
    }

    // The same texts again inside nested messages, here one level deep and for the instance
    // captions below two levels deep.
    TLogLiveWatchesProtocol w;
    w.Watches.push_back({c.in, c.in, TWatchAlign::Left});
    TLogLiveWatchesProtocol wb;
    Decode(Encode(w), wb);
    ASSERT_EQ(wb.Watches.size(), 1u);
    EXPECT_EQ(wb.Watches[0].Name, c.out) << c.name;
    EXPECT_EQ(wb.Watches[0].Value, c.out) << c.name;

    TLogMemoryUsageProtocol u;
    u.Entries.push_back({c.in, 1, 1, {{c.in}}});
    TLogMemoryUsageProtocol ub;
    Decode(Encode(u), ub);
    ASSERT_EQ(ub.Entries.size(), 1u);
    EXPECT_EQ(ub.Entries[0].ClassName, c.out) << c.name;
    EXPECT_EQ(ub.Entries[0].Instances.at(0).Caption, c.out) << c.name;
  }
}

// The fields above the record table come after field 11, only when set, and leave the
// bytes of the known fields exactly as a record without them has them.
TEST(LogRecords, ExtensionFieldsFollowTheKnownFields) {
  TLogMessageProtocol plain;
  plain.MessageText = "x";
  plain.AppName = "app";
  plain.MessageData = B({7});
  const TBytes known = Encode(plain);

  TLogMessageProtocol r = plain;
  // Eight different bytes, so that the comparison of the tail shows their order on the wire.
  r.Sequence = 0x0102030405060708ull;
  r.SourceFile = "a.cpp";
  r.SourceLine = 300;
  r.SourceFunction = "f";
  r.ThreadNativeId = 4242;
  r.ThreadName = "main";
  const TBytes b = Encode(r);
  // Must stop the test on failure, because std::equal below reads known.size() bytes from b
  // without a bound of its own.
  ASSERT_GT(b.size(), known.size());
  EXPECT_TRUE(std::equal(known.begin(), known.end(), b.begin()));
  const TBytes tail(b.begin() + static_cast<std::ptrdiff_t>(known.size()),
                    b.begin() + static_cast<std::ptrdiff_t>(known.size() + LOG_SEQUENCE_FIELD_SIZE));
  // 0x61 is field 12 with wire type 1. The vectors must also match in size, so this holds
  // LOG_SEQUENCE_FIELD_SIZE to nine: one key byte and eight of value.
  EXPECT_EQ(tail, B({0x61, 8, 7, 6, 5, 4, 3, 2, 1}));  // 12 fixed64, little-endian

  TLogMessageProtocol back;
  Decode(b, back);
  EXPECT_EQ(back.MessageText, "x");
  EXPECT_EQ(back.MessageData, B({7}));
  EXPECT_EQ(back.Sequence, r.Sequence);
  EXPECT_EQ(back.SourceFile, "a.cpp");
  EXPECT_EQ(back.SourceLine, 300u);
  EXPECT_EQ(back.SourceFunction, "f");
  EXPECT_EQ(back.ThreadNativeId, 4242u);
  EXPECT_EQ(back.ThreadName, "main");
  // ThreadNativeId is a field of its own; setting it leaves the older ThreadId at zero.
  EXPECT_EQ(back.ThreadId, 0u);

  // Decoding over a record that had them clears them.
  Decode(known, back);
  EXPECT_EQ(back.Sequence, 0u);
  EXPECT_TRUE(back.SourceFile.empty());
  EXPECT_TRUE(back.ThreadName.empty());
}
