// The reader's and writer's fast paths against the general ways they stand in for: the
// writer's double text against rtl::FloatToText, the reader's numbers against
// std::from_chars, text read in place against its copy, and the block scanners at every
// length and alignment around a 16-byte block, where a scanner that loads blocks goes
// wrong first.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "json/json_float.h"
#include "korvane/json/json_reader.h"
#include "korvane/json/json_writer.h"
#include "korvane/rtl/float_text.h"

namespace xjson {
namespace {

std::string Expected(double v, char sep) {
  char buf[rtl::kFloatTextMax];
  return std::string(buf, rtl::FloatToText(buf, v, sep));
}

std::string Fast(double v, char sep) {
  char buf[rtl::kFloatTextMax];
  return std::string(buf, DoubleToJsonText(buf, v, sep));
}

TEST(JsonFastPaths, DoubleTextMatchesTheGeneralConversion) {
  const double table[] = {0.1, 0.5, 1.0 / 3, 2.0 / 3, -1234.5714285714287, 0.010309278350515464,
                          1e15, 1e16, 999999999999999.9, 9.999999999999999e22, 1e-4, 1e-5,
                          123456789012345.6, 0.30000000000000004, 5e-324, 1.7976931348623157e308,
                          -0.0, 0.0, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 100, 1e21, 0.001, 0.0001234};
  for (double v : table) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Fast(v, '.'), Expected(v, '.'));
    EXPECT_EQ(Fast(v, ','), Expected(v, ','));
  }
  // Random bit patterns cover every exponent; random short decimals hit the rounding edge
  // (digits past the 15th near one half) far more often than bit patterns do.
  // Quotients carry 16 or 17 shortest digits, all rounded; integers near 10^15 round up to
  // the next power of ten; exact ties (an integer of 16 digits ending in 5) round to even.
  for (int k = 1; k < 20000; ++k) {
    for (double v : {1.0 / k, -k / 7.0, k / 3e7, 999999999999999.0 + k / 16.0, 1000000000000005.0 + 10.0 * k}) {
      const std::string want = Expected(v, '.');
      ASSERT_EQ(Fast(v, '.'), want) << k;
    }
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    double v;
    const std::uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    if (i % 2) v = static_cast<double>(rng() % 100000000000000000ull) / std::pow(10.0, static_cast<double>(rng() % 30));
    const std::string want = Expected(v, '.');
    ASSERT_EQ(Fast(v, '.'), want) << "bits " << bits;
  }
}

