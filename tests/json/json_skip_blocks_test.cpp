// SkipValue takes containers through block masks and hands over to the token-by-token way at
// anything it does not take itself. Both ways must agree on every text: where each skipped
// value ends, the tokens after it, and the first fault with its position. The reference
// here skips through the public token calls, which never reach the block scan.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvane/json/json_reader.h"
#include "json/json_token_walk.h"

namespace xjson {
namespace {

// Skips the root (or, with `inner`, each member or element of the root in turn, then reads
// the rest) and notes where every skip ended and how the run ended.
std::string Transcript(std::string_view text, bool inner, bool blocks) {
  XJSONReader r(text);
  std::string out;
  const auto skip = [&] {
    if (blocks)
      r.SkipValue();
    else
      SkipTokenByToken(r);
    out += std::to_string(r.Position()) + ' ';
  };
  try {
    if (!inner) {
      skip();
    } else if (r.Peek() == jstoBeginArray) {
      r.ReadBeginArray();
      while (r.HasNext()) skip();
      r.ReadEndArray();
    } else if (r.Peek() == jstoBeginObject) {
      r.ReadBeginObject();
      while (r.HasNext()) {
        out += r.ReadName() + ' ';
        skip();
      }
      r.ReadEndObject();
    } else {
      skip();
    }
    out += "end " + std::to_string(r.Peek());
  } catch (const Exception& e) {
    out += e.ClassName() + ": " + e.Message();
  }
  return out + " @" + std::to_string(r.Position());
}

void ExpectBothWaysAgree(std::string_view text) {
  for (bool inner : {false, true}) {
    const std::string exact = Transcript(text, inner, false);
    const std::string blocks = Transcript(text, inner, true);
    if (exact != blocks) {
      ADD_FAILURE() << "text: " << testing::PrintToString(std::string(text)) << "\ninner: " << inner
                    << "\ntoken by token: " << exact << "\nblocks:         " << blocks;
      return;
    }
  }
}

// Documents whose every prefix and every byte replaced by one of a few telling bytes are
// compared: truncations, stray quotes, backslashes and brackets in and out of strings.
const std::vector<std::string>& Samples() {
  static const std::vector<std::string> samples = {
      R"({"a":[1,-2.5e+3,true,false,null,"x\"y"],"b":{"c":{}},"d":[[]],"e":"[{]}"})",
      R"([ {"k" : "v\\" , "n":0} ,	"\\\"" ,
 -0.0 , 1E5 , [ ] , { } ])",
      R"({"s":"caf\u00e9 \ud83d\ude00","t":"\/\b\f\n\r\t","u":123456789012345678901234567890})",
      "[TRUE,Null,fAlse,\"\xC3\xA9\",\f1]",
  };
  return samples;
}

TEST(JsonSkipBlocks, PrefixesAndReplacedBytesOfSamples) {
  static constexpr std::string_view kReplacements = "\"\\]}[{,: x0.\x01";
  for (const std::string& sample : Samples()) {
    for (std::size_t n = 0; n <= sample.size(); ++n) ExpectBothWaysAgree(sample.substr(0, n));
    for (std::size_t i = 0; i < sample.size(); ++i) {
      for (char c : kReplacements) {
        std::string text = sample;
        text[i] = c;
        ExpectBothWaysAgree(text);
      }
    }
  }
}

// Escapes and quotes at every position around the 16-, 32- and 64-byte block edges, after
// backslash runs of odd and even length; the block scan keeps its state across those edges.
TEST(JsonSkipBlocks, BackslashRunsAndQuotesAcrossBlockEdges) {
  for (std::size_t lead = 0; lead < 70; ++lead) {
    for (std::size_t run = 1; run <= 9; ++run) {
      const std::string backslashes(run, '\\');
      const std::string pad(lead, 'a');
      // Even run: the quote after it ends the text. Odd run: the quote is taken.
      ExpectBothWaysAgree("[\"" + pad + backslashes + "\",1,[2]]");
      ExpectBothWaysAgree("[\"" + pad + backslashes + "\"],\"x\"]");
      ExpectBothWaysAgree("{\"" + pad + backslashes + "\":[\"" + backslashes + "\"]}");
      ExpectBothWaysAgree("[" + std::string(lead, ' ') + "\"" + backslashes + "]\",{}]");
    }
    // Brackets inside strings never count, whatever block they fall in.
    ExpectBothWaysAgree("[\"" + std::string(lead, ']') + "\",{\"}\":\"" + std::string(lead, '{') + "\"}]");
    ExpectBothWaysAgree("[" + std::string(lead, ' ') + "1" + std::string(lead % 5, '\n') + ",2]");
  }
}

TEST(JsonSkipBlocks, FaultTable) {
  const char* const texts[] = {
      "[1 2]", "[1,]", "[,1]", "{\"a\" 1}", "{\"a\":1,}", "{\"a\":}", "{1:2}", "[01]", "[-]",
      "[1.]", "[1e]", "[.5]", "[tru]", "[nul1]", "[1;2]", "[1/2]", "[\"a\"\"b\"]", "[1]x",
      "[1] [2]", "[\x01]", "[1\x01]", "{\"a\":1]", "[1}", "[\"\\\"]", "[\"unterminated",
      "{\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"", "[1,\n", "['a']", "[#]", "[1:2]",
      "[{\"a\"::1}]", "[\"\\q\"]",
  };
  for (const char* text : texts) ExpectBothWaysAgree(text);
  // Numbers at the length limit and past it, and the nesting bound.
  ExpectBothWaysAgree("[" + std::string(254, '1') + "]");
  ExpectBothWaysAgree("[" + std::string(255, '1') + "]");
  ExpectBothWaysAgree("[" + std::string(200, '1') + "." + std::string(53, '2') + "]");
  for (std::size_t depth : {254u, 255u, 256u, 300u}) {
    ExpectBothWaysAgree(std::string(depth, '[') + std::string(depth, ']'));
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"k\":";
    ExpectBothWaysAgree(objects + "1" + std::string(depth, '}'));
  }
}

}  // namespace
}  // namespace xjson
