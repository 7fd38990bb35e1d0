/*
 * Feeds short JSON texts to XJSONReader and checks the tokens, the faults, the conversions between
 * text and numbers, and the path it keeps of open objects. Table tests run through Tokens, which
 * peeks, calls the read that fits the peeked kind and goes on until the end of input, so a fault
 * raised on the way leaves it as an exception that the test can inspect. Tests of refused reads,
 * skipping and path fields drive a reader by hand, because there the order of calls is what
 * matters. The last tests use texts of megabytes, where repeated work over the same bytes would
 * show as time.
 */
#include "korvane/json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "korvane/rtl/format_settings.h"

namespace xjson {
namespace {

// Reads the whole document token by token and describes it compactly: names as N:<name>,
// text as S:<text>, integers as I:<n>, other numbers as D:<text>, keywords as they are.
std::string Tokens(std::string_view text) {
  XJSONReader r(text);
  std::string out;
  // The only normal way out is jstoEOF, which comes once the root value is closed. A fault in Peek
  // or in a read passes through to the caller, and the tokens gathered so far are lost.
  for (;;) {
    // The blank goes before a token and not after it, so an empty text still shows as "S:" and the
    // result ends in "EOF" without a trailing blank.
    if (!out.empty()) out += ' ';
    switch (r.Peek()) {
      case jstoBeginObject: r.ReadBeginObject(); out += '{'; break;
      case jstoEndObject: r.ReadEndObject(); out += '}'; break;
      case jstoBeginArray: r.ReadBeginArray(); out += '['; break;
      case jstoEndArray: r.ReadEndArray(); out += ']'; break;
      case jstoName: out += "N:" + r.ReadName(); break;
      case jstoText: out += "S:" + r.ReadString(); break;
      case jstoBoolean: out += r.ReadBoolean() ? "true" : "false"; break;
      case jstoNull: r.ReadNull(); out += "null"; break;
      case jstoNumber:
        // Peek gives one kind for all numbers; the parser state tells those that fit 64 bits from
        // the rest. The rest are read as text, so the expected strings hold the source spelling
        // and not a rounded double.
        if (r.PeekedState() == jstInt64)
          out += "I:" + std::to_string(r.ReadInt64());
        else
          out += "D:" + r.ReadString();
        break;
      case jstoEOF: out += "EOF"; return out;
    }
  }
}

TEST(JsonReader, WhitespaceAroundEveryTokenReadsAlike) {
  const std::string expected = "{ N:a I:1 } EOF";
  // The last text starts with a form feed, which the JSON standard does not count as white space;
  // the reader is expected to pass over it all the same.
  for (const char* text : {R"({"a":1})", R"( { "a" : 1 } )", "\t{\t\"a\"\t:\t1\t}\t",
                           "\r\n{\r\n\"a\"\r\n:\r\n1\r\n}\r\n", "\f{\"a\":1}\n\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Tokens(text), expected);
  }
}

TEST(JsonReader, MixedDocument) {
  // 1e3 is a whole number in value, yet it is expected as D: the token kind follows the spelling,
  // and a number with an exponent is not an integer token.
  EXPECT_EQ(Tokens(R"({"s":"x","n":[1,-2.5,1e3,true,False,NULL,{}],"o":{"e":[]}})"),
            "{ N:s S:x N:n [ I:1 D:-2.5 D:1e3 true false null { } ] N:o { N:e [ ] } } EOF");
}

TEST(JsonReader, StringsKeepEveryCharacter) {
  // Blanks inside quotes are kept. After "S:" the middle text gives three blanks of its own and
  // Tokens adds one as separator, hence four before the next "S:".
  EXPECT_EQ(Tokens(R"(["  lead","   ",""])"), "[ S:  lead S:    S: ] EOF");
  // Raw bytes pass through, including control characters and NUL.
  XJSONReader r(std::string_view("[\"a\x01\0b\xC3\xA9\"]", 9));
  r.ReadBeginArray();
  // The length is given because a plain literal would end at the NUL: a, 01, NUL and b are four
  // bytes and é is two, so 6.
  EXPECT_EQ(r.ReadString(), std::string("a\x01\0b\xC3\xA9", 6));
}

struct EscapeCase {
  std::string raw;       // between the quotes
  std::string expected;  // UTF-8
};

TEST(JsonReader, EscapeTable) {
  // A high surrogate joins only a low one that follows at once: D83D and DE00 give 0x10000 + 0x3D
  // * 0x400 + 0x200 = U+1F600, four bytes in UTF-8. With D83D D83D DE00 the first stands alone and
  // becomes U+FFFD, while the second still finds its partner. Invalid raw bytes get the same
  // replacement, so the expected text is valid UTF-8 in each row.
  const EscapeCase cases[] = {
      {R"(\")", "\""},
      {R"(\u0022)", "\""},
      {R"(\\\/)", "\\/"},
      {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
      {R"(\u00e9\u00E9)", "\xC3\xA9\xC3\xA9"},
      {R"(\u20AC)", "\xE2\x82\xAC"},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},           // pair: one code point
      {R"(\uD83D)", "\xEF\xBF\xBD"},                     // lone high surrogate
      {R"(\uDE00)", "\xEF\xBF\xBD"},                     // lone low surrogate
      {R"(\uD83Dx)", "\xEF\xBF\xBDx"},
      {R"(\uD83D\uD83D\uDE00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(\uDE00\uD83D)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"(\u0000)", std::string(1, '\0')},
      {"\xFF", "\xEF\xBF\xBD"},                          // invalid raw byte
      {"\xC3\xA9", "\xC3\xA9"},                          // valid raw UTF-8
      {"\xC3\\u00A9", "\xEF\xBF\xBD\xC2\xA9"},           // cut raw sequence before an escape
      {R"(\\)", "\\"},                                     // an escaped backslash before the quote
      {R"(\"\\\"\\)", "\"\\\"\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // The raw text is wrapped in an array because a bare string is refused as top-level value.
    XJSONReader r("[\"" + c.raw + "\"]");
    r.ReadBeginArray();
    EXPECT_EQ(r.ReadString(), c.expected);
    // Succeeds only if the text ended at the closing quote, so a row whose escape swallowed that
    // quote fails here too.
    r.ReadEndArray();
  }
}

TEST(JsonReader, EscapeFaults) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(["\x"])", "Invalid code at position 1"},
      {R"(["ab\q"])", "Invalid code at position 3"},
      {R"(["\u12"])", "Invalid code at position 1"},
      {R"(["ab\u12G4"])", "Invalid code at position 3"},
      {R"(["\uD83D\u12"])", "Invalid code at position 7"},
      {"[\"a\\", "Unexpected end of string"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    XJSONReader r(text);
    r.ReadBeginArray();
    try {
      r.ReadString();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // The handler also takes classes derived from Exception, so the name is compared to pin down
      // the plain base class.
      EXPECT_EQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message(), message);
    }
  }
  // Names resolve the same way.
  XJSONReader r(R"({"\z":1,"b":2})");
  r.ReadBeginObject();
  EXPECT_THROW(r.ReadName(), Exception);
  // The reader stays in step after a bad escape: the value or name counts as consumed.
  EXPECT_EQ(r.ReadInt64(), 1);
  EXPECT_EQ(r.ReadName(), "b");

  XJSONReader values(R"(["\q","next"])");
  values.ReadBeginArray();
  EXPECT_THROW(values.ReadString(), Exception);
  EXPECT_EQ(values.Peek(), jstoText);
  // A text whose read failed is still the current value, unlike a name: Peek reports it again, and
  // this call is what moves the reader past it to "next".
  values.SkipValue();
  EXPECT_EQ(values.ReadString(), "next");
}

struct FaultCase {
  // A std::string and not a char pointer, since two rows hold a NUL byte that must reach the
  // reader as part of the text.
  std::string text;
  std::string className;
  std::string message;
};

TEST(JsonReader, StructuralFaultTable) {
  const std::string value = "Value expected but invalid character found";
  const std::string top = "Object or array expected as top-level value";
  // What the end of input means depends on the token before it. After "[1" more digits could
  // follow, so the number itself is cut off and the stream fault is raised; the same goes for
  // "[tru". In "[true" the keyword is complete, so the fault is the missing end of the array. A
  // wrong byte in place of the end, as in "[truex]", makes the value invalid instead.
  const FaultCase cases[] = {
      {"[1,]", "XJSONReader.EExpectedValue", value},
      {"[,1]", "XJSONReader.EExpectedValue", value},
      {"[", "XJSONReader.EExpectedValue", value},
      {"[}", "XJSONReader.EExpectedValue", value},
      {R"({"a":})", "XJSONReader.EExpectedValue", value},
      {R"({"a":1,})", "XJSONReader.ENameExpected", "Name expected"},
      {R"({1:2})", "XJSONReader.ENameExpected", "Name expected"},
      {"{]", "XJSONReader.ENameExpected", "Name expected"},
      {"{", "XJSONReader.ENameExpected", "Name expected"},
      {R"({"a" 1})", "XJSONReader.EColonExpected", "Colon expected"},
      {R"({"a")", "XJSONReader.EColonExpected", "Colon expected"},
      {"[1 2]", "XJSONReader.EUnterminatedArray", "Unterminated array"},
      {"[1}", "XJSONReader.EUnterminatedArray", "Unterminated array"},
      {"[1", "XJSONStreamReader.EEndOfInputReached", "End of JSON input reached."},
      {"[true", "XJSONReader.EUnterminatedArray", "Unterminated array"},
      {R"({"a":1 "b":2})", "XJSONReader.EUnterminatedObject", "Unterminated object"},
      {R"({"a":"x")", "XJSONReader.EUnterminatedObject", "Unterminated object"},
      {R"({"a":1)", "XJSONStreamReader.EEndOfInputReached", "End of JSON input reached."},
      {R"("x")", "XJSONReader.EObjectOrArrayExpected", top},
      {"12", "XJSONReader.EObjectOrArrayExpected", top},
      {"true", "XJSONReader.EObjectOrArrayExpected", top},
      {"", "XJSONReader.EObjectOrArrayExpected", top},
      {" \r\n\t", "XJSONReader.EObjectOrArrayExpected", top},
      {"{}{}", "XJSONReader.EMultipleRootNotAllowed", "Multiple root values not allowed"},
      {"[] x", "XJSONReader.EMultipleRootNotAllowed", "Multiple root values not allowed"},
      {"[truex]", "XJSONReader.EExpectedValue", value},
      {"[trux]", "XJSONReader.EExpectedValue", value},
      {"[tru", "XJSONStreamReader.EEndOfInputReached", "End of JSON input reached."},
      {"[nul", "XJSONStreamReader.EEndOfInputReached", "End of JSON input reached."},
      {"[x]", "XJSONReader.EExpectedValue", value},
      {"[1\"a\"]", "XJSONReader.EExpectedValue", value},
      {std::string("[1,\0]", 5), "XJSONReader.EExpectedValue", value},
      {std::string("{}\0", 3), "XJSONReader.EMultipleRootNotAllowed",
       "Multiple root values not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // The result is dropped: a row passes whether the fault comes from Peek or from a read, as
      // long as its class and message agree.
      Tokens(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.ClassName(), c.className);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(JsonReader, KeywordsInAnyLetterCase) {
  EXPECT_EQ(Tokens("[TRUE,False,NULL,nULL,tRuE,fALSE]"), "[ true false null null true false ] EOF");
  // A delimiter may follow directly.
  EXPECT_EQ(Tokens(R"({"a":true})"), "{ N:a true } EOF");
}

struct NumberCase {
  std::string text;  // one array element
  std::string tokens;
};

TEST(JsonReader, NumberTable) {
  const NumberCase cases[] = {
      {"0", "I:0"},
      {"-0", "I:0"},
      {"7", "I:7"},
      {"-9223372036854775808", "I:-9223372036854775808"},
      {"9223372036854775807", "I:9223372036854775807"},
      {"9223372036854775808", "D:9223372036854775808"},
      {"-9223372036854775809", "D:-9223372036854775809"},
      {"92233720368547758070", "D:92233720368547758070"},
      {"0.5", "D:0.5"},
      {"-0.5", "D:-0.5"},
      {"1e3", "D:1e3"},
      {"1E+3", "D:1E+3"},
      {"1.5e-3", "D:1.5e-3"},
      {"10", "I:10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tokens("[" + c.text + "]"), "[ " + c.tokens + " ] EOF");
  }
  for (const char* bad : {"01", "-01", "00", "1.", "-", "1e", "1e+", "+1", ".5", "1.5.2", "--1",
                          "1e5.0", "1e5e5", "0x10", "1-2", "1.e5"}) {
    SCOPED_TRACE(bad);
    // A malformed number must fail as a whole: 1.5.2 may not be read as 1.5 with something left
    // over.
    EXPECT_THROW(Tokens(std::string("[") + bad + "]"), XJSONReader::EExpectedValue);
  }
}

TEST(JsonReader, NumberLengthLimitIs254Characters) {
  // Far beyond 64 bits, so it is expected as D with all its digits, which also shows that the text
  // is not cut at the limit.
  const std::string ok(254, '1');
  EXPECT_EQ(Tokens("[" + ok + "]"), "[ D:" + ok + " ] EOF");
  // The leading zero and the point count towards the limit: 2 + 252 = 254 characters.
  const std::string okFraction = "0." + std::string(252, '5');
  EXPECT_EQ(Tokens("[" + okFraction + "]"), "[ D:" + okFraction + " ] EOF");
  EXPECT_THROW(Tokens("[" + std::string(255, '1') + "]"), XJSONReader::EExpectedValue);
  EXPECT_THROW(Tokens("[" + std::string(1000, '1') + "]"), XJSONReader::EExpectedValue);
}

TEST(JsonReader, NumberDelimiters) {
  // Every delimiter ends a number; the array scope then judges what follows.
  for (char d : std::string("/\\;#{}[:'")) {
    SCOPED_TRACE(d);
    // Only the number is read here. The byte after it is not legal at this place in an array, but
    // that fault belongs to the next token, so ReadInt64 must still succeed.
    XJSONReader r(std::string("[1") + d + "]");
    r.ReadBeginArray();
    EXPECT_EQ(r.ReadInt64(), 1);
  }
}

// Opens the array and tries one read on its first element, which must be refused. The reads are
// passed as plain function pointers, so the lambdas given here cannot capture anything.
void ExpectState(std::string_view text, int state, void (*read)(XJSONReader&)) {
  XJSONReader r(text);
  r.ReadBeginArray();
  try {
    read(r);
    ADD_FAILURE() << "no exception";
  } catch (const XJSONReader::EInvalidStateException& e) {
    EXPECT_EQ(e.State(), state);
    // The blank after the number is part of the message.
    EXPECT_EQ(e.Message(), "Invalid Json parser state. Expected state: " + std::to_string(state) + " ");
    EXPECT_EQ(e.ClassName(), "XJSONReader.EInvalidStateException");
  }
}

TEST(JsonReader, InvalidStateTable) {
  using R = XJSONReader;
  ExpectState("[1]", 5, [](R& r) { r.ReadBoolean(); });
  ExpectState("[1]", 1, [](R& r) { r.ReadBeginObject(); });
  ExpectState("[1]", 2, [](R& r) { r.ReadEndObject(); });
  ExpectState("[1]", 3, [](R& r) { r.ReadBeginArray(); });
  ExpectState("[1]", 4, [](R& r) { r.ReadEndArray(); });
  ExpectState("[1]", 7, [](R& r) { r.ReadNull(); });
  ExpectState("[1]", 10, [](R& r) { r.ReadName(); });
  ExpectState("[true]", 8, [](R& r) { r.ReadString(); });
  ExpectState("[true]", 12, [](R& r) { r.ReadDouble(); });
  ExpectState("[true]", 11, [](R& r) { r.ReadInt64(); });
  ExpectState("[null]", 11, [](R& r) { r.ReadInteger(); });
  // The token is a valid 64-bit integer, but 3000000000 is above 2147483647. ReadInteger must
  // refuse it and not wrap, and it reports the same state 11 as ReadInt64 does.
  ExpectState("[3000000000]", 11, [](R& r) { r.ReadInteger(); });
  ExpectState("[-2147483649]", 11, [](R& r) { r.ReadInteger(); });
  ExpectState("[1.5]", 11, [](R& r) { r.ReadInteger(); });
  ExpectState("[1.5]", 11, [](R& r) { r.ReadInt64(); });
  // Numbers with an exponent are checked by value: 3e9 is whole but too large for 32 bits, and
  // 1e19 below is above 2^63, about 9.22e18.
  ExpectState("[3e9]", 11, [](R& r) { r.ReadInteger(); });
  ExpectState("[1e19]", 11, [](R& r) { r.ReadInt64(); });
  ExpectState("[9223372036854775808]", 11, [](R& r) { r.ReadInt64(); });
  // The same text reads as a NaN through ReadDouble; there is no integer for it.
  ExpectState("[\"NAN\"]", 11, [](R& r) { r.ReadInt64(); });
  ExpectState("[\"3000000000\"]", 11, [](R& r) { r.ReadInteger(); });
}

TEST(JsonReader, ConversionsBetweenTextAndNumbers) {
  // The reads below follow the order of these elements one to one, so an element added or removed
  // here needs its read at the same place.
  XJSONReader r(R"([2.0,1E3,-2147483648,"12"," 34 ","1.5","-9223372036854775808.0",)"
                R"(7,1.5E3,99,"2.5e1",5,"NAN","-inf","x"])");
  r.ReadBeginArray();
  // A fraction of zero is no obstacle: 2.0 reads as the integer 2, while 1.5 is refused in
  // InvalidStateTable.
  EXPECT_EQ(r.ReadInteger(), 2);
  EXPECT_EQ(r.ReadInteger(), 1000);
  EXPECT_EQ(r.ReadInteger(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(r.ReadInt64(), 12);
  // Blanks around a number inside quotes are ignored.
  EXPECT_EQ(r.ReadInteger(), 34);
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 1.5);
  // Text with a fraction part at the very edge of the range. -2^63 is a power of two, so a double
  // holds it exactly and nothing is lost even on a way through one.
  EXPECT_EQ(r.ReadInt64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 7.0);
  EXPECT_EQ(r.ReadString(), "1.5E3");
  EXPECT_EQ(r.ReadString(), "99");
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 25.0);
  EXPECT_EQ(r.ReadInt64(), 5);
  // A NaN is not equal to itself, so a comparison could not check it.
  EXPECT_TRUE(std::isnan(r.ReadDouble()));
  EXPECT_EQ(r.ReadDouble(), -std::numeric_limits<double>::infinity());
  // A failed conversion leaves the text buffered for ReadString.
  try {
    r.ReadDouble();
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.ClassName(), "EConvertError");
    EXPECT_EQ(e.Message(), "'x' is not a valid floating point value");
  }
  EXPECT_EQ(r.Peek(), jstoText);
  EXPECT_EQ(r.ReadString(), "x");
  r.ReadEndArray();
  EXPECT_TRUE(r.Eof());
}

TEST(JsonReader, ConversionErrorQuotesOnlyTheStartOfLongText) {
  // The é takes bytes 64 and 65 of the text, so a cut after 64 bytes would split it; the quoted
  // part has to stop after the 63 x's.
  XJSONReader r("[\"" + std::string(63, 'x') + "\xC3\xA9" + std::string(1000, 'y') + "\"]");
  r.ReadBeginArray();
  try {
    r.ReadDouble();
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    // cut before the character that would not fit whole
    EXPECT_EQ(e.Message(), "'" + std::string(63, 'x') + "...' is not a valid floating point value");
  }
}

TEST(JsonReader, DoubleFollowsTheProcessDecimalSeparator) {
  // Has to be in force before the reads: the separator matters when ReadDouble converts the text.
  rtl::TDecimalSeparatorScope comma(',');
  XJSONReader r(R"([1e2,1.5,"2,5"])");
  r.ReadBeginArray();
  // No separator in 1e2, so the setting does not touch it.
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 100.0);
  // Even an unquoted JSON number with a point fails under the comma. It stays the current value,
  // so the next line can still fetch it as text.
  EXPECT_THROW(r.ReadDouble(), EConvertError);
  EXPECT_EQ(r.ReadString(), "1.5");
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 2.5);
}

TEST(JsonReader, HugeAndTinyNumbers) {
  // The largest double is 1.7976931348623157E308. Rounded to 15 digits it becomes
  // 1.79769313486232E308, slightly above the range, where rounding to the nearest double would
  // overflow; the reader must still return the largest double for it. One step up, ...233E308 has
  // no value.
  XJSONReader r("[1e400,1.79769313486233E308,1.79769313486232E308,-1.79769313486232E308,"
                "1e-400,-1e-400]");
  r.ReadBeginArray();
  EXPECT_THROW(r.ReadDouble(), EConvertError);  // beyond the double range: no value
  EXPECT_EQ(r.ReadString(), "1e400");
  EXPECT_THROW(r.ReadDouble(), EConvertError);
  EXPECT_EQ(r.ReadString(), "1.79769313486233E308");
  // The writer's form of the largest double reads back as that double.
  EXPECT_EQ(r.ReadDouble(), std::numeric_limits<double>::max());
  EXPECT_EQ(r.ReadDouble(), -std::numeric_limits<double>::max());
  // Too small is not a fault, unlike too large: the value goes to zero and keeps its sign.
  EXPECT_EQ(r.ReadDouble(), 0.0);
  const double negZero = r.ReadDouble();
  EXPECT_EQ(negZero, 0.0);
  // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(negZero));
}

TEST(JsonReader, PeekHasNextIsNullEof) {
  XJSONReader r(R"({"a":null,"b":[]}  )");
  EXPECT_EQ(r.Peek(), jstoBeginObject);
  EXPECT_EQ(r.Peek(), jstoBeginObject);  // peeking twice consumes nothing more
  r.ReadBeginObject();
  EXPECT_TRUE(r.HasNext());
  EXPECT_EQ(r.PeekName(), "a");
  EXPECT_EQ(r.PeekName(), "a");
  EXPECT_EQ(r.Peek(), jstoName);
  EXPECT_EQ(r.ReadName(), "a");
  // The name read last stays here until a value uses it; ReadBeginObject builds the path from it.
  EXPECT_EQ(r.fDeferredName, "a");
  // IsNull only looks; the ReadNull after it is what consumes the value.
  EXPECT_TRUE(r.IsNull());
  r.ReadNull();
  EXPECT_EQ(r.ReadName(), "b");
  r.ReadBeginArray();
  EXPECT_FALSE(r.HasNext());
  r.ReadEndArray();
  EXPECT_FALSE(r.HasNext());
  r.ReadEndObject();
  // HasNext is false only before a closing bracket or brace. After the root it is true again, so a
  // loop over top-level content must ask Eof instead.
  EXPECT_TRUE(r.HasNext());
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(r.Peek(), jstoEOF);
}

TEST(JsonReader, PeekNameNeedsAName) {
  XJSONReader r("[1]");
  r.ReadBeginArray();
  EXPECT_THROW(r.PeekName(), XJSONReader::EInvalidStateException);
  // The refused PeekName has not consumed the number.
  EXPECT_EQ(r.ReadInt64(), 1);
}

TEST(JsonReader, SkipValue) {
  // The strings hold brackets, braces and an escaped quote on purpose: a skip that counted
  // brackets without regard to quotes would stop too early or too late.
  XJSONReader r(R"({"a":{"x":[1,{"y":"]}"}],"z":"q"},"b":"\"}","c":2,"d":true})");
  r.ReadBeginObject();
  EXPECT_EQ(r.ReadName(), "a");
  r.SkipValue();
  EXPECT_EQ(r.ReadName(), "b");
  r.SkipValue();
  r.SkipValue();  // on a name: only the name
  EXPECT_EQ(r.ReadInt64(), 2);
  EXPECT_EQ(r.ReadName(), "d");
  r.SkipValue();
  EXPECT_FALSE(r.HasNext());
  r.ReadEndObject();
  EXPECT_TRUE(r.Eof());