// Where the exact path for 1e-13..1e15 meets its edges: each power of ten and its
// neighbours one and two units of the last place away (where the guess of the decimal
// exponent and the rounding up to the next power go wrong first), exact ties of the 15th
// digit (only integers plus one half between 1e14 and 1e15 are ties there), and numbers
// whose digits fill the 15 places, fixed notation of every width included.
TEST(JsonFastPaths, DoubleTextAtTheExactPathEdges) {
  auto check = [](double v) {
    for (double s : {v, -v}) {
      SCOPED_TRACE(s);
      ASSERT_EQ(Fast(s, '.'), Expected(s, '.'));
      ASSERT_EQ(Fast(s, ','), Expected(s, ','));
    }
  };
  for (int e = -16; e <= 17; ++e) {
    const double p = std::pow(10.0, e);
    double below = p, above = p;
    for (int step = 0; step < 3; ++step) {
      check(below);
      check(above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
    }
    check(p * 9.999999999999995);
    check(p * 1.234567890123456);
    check(p * 1.5);
  }
  for (double whole : {1e14, 1e14 + 1, 123456789012345.0, 999999999999998.0, 999999999999999.0}) {
    const double tie = whole + 0.5;
    check(tie);
    check(std::nextafter(tie, 0.0));
    check(std::nextafter(tie, 1e300));
  }
  for (double v : {0.001, 0.00123456789012345, 1.23456789012345, 12345678901234.5, 100000000000000.0,
                   0.1 + 0.2, 4503599627370496.0, 2.0 / 3 * 1e-10, 1e-13 * 3, 123.456})
    check(v);
}

// Every length from 0 to 40 at every offset within a block: the writer's escaping of a
// text with one byte that needs a look at each position, and the reader's way back.
TEST(JsonFastPaths, TextsAroundBlockEdgesRoundTrip) {
  const char specials[] = {'"', '\\', '\n', '\x01', '\x7f', '\xC3'};
  for (std::size_t len = 0; len <= 40; ++len) {
    for (std::size_t at = 0; at <= len; ++at) {
      for (char special : specials) {
        std::string text(len, 'a');
        if (at < len) text[at] = special;
        if (special == '\xC3' && at + 1 < len) text[at + 1] = '\xA9';  // é
        std::string json;
        {
          XJSONWriter w(json);
          w.WriteBeginArray().WriteString(text).WriteEndArray();
        }
        XJSONReader r(json);
        r.ReadBeginArray();
        const std::string back = r.ReadString();
        r.ReadEndArray();
        const bool loneLead = special == '\xC3' && at + 1 == len;  // invalid UTF-8: U+FFFD
        if (!loneLead) {
          ASSERT_EQ(back, text) << "length " << len << " at " << at << " byte " << int(special);
        }
        EXPECT_EQ(r.Peek(), jstoEOF);
      }
    }
  }
}

// Numbers and white space of every length up to beyond a block, ending at a block edge or
// not, read as the exact way reads them.
TEST(JsonFastPaths, NumbersAndBlanksAroundBlockEdges) {
  for (std::size_t digits = 1; digits <= 20; ++digits) {
    for (std::size_t blanks = 0; blanks <= 20; ++blanks) {
      const std::string number = "9" + std::string(digits - 1, '0');
      const std::string text = "[" + std::string(blanks, ' ') + number + std::string(blanks, '\n') + "]";
      XJSONReader r(text);
      r.ReadBeginArray();
      if (digits <= 19) {  // 19 nines would not fit; 9 and 18 zeros does
        EXPECT_EQ(r.PeekedState(), jstInt64);
        EXPECT_EQ(r.ReadString(), number);
      } else {
        EXPECT_EQ(r.ReadDouble(), std::stod(number));
      }
      r.ReadEndArray();
      EXPECT_EQ(r.Peek(), jstoEOF);
      // The same number cut off by the end of input: the exact fault.
      XJSONReader cut("[" + std::string(blanks, ' ') + number);
      cut.ReadBeginArray();
      try {
        cut.Peek();
        ADD_FAILURE() << "no fault for " << number;
      } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), "XJSONStreamReader.EEndOfInputReached");
      }
    }
  }
}

// The reader's value of one number against std::from_chars, bit for bit (the sign of zero
// included, but for the integer -0); integers that fit also against the integer conversion.
void ExpectNumberAsFromChars(const std::string& number) {
  SCOPED_TRACE(number);
  double want = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), want);
  ASSERT_TRUE(parsed.ec == std::errc() && parsed.ptr == number.data() + number.size());
  XJSONReader r("[" + number + "]");
  r.ReadBeginArray();
  if (r.PeekedState() == jstInt64) {
    std::int64_t whole = 0;
    const auto asInt = std::from_chars(number.data(), number.data() + number.size(), whole);
    ASSERT_TRUE(asInt.ec == std::errc() && asInt.ptr == number.data() + number.size());
    XJSONReader again("[" + number + "]");
    again.ReadBeginArray();
    EXPECT_EQ(again.ReadInt64(), whole);
    if (whole == 0) want = 0.0;  // an integer reads as one: "-0" is 0, not -0.0
  }
  ASSERT_EQ(std::bit_cast<std::uint64_t>(r.ReadDouble()), std::bit_cast<std::uint64_t>(want));
}

