// Text written by the writer reads back through the reader unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"
#include "korvane/rtl/utf.h"

namespace xjson {
namespace {

// The explicit length 10 keeps all of "nul\0inside" (3 + 1 + 6 bytes); without it the string would
// end at the zero byte. The last sample holds a real backslash and must come back as typed, not as
// the letter A.
const std::vector<std::string>& Samples() {
  static const std::vector<std::string> s = {
      "",
      "plain",
      "  spaced  ",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t",
      "\x01\x02\x1F\x7F",
      std::string("nul\0inside", 10),
      "\xC3\xA9t\xC3\xA9",                     // été
      "\xE4\xB8\xAD\xE6\x96\x87",              // 中文
      "\xF0\x9F\x98\x80 \xF0\x9F\x8E\x89",     // emoji above the basic plane
      "\xEF\xBF\xBD",                          // U+FFFD itself
      "\xF4\x8F\xBF\xBF",                      // U+10FFFF
      "\\u0041 is not an escape here",
  };
  return s;
}

TEST(JsonRoundTrip, NamesAndStrings) {
  for (const auto& text : Samples()) {
    SCOPED_TRACE(text);
    std::string json;
    {
      // The writer hands its text to json only when it is destroyed, so this block has to end
      // before json is read.
      XJSONWriter w(json);
      w.WriteBeginObject();
      // The writer refuses an empty name, so the empty sample is tried only as the value of "v".
      if (!text.empty()) w.WriteName(text).WriteString(text);
      w.WriteName("v").WriteString(text).WriteEndObject();
    }
    // Unsigned matters: as a signed char, a byte such as 0xC3 would be negative and pass the
    // comparison.
    for (unsigned char c : json) EXPECT_LT(c, 0x80) << "writer output is ASCII";
    XJSONReader r(json);
    r.ReadBeginObject();
    if (!text.empty()) {
      EXPECT_EQ(r.PeekName(), text);
      EXPECT_EQ(r.ReadName(), text);
      EXPECT_EQ(r.ReadString(), text);
    }
    EXPECT_EQ(r.ReadName(), "v");
    EXPECT_EQ(r.ReadString(), text);
    r.ReadEndObject();
    EXPECT_TRUE(r.Eof());
  }
}

TEST(JsonRoundTrip, InvalidUtf8ComesBackAsReplacementCharacters) {
  // The literal is split because a hex escape takes every hex digit after it, so \xFF directly
  // followed by b would be one escape.
  const std::string bad = "a\xFF" "b\xC3" "c\xED\xA0\x80";
  std::string json;
  {
    XJSONWriter w(json);
    w.WriteBeginArray().WriteString(bad).WriteEndArray();
  }
  XJSONReader r(json);
  r.ReadBeginArray();
  EXPECT_EQ(r.ReadString(), rtl::SanitizeUtf8(bad));
}

TEST(JsonRoundTrip, RandomCodePoints) {
  // The fixed seed brings a failing text back on the next run with the same standard library.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> plane(0, 9);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) {
      char32_t cp;
      // Draws 0 to 3 pick the control, two-, three- and four-byte ranges; the other six give 0x20
      // to 0x7F.
      switch (plane(rng)) {
        case 0: cp = rng() % 0x20; break;
        case 1: cp = 0x80 + rng() % 0x780; break;
        case 2: cp = 0x800 + rng() % 0xF800; break;
        case 3: cp = 0x10000 + rng() % 0x100000; break;
        default: cp = 0x20 + rng() % 0x60; break;
      }
      // Case 2 spans 0x800 to 0xFFFF and so can hit 0xD800 to 0xDFFF, which has no valid UTF-8
      // form and would return as replacement characters.
      if (rtl::IsSurrogate(cp)) cp = 'S';
      rtl::AppendUtf8(text, cp);
    }
    std::string json;
    {
      XJSONWriter w(json);
      w.WriteBeginArray().WriteString(text).WriteEndArray();
    }
    XJSONReader r(json);
    r.ReadBeginArray();
    ASSERT_EQ(r.ReadString(), text) << json;
  }
}

TEST(JsonRoundTrip, Numbers) {
  const std::vector<std::int64_t> ints = {0, -1, 1, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()};
  const std::vector<double> doubles = {0.5, -2.25, 1e-5, 1e20, 123456.789, 0.1,
                                       5e-324, 1.7976931348623e308,
                                       std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::lowest()};
  std::string json;
  {
    XJSONWriter w(json);
    w.WriteBeginArray();
    for (auto v : ints) w.WriteInteger(v);
    for (auto v : doubles) w.WriteDouble(v);
    w.WriteDouble(std::numeric_limits<double>::quiet_NaN());
    w.WriteDouble(std::numeric_limits<double>::infinity());
    w.WriteDouble(-std::numeric_limits<double>::infinity());
    w.WriteEndArray();
  }
  XJSONReader r(json);
  r.ReadBeginArray();
  for (auto v : ints) EXPECT_EQ(r.ReadInt64(), v);
  // The writer keeps 15 significant digits, hence the relative tolerance: 5e-15 for 0.5. For
  // 5e-324 the product underflows to zero, so that value must return exactly.
  for (auto v : doubles) EXPECT_NEAR(r.ReadDouble(), v, std::fabs(v) * 1e-14) << v;
  EXPECT_TRUE(std::isnan(r.ReadDouble()));
  EXPECT_EQ(r.ReadDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.ReadDouble(), -std::numeric_limits<double>::infinity());
  r.ReadEndArray();
  EXPECT_TRUE(r.Eof());
}

// Both sides sample fFullName after each begin and after the two inner ends: root, root.Font,
// root.Font.Style, root.Font, root. The reader must consume the names and the Size value in
// written order to stand at the same points.
TEST(JsonRoundTrip, PathsAgreeOnBothSides) {
  std::string json;
  std::vector<std::string> written;
  {
    XJSONWriter w(json);
    w.WriteBeginObject();
    written.push_back(w.fFullName);
    w.WriteName("Font").WriteBeginObject();
    written.push_back(w.fFullName);
    w.WriteName("Size").WriteInteger(9).WriteName("Style").WriteBeginObject();
    written.push_back(w.fFullName);
    w.WriteEndObject();
    written.push_back(w.fFullName);
    w.WriteEndObject();
    written.push_back(w.fFullName);
    w.WriteEndObject();
  }
  std::vector<std::string> read;
  XJSONReader r(json);
  r.ReadBeginObject();
  read.push_back(r.fFullName);
  r.ReadName();
  r.ReadBeginObject();
  read.push_back(r.fFullName);
  r.ReadName();
  r.ReadInteger();
  r.ReadName();
  r.ReadBeginObject();
  read.push_back(r.fFullName);
  r.ReadEndObject();
  read.push_back(r.fFullName);
  r.ReadEndObject();
  read.push_back(r.fFullName);
  EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace xjson