  XJSONReader whole(R"([[1,2],{"a":[]}] )");
  // Called before any other read, it skips the whole root value; Eof then also has to pass the
  // trailing blank.
  whole.SkipValue();
  EXPECT_TRUE(whole.Eof());
}

TEST(JsonReader, PathTracking) {
  XJSONReader r(R"({"Font":{"Style":{}},"Items":[{}]})");
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root");
  r.ReadName();
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.Font");
  r.ReadName();
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.Font.Style");
  r.ReadEndObject();
  EXPECT_EQ(r.fFullName, "root.Font");
  // Closing an object clears the name, so that of an inner member cannot end up in the path of the
  // next object.
  EXPECT_EQ(r.fDeferredName, "");
  r.ReadEndObject();
  EXPECT_EQ(r.fFullName, "root");
  r.ReadName();
  r.ReadBeginArray();
  // With the deferred name empty, ReadBeginObject appends fObjName instead. Both assignments must
  // come before it, and the array itself adds nothing to the path, so the text carries "Items."
  // too.
  r.fObjName = "Items.Item1";
  r.fDeferredName.clear();  // the property reader names array elements through fObjName
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.Items.Item1");
  r.ReadEndObject();
  // Closing cuts one segment, not what opening added: "Items.Item1" went in as two, so "Items"
  // remains.
  EXPECT_EQ(r.fFullName, "root.Items");
}

TEST(JsonReader, ChopName) {
  // The cut is at the last dot, so "root.." loses only its final dot. A name without a dot, the
  // empty one included, yields "root", so the path never becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"", "root"},         {"root", "root"},        {"root.a", "root"},
      {"root.a.b", "root.a"}, {"a.b.c.d", "a.b.c"}, {"root..", "root."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(XJSONReader::ChopName(in), out) << in;
}

TEST(JsonReader, NestingLimitIs255Containers) {
  EXPECT_NO_THROW(Tokens(std::string(255, '[') + std::string(255, ']')));
  EXPECT_NO_THROW(XJSONReader(std::string(255, '[') + std::string(255, ']')).SkipValue());
  // Skipping must respect the limit as reading does, or a deeply nested text could pass through
  // SkipValue unchecked.
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    const std::string deep = std::string(256, '[') + std::string(256, ']');
    try {
      if (skip)
        XJSONReader(deep).SkipValue();
      else
        Tokens(deep);
      ADD_FAILURE() << "256 levels accepted";
    } catch (const XJSONReader::ETooManyDepthLevels& e) {
      EXPECT_EQ(e.ClassName(), "XJSONReader.ETooManyDepthLevels");
      EXPECT_EQ(e.Message(), "Maximum level of nested structured reached.");
    }
  }
}

// Where each quoted text ends when escapes stand next to its quotes.
TEST(JsonReader, QuotedTextEndsAtTheFirstUnescapedQuote) {
  EXPECT_EQ(Tokens(R"(["a\\","b\"c","\"",{"\\\"":"\\"}])"),
            R"([ S:a\ S:b"c S:" { N:\" S:\ } ] EOF)");
  XJSONReader r(R"([{"n\"\\":1},"\\\"",2])");
  r.ReadBeginArray();
  // Skipping has to find the same ends without returning the text: one call passes the object, one
  // the string, and an end misjudged in either would keep the 2 from being read.
  r.SkipValue();
  r.SkipValue();
  EXPECT_EQ(r.ReadInt64(), 2);
}

