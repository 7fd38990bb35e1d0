// White space removal outside JSON strings: the same result as the replacement of
// ("(?:[^"\\]|\\.)*")|\s+ by its first group, in linear time and without recursion.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "korvane/serial/json_whitespace.h"

namespace {

using serial::RemoveJsonWhitespace;

// The replacement done by a regular-expression engine, for short texts only (the engine
// recurses per character). Its '.' also refuses a carriage return, so the generated texts
// below never put one right after a backslash.
std::string byRegex(const std::string& s) {
  static const std::regex re(R"(("(?:[^"\\]|\\.)*")|\s+)");
  return std::regex_replace(s, re, "$1");
}

TEST(JsonWhitespace, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"{ \"a b\" : 1 ,\n  \"c\" : [ 1 , 2 ] }", "{\"a b\":1,\"c\":[1,2]}"},
      {R"({"q": "say \"hi there\"" })", R"({"q":"say \"hi there\""})"},
      {R"("a\\" b "c d")", R"("a\\"b"c d")"},
      // no closing quote: the quote is an ordinary character and the rest is outside
      {"\"open  string", "\"openstring"},
      // a backslash before a line feed ends the string attempt there
      {"\"a\\\n b\" c \"", "\"a\\b\" c \""},
      {"\"\xC3\xA9 \xC3\xA9\" \xC3\xA9 \xC3\xA9", "\"\xC3\xA9 \xC3\xA9\"\xC3\xA9\xC3\xA9"},
      {"\"\\\" \"", "\"\\\" \""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveJsonWhitespace(c.in), c.out) << c.in;
    EXPECT_EQ(byRegex(c.in), c.out) << c.in;  // the cases themselves are right
  }
}

TEST(JsonWhitespace, AgreesWithTheRegularExpressionOnRandomTexts) {
  std::mt19937 rng(7);
  const std::string alphabet = "\"\\ \n\tab{}:,\r";
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
      char c = alphabet[rng() % alphabet.size()];
      if (c == '\r' && !s.empty() && s.back() == '\\') c = 'x';
      s += c;
    }
    ASSERT_EQ(RemoveJsonWhitespace(s), byRegex(s)) << testing::PrintToString(s);
  }
}

TEST(JsonWhitespace, MegabyteInputs) {
  // An indented document of a megabyte.
  std::string doc = "[\n";
  while (doc.size() < (1u << 20)) doc += "  { \"k\" : \"v w \\\" x\" , \"n\" : 12 } ,\n";
  doc += "  0\n]";
  std::string out = RemoveJsonWhitespace(doc);
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_NE(out.find(R"({"k":"v w \" x","n":12},)"), std::string::npos);

  // One string of a megabyte, and a megabyte of escaped quotes that never close: each
  // quote starts a string attempt, and the attempts must not each run to the end.
  std::string big = "\"" + std::string(1u << 20, ' ') + "\"";
  EXPECT_EQ(RemoveJsonWhitespace(big), big);
  std::string unclosed = "\"";
  for (int i = 0; i < (1 << 19); ++i) unclosed += "\\\" ";
  EXPECT_EQ(RemoveJsonWhitespace(unclosed).size(), 1u + 3u * (1u << 19) - (1u << 19));
}

}  // namespace