// The exact quick conversion's edges: digits of 2^53 and one more, powers of ten of 22 and
// 23 either way, digit counts of 15 to 20, zeros that lead or trail, both signs of zero,
// and numbers far outside it that the general conversion takes.
TEST(JsonFastPaths, NumbersReadAsTheGeneralConversion) {
  for (const char* number :
       {"0.0", "-0.0", "0e5", "-0E-5", "0.1", "-4.35", "123.456", "1e22", "1e23", "1E+22",
        "-1e-22", "1e-23", "9007199254740992e0", "9007199254740993e0", "9007199254740992.5",
        "900719925474099.3", "9007199254740992e-22", "9007199254740992e22",
        "123456789012345e-22", "1234567890123456e-7", "12345678901234567e-3",
        "1234567890123456789e3", "9999999999999999999.5", "1.0000000000000000000",
        "0.0000000000000000001234", "0.30000000000000004", "0.010309278350515464",
        "-1234.5714285714287", "1.7976931348623157e308", "5e-324", "2.2250738585072014e-308",
        "1e-320", "0.5e1", "25e-1", "7e00000000000000000000022", "1e-0000000000000000022",
        "9007199254740993", "-9007199254740993", "9223372036854775807", "-9223372036854775808",
        "9223372036854775808", "18446744073709551616", "-12345678901234567890"})
    ExpectNumberAsFromChars(number);
  // Random digits (1 to 20 of them, a point anywhere among them or none) with an exponent
  // or not: inside the quick conversion and just outside it, at every split.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 100000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 20);
    std::string number = rng() % 2 ? "-" : "";
    std::string run;
    for (int d = 0; d < digits; ++d) run += static_cast<char>('0' + rng() % 10);
    if (run.size() > 1 && run[0] == '0') run[0] = static_cast<char>('1' + rng() % 9);
    const std::size_t point = rng() % (run.size() + 1);
    if (point > 0 && point < run.size() && rng() % 2) {
      number += run.substr(0, point) + "." + run.substr(point);
    } else if (point == 0 && rng() % 2) {
      number += "0." + run;
    } else {
      number += run;
    }
    if (rng() % 2) number += (rng() % 2 ? "e" : "E") + std::to_string(static_cast<int>(rng() % 61) - 30);
    ExpectNumberAsFromChars(number);
    if (HasFailure()) return;
  }
}

// How reading a whole text ends: the tokens, or the fault and where it was met.
std::string Outcome(XJSONReader& r, bool skip) {
  std::string out;
  try {
    if (skip) {
      r.SkipValue();
      out = "skipped ";
    }
    for (;;) {
      switch (r.Peek()) {
        case jstoBeginObject: r.ReadBeginObject(); out += '{'; break;
        case jstoEndObject: r.ReadEndObject(); out += '}'; break;
        case jstoBeginArray: r.ReadBeginArray(); out += '['; break;
        case jstoEndArray: r.ReadEndArray(); out += ']'; break;
        case jstoName: out += "N:" + r.ReadName() + ' '; break;
        case jstoText: out += "S:" + r.ReadString() + ' '; break;
        case jstoBoolean: out += r.ReadBoolean() ? "true " : "false "; break;
        case jstoNull: r.ReadNull(); out += "null "; break;
        case jstoNumber: out += "D:" + std::to_string(r.ReadDouble()) + ' '; break;
        case jstoEOF: return out + "EOF";
      }
    }
  } catch (const Exception& e) {
    return out + e.ClassName() + ": " + e.Message() + " @" + std::to_string(r.Position());
  }
}

// Every cut of a document (tokens of each kind, escapes, blanks and texts long enough to
// cross 16- and 64-byte blocks) read in place from memory of exactly its size: the same
// tokens or the same fault at the same place as reading a copy, whether read token by
// token or skipped; a read past the end is caught by the sanitizer.
TEST(JsonFastPaths, TextReadInPlaceReadsAsItsCopy) {
  const std::string document =
      R"({"a" : [1, -2.5e3, 12345678901234567890, true, false, null, "x\"y\\u00e9\u00e9", )"
      R"({"b":"cc"}, [], {}],)"
      "\n\t"
      R"("long":")" + std::string(70, 'q') + R"(\n", "n" :0.125,"tail":  "t\u00")" +
      std::string(40, ' ') + "}";
  for (std::size_t cut = 0; cut <= document.size(); ++cut) {
    const auto exact = std::make_unique<char[]>(cut);
    std::memcpy(exact.get(), document.data(), cut);
    const std::string_view text(exact.get(), cut);
    for (bool skip : {false, true}) {
      XJSONReader copied(text);
      XJSONReader inPlace(text, kReadInPlace);
      ASSERT_EQ(Outcome(inPlace, skip), Outcome(copied, skip)) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace xjson