// Several megabytes of escapes are read in one pass over the text. Read again from the
// start after every escape, this text took minutes.
TEST(JsonReader, EscapeHeavyTextReadsInOnePass) {
  constexpr std::size_t kEscapes = 800000;  // 4.8 MB of \u00e9, 1.6 MB of \"
  std::string accents, quotes;
  accents.reserve(kEscapes * 6);
  for (std::size_t i = 0; i < kEscapes; ++i) accents += "\\u00e9";
  for (std::size_t i = 0; i < kEscapes; ++i) quotes += "\\\"";
  // The same run of escaped quotes serves as a name and as a value, so peeking, reading and
  // skipping each meet a text of this size.
  const std::string text = "{\"" + quotes + "\":[\"" + accents + "\",\"" + quotes + "\"],\"b\":1}";

  XJSONReader r(text);
  r.ReadBeginObject();
  EXPECT_EQ(r.PeekName().size(), kEscapes);
  EXPECT_EQ(r.ReadName(), std::string(kEscapes, '"'));
  r.ReadBeginArray();
  const std::string s = r.ReadString();
  EXPECT_EQ(s.size(), kEscapes * 2);
  EXPECT_EQ(s.substr(0, 4), "\xC3\xA9\xC3\xA9");
  r.SkipValue();
  r.ReadEndArray();
  EXPECT_EQ(r.ReadName(), "b");

  XJSONReader skipped(text);
  skipped.SkipValue();
  EXPECT_EQ(skipped.Peek(), jstoEOF);
}

// Closing an object costs the length of its own name, not of the whole path: many small
// objects below one huge name read in one pass.
TEST(JsonReader, PathUnderAHugeNameIsCutInPlace) {
  // One MiB. Copying the whole path at each of the 100000 closings below would move about 100 GB.
  const std::string huge(1 << 20, 'h');
  std::string text = "{\"" + huge + "\":{";
  constexpr int kObjects = 100000;
  for (int i = 0; i < kObjects; ++i) text += i ? ",\"a\":{}" : "\"a\":{}";
  text += "}}";
  XJSONReader r(text);
  r.ReadBeginObject();
  r.ReadName();
  r.ReadBeginObject();
  const std::string path = "root." + huge;
  EXPECT_EQ(r.fFullName, path);
  for (int i = 0; i < kObjects; ++i) {
    r.ReadName();
    r.ReadBeginObject();
    r.ReadEndObject();
  }
  // Each round appended ".a" and cut it off again, so after all of them the path must be exactly
  // what it was.
  EXPECT_EQ(r.fFullName, path);
  r.ReadEndObject();
  EXPECT_EQ(r.fFullName, "root");
}

TEST(JsonReader, CopiesTheStreamFromItsPositionOnce) {
  std::istringstream in(R"(xx{"a":"b"})");
  // Moves past the "xx", which would be a fault if the reader started at the beginning of the
  // stream.
  in.seekg(2);
  XJSONReader r(in);
  in.str("changed");  // the reader works on its own copy
  EXPECT_EQ(r.Peek(), jstoBeginObject);
  r.ReadBeginObject();
  EXPECT_EQ(r.ReadName(), "a");
  EXPECT_EQ(r.ReadString(), "b");
}

TEST(JsonReader, LargeStream) {
  std::string text = "[";
  for (int i = 0; i < 300000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  text += "]";
  // Keeps the test meaningful: the text has about 2.59 million bytes, and a change to the loop
  // that made it smaller than 2 MiB would stop here.
  ASSERT_GT(text.size(), 2u << 20);
  std::istringstream in(text);
  XJSONReader r(in);
  r.ReadBeginArray();
  int count = 0;
  while (r.HasNext()) {
    // The elements are quoted, so this also converts text. Comparing with the running count shows
    // a piece of the stream lost, repeated or out of order.
    EXPECT_EQ(r.ReadInt64(), count);
    ++count;
  }
  EXPECT_EQ(count, 300000);
}

TEST(JsonReader, UnterminatedStringEndsAtEndOfInput) {
  XJSONReader r(R"(["abc)");
  r.ReadBeginArray();
  // The missing quote is no fault in itself: the text runs to the end of input and is returned.
  // The fault comes with the next Peek, for the array that was not closed.
  EXPECT_EQ(r.ReadString(), "abc");
  EXPECT_THROW(r.Peek(), XJSONReader::EUnterminatedArray);
}

}  // namespace
}  // namespace xjson
