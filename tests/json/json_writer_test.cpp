/*
 * Pins down the exact text the JSON writer produces and the exception it raises for each wrong
 * order of calls. Most tests pass a lambda of write calls to a helper that runs it on a fresh
 * writer, closes the writer and returns the text; the fault helper runs the lambda the same way
 * but expects an exception. The writer collects its text and hands it to the target string or
 * stream only when destroyed, so a test that compares the target ends the writer's scope first. A
 * test that needs the text earlier asks the writer for it.
 */
#include "korvane/json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "korvane/rtl/format_settings.h"

namespace xjson {
namespace {

using Steps = std::function<void(XJSONWriter&)>;

// The text that reaches the target once the writer is gone.
std::string Written(const Steps& steps, int indent = 0) {
  // The string is declared outside the block because the writer fills it on destruction; returned
  // from inside the block, it would be read too early.
  std::string out;
  {
    XJSONWriter w(out);
    w.SetIndentLength(indent);
    steps(w);
    // Close throws if the document is incomplete. Without it, steps that forget an end call would
    // yield cut-off text, since destruction alone raises no fault.
    w.Close();
  }
  return out;
}

// A bare scalar is refused at the top level, so single values are tested inside an array; the
// expected texts therefore carry the brackets.
std::string ArrayOf(const std::function<void(XJSONWriter&)>& value) {
  return Written([&](XJSONWriter& w) {
    w.WriteBeginArray();
    value(w);
    w.WriteEndArray();
  });
}

TEST(JsonWriter, EmptyContainersWithAndWithoutIndentation) {
  // Indentation must not put a line break between the brackets of an empty container.
  for (int indent : {0, 2}) {
    SCOPED_TRACE(indent);
    EXPECT_EQ(Written([](XJSONWriter& w) { w.WriteBeginObject().WriteEndObject(); }, indent), "{}");
    EXPECT_EQ(Written([](XJSONWriter& w) { w.WriteBeginArray().WriteEndArray(); }, indent), "[]");
  }
}

void ObjectAB(XJSONWriter& w) {
  w.WriteBeginObject().WriteName("a").WriteInteger(1).WriteName("b").WriteBeginArray();
  w.WriteInteger(1).WriteInteger(2).WriteEndArray().WriteEndObject();
}

TEST(JsonWriter, CompactAndIndentedLayout) {
  EXPECT_EQ(Written(ObjectAB), R"({"a":1,"b":[1,2]})");
  EXPECT_EQ(Written(ObjectAB, 2),
            "{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    1,\r\n    2\r\n  ]\r\n}");
  // Indentation off again gives compact text.
  std::string out;
  {
    // Both lengths are set before anything is written; only the last one shapes the output.
    XJSONWriter w(out);
    w.SetIndentLength(4);
    EXPECT_EQ(w.IndentLength(), 4);
    w.SetIndentLength(0);
    EXPECT_EQ(w.IndentLength(), 0);
    ObjectAB(w);
  }
  EXPECT_EQ(out, R"({"a":1,"b":[1,2]})");
}

TEST(JsonWriter, EmptyContainerInsideIndentedOneStaysOnItsLine) {
  // With an indent of 1 the outer object breaks its lines, but the empty inner one stays as {}
  // right after its name.
  EXPECT_EQ(Written(
                [](XJSONWriter& w) {
                  w.WriteBeginObject().WriteName("e").WriteBeginObject().WriteEndObject();
                  w.WriteEndObject();
                },
                1),
            "{\r\n \"e\": {}\r\n}");
}

struct EscapeCase {
  std::string in;
  std::string out;  // between the quotes
};

TEST(JsonWriter, EscapingTable) {
  const EscapeCase cases[] = {
      {"a\"b", "a\\u0022b"},
      {"\\", "\\u005C"},
      {"\b\f\n\r\t", "\\u0008\\u000C\\u000A\\u000D\\u0009"},
      {"a/b", "a/b"},
      {"\x01\x1F\x7F", "\x01\x1F\x7F"},           // other units below 128 as they are
      {std::string("x\0y", 3), std::string("x\0y", 3)},
      {"\xC3\xA9", "\\u00E9"},                    // é
      {"\xC2\x80", "\\u0080"},
      {"\xE2\x82\xAC", "\\u20AC"},                // €
      {"\xEF\xBF\xBF", "\\uFFFF"},
      {"\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},     // U+1F600: two surrogate escapes
      {"\xF4\x8F\xBF\xBF", "\\uDBFF\\uDFFF"},     // U+10FFFF
      {"\xFF", "\\uFFFD"},                        // invalid byte
      {"a\xC3", "a\\uFFFD"},                      // cut sequence
      {"\xC0\xAF", "\\uFFFD\\uFFFD"},             // overlong form: each byte
      {"\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},  // a surrogate in UTF-8 form
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ArrayOf([&](XJSONWriter& w) { w.WriteString(c.in); }), "[\"" + c.out + "\"]");
  }
}

TEST(JsonWriter, NamesAreEscapedLikeValues) {
  EXPECT_EQ(Written([](XJSONWriter& w) {
              w.WriteBeginObject().WriteName("\xC3\xA9\"").WriteNull().WriteEndObject();
            }),
            R"({"\u00E9\u0022":null})");
}

// Every byte at every position of texts of 1 to 40 bytes (the block test's 4-, 8- and
// 16-byte pieces and their seams): IsPlainJsonText must say whether the writer leaves the
// text as it is, and a name of the text must come out as the value does (names under 16
// bytes take their own block copy).
TEST(JsonWriter, PlainTextTableMatchesWhatTheWriterWrites) {
  // States the writer's rule a second time, on its own, so that IsPlainJsonText and the written
  // text are both checked against it. The parameter is unsigned because bytes from 0x80 up would
  // be negative in a signed char and fail the last comparison.
  const auto needsEscape = [](unsigned char c) {
    return c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' ||
           c == '\t' || c >= 0x80;
  };
  // There are 820 pairs of length and position, each tried with 256 byte values: 209,920 texts.
  // The first failure ends the test.
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        const bool plain = !needsEscape(static_cast<unsigned char>(byte));
        ASSERT_EQ(IsPlainJsonText(text), plain) << "byte " << byte << " at " << at << " of " << length;
        const std::string value = ArrayOf([&](XJSONWriter& w) { w.WriteString(text); });
        // Text that comes out unchanged between the quotes must be plain, and text that is changed
        // must not be. A check in one direction only would miss needless escaping.
        ASSERT_EQ(value == "[\"" + text + "\"]", plain) << value;
        const std::string asName = Written([&](XJSONWriter& w) {
          w.WriteBeginObject().WriteName(text).WriteNull().WriteEndObject();
        });
        ASSERT_EQ(asName, "{" + value.substr(1, value.size() - 2) + ":null}");
      }
    }
  }
  EXPECT_TRUE(IsPlainJsonText(""));
  // The length 5 is needed to get past the zero byte.
  EXPECT_TRUE(IsPlainJsonText(std::string("x\0\x01\x1F\x7F", 5)));  // written as they are
}

TEST(JsonWriter, RawStringPassesBytesThrough) {
  // Only the surrounding quotes are added. The quote and backslash here stay unescaped and the
  // result is not valid JSON, so callers must pass text that is already escaped.
  EXPECT_EQ(ArrayOf([](XJSONWriter& w) { w.WriteRawString("a\"\xC3\xA9\\"); }),
            "[\"a\"\xC3\xA9\\\"]");
}

TEST(JsonWriter, ScalarsAndKeywords) {
  EXPECT_EQ(ArrayOf([](XJSONWriter& w) { w.WriteBoolean(true).WriteBoolean(false).WriteNull(); }),
            "[true,false,null]");
}

TEST(JsonWriter, IntegerTable) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},
      {-1, "-1"},
      {42, "42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
  };
  // The init-capture v = v is there because C++17 lambdas cannot capture a structured binding
  // directly.
  for (const auto& [v, text] : cases)
    EXPECT_EQ(ArrayOf([v = v](XJSONWriter& w) { w.WriteInteger(v); }), std::string("[") + text + "]");
}

TEST(JsonWriter, DoubleTable) {
  const double inf = std::numeric_limits<double>::infinity();
  // Doubles get at most 15 significant digits, so 0.1 + 0.2, stored as 0.30000000000000004, comes
  // out as 0.3. The pairs around the limits show where the exponent form starts: 999999999999999
  // is still plain and 1e15 is not, 0.0001 is plain and 0.00001 is not. JSON has no number for NaN
  // or the infinities, so they are written as strings.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},
      {100, "100"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1e15, "1E15"},
      {999999999999999, "999999999999999"},
      {1e20, "1E20"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "\"NAN\""},
      {inf, "\"INF\""},
      {-inf, "\"-INF\""},
  };
  for (const auto& [v, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ArrayOf([v = v](XJSONWriter& w) { w.WriteDouble(v); }), std::string("[") + text + "]");
  }
}

TEST(JsonWriter, DoubleUsesTheProcessDecimalSeparator) {
  {
    // The separator is a process-wide setting that the writer follows. With a comma, 0.5 becomes
    // 0,5, which a JSON reader takes as two elements, so code that writes JSON depends on the
    // point being set. The second check shows that the scope object puts the setting back.
    rtl::TDecimalSeparatorScope comma(',');
    EXPECT_EQ(ArrayOf([](XJSONWriter& w) { w.WriteDouble(0.5); }), "[0,5]");
  }
  EXPECT_EQ(ArrayOf([](XJSONWriter& w) { w.WriteDouble(0.5); }), "[0.5]");
}

// Runs `steps` on a fresh writer and expects exception E with its class name and message.
template <class E>
void ExpectFault(const Steps& steps, const std::string& className, const std::string& message) {
  std::string out;
  // The writer lives outside the try block, and Close is inside it, so faults that only show at
  // the end of the document count too. Only E and types derived from it are caught; another
  // exception leaves the helper and fails the test.
  XJSONWriter w(out);
  try {
    steps(w);
    w.Close();
    ADD_FAILURE() << "no exception, expected " << className;
  } catch (const E& e) {
    // Compares the name as well, because the catch would also accept a class derived from E.
    EXPECT_EQ(e.ClassName(), className);
    EXPECT_STREQ(e.what(), message.c_str());
  }
}

TEST(JsonWriter, FaultTable) {
  using W = XJSONWriter;
  const std::string nesting = "Invalid nesting. Not all arrays/objects were properly closed.";
  ExpectFault<W::EObjectOrArrayExpected>(
      [](W& w) { w.WriteString("x"); }, "XJSONWriter.EObjectOrArrayExpected",
      "Object or array expected as top-level value");
  ExpectFault<W::EObjectOrArrayExpected>([](W& w) { w.WriteInteger(1); },
                                         "XJSONWriter.EObjectOrArrayExpected",
                                         "Object or array expected as top-level value");
  ExpectFault<W::EMultipleRootNotAllowed>(
      [](W& w) { w.WriteBeginObject().WriteEndObject().WriteBeginObject(); },
      "XJSONWriter.EMultipleRootNotAllowed", "Multiple root values not allowed");
  ExpectFault<W::EMultipleRootNotAllowed>(
      [](W& w) { w.WriteBeginArray().WriteEndArray().WriteNull(); },
      "XJSONWriter.EMultipleRootNotAllowed", "Multiple root values not allowed");
  ExpectFault<W::EMissingValue>([](W& w) { w.WriteBeginObject().WriteName("a").WriteEndObject(); },
                                "XJSONWriter.EMissingValue", "Json value missing");
  ExpectFault<W::EMissingValue>([](W& w) { w.WriteBeginObject().WriteName("a").WriteName("b"); },
                                "XJSONWriter.EMissingValue", "Json value missing");
  // WriteName does not itself object to a name inside an array; the name is kept and judged by the
  // call that follows. An end call reports a missing value here, while a value after the same name
  // reports that no name can be written.
  ExpectFault<W::EMissingValue>([](W& w) { w.WriteBeginArray().WriteName("a").WriteEndArray(); },
                                "XJSONWriter.EMissingValue", "Json value missing");
  ExpectFault<W::EEmptyName>([](W& w) { w.WriteBeginObject().WriteName(""); },
                             "XJSONWriter.EEmptyName", "Cannot write empty name");
  ExpectFault<W::ECannotWriteName>([](W& w) { w.WriteBeginArray().WriteName("a").WriteString("v"); },
                                   "XJSONWriter.ECannotWriteName",
                                   "Cannot write name in current Json scope");
  ExpectFault<W::ECannotWriteName>([](W& w) { w.WriteName("a").WriteBeginObject(); },
                                   "XJSONWriter.ECannotWriteName",
                                   "Cannot write name in current Json scope");
  ExpectFault<W::EInvalidNesting>([](W& w) { w.WriteBeginObject().WriteEndArray(); },
                                  "XJSONWriter.EInvalidNesting", nesting);
  ExpectFault<W::EInvalidNesting>([](W& w) { w.WriteBeginArray().WriteEndObject(); },
                                  "XJSONWriter.EInvalidNesting", nesting);
  // A value without a name inside an object counts as a nesting fault, not as a missing name.
  ExpectFault<W::EInvalidNesting>([](W& w) { w.WriteBeginObject().WriteInteger(1); },
                                  "XJSONWriter.EInvalidNesting", nesting);
  ExpectFault<W::EInvalidNesting>([](W& w) { w.WriteEndObject(); }, "XJSONWriter.EInvalidNesting",
                                  nesting);
  // Close on an incomplete document.
  ExpectFault<W::EInvalidNesting>([](W&) {}, "XJSONWriter.EInvalidNesting", nesting);
  ExpectFault<W::EInvalidNesting>([](W& w) { w.WriteBeginArray(); }, "XJSONWriter.EInvalidNesting",
                                  nesting);
  // A name left over after the root value is not silently dropped.
  ExpectFault<W::EMissingValue>([](W& w) { w.WriteBeginArray().WriteEndArray().WriteName("x"); },
                                "XJSONWriter.EMissingValue", "Json value missing");
}

TEST(JsonWriter, NestingLimitIs255Containers) {
  std::string out;
  XJSONWriter w(out);
  // Fills the writer up to the limit, so that the next begin is the first one refused.
  for (int i = 0; i < 255; ++i) w.WriteBeginArray();
  try {
    w.WriteBeginArray();
    FAIL() << "256th container accepted";
  } catch (const XJSONWriter::ETooManyDepthLevels& e) {
    EXPECT_EQ(e.ClassName(), "XJSONWriter.ETooManyDepthLevels");
    EXPECT_STREQ(e.what(), "Maximum level of nested structured reached.");
  }
  // The refused begin must leave no trace: 255 ends have to balance the document, and the text
  // must hold exactly 255 brackets of each kind.
  for (int i = 0; i < 255; ++i) w.WriteEndArray();
  EXPECT_NO_THROW(w.Close());
  EXPECT_EQ(w.Text(), std::string(255, '[') + std::string(255, ']'));
}

TEST(JsonWriter, CloseChecksWithoutWritingAndLeavesWriterUsable) {
  std::string out;
  {
    XJSONWriter w(out);
    w.WriteBeginArray();
    // Close only checks. After it has thrown, the open array can still be filled and ended, and
    // closing a complete document twice does no harm.
    EXPECT_THROW(w.Close(), XJSONWriter::EInvalidNesting);
    w.WriteInteger(1).WriteEndArray();
    w.Close();
    w.Close();
    EXPECT_EQ(w.Text(), "[1]");
  }
  EXPECT_EQ(out, "[1]");
}

// A name becomes a step of fFullName when an object begins under it, and the step goes again when
// that object ends.
TEST(JsonWriter, PathTracking) {
  std::string out;
  XJSONWriter w(out);
  w.WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root");
  w.WriteName("Font").WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root.Font");
  w.WriteName("Style").WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root.Font.Style");
  w.WriteEndObject();
  EXPECT_EQ(w.fFullName, "root.Font");
  w.WriteEndObject();
  EXPECT_EQ(w.fFullName, "root");
  w.WriteName("Items").WriteBeginArray();  // arrays add no step
  EXPECT_EQ(w.fFullName, "root");
  // An object in an array has no name of its own, so the caller supplies its step through
  // fObjName. This one holds a dot, and ending the object removes just the part after the last
  // dot: root.Items.Item0 becomes root.Items, not root.
  w.fObjName = "Items.Item0";
  w.WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root.Items.Item0");
  w.WriteEndObject();
  EXPECT_EQ(w.fFullName, "root.Items");
  w.fObjName.clear();
  w.WriteEndArray().WriteEndObject();
  EXPECT_EQ(w.fFullName, "root");
}

TEST(JsonWriter, TextReachesTheStreamOnlyWhenTheWriterIsDestroyed) {
  std::ostringstream target;
  // Text already in the stream must survive; the writer adds after it.
  target << "head:";
  {
    XJSONWriter w(target);
    w.WriteBeginArray().WriteInteger(7).WriteEndArray();
    EXPECT_EQ(target.str(), "head:");
  }
  EXPECT_EQ(target.str(), "head:[7]");

  // This stream starts writing at its beginning, so even one character from the unused writer
  // would overwrite the k. Destroying a writer without a root value must also not throw.
  std::ostringstream untouched("keep");
  { XJSONWriter w(untouched); }
  EXPECT_EQ(untouched.str(), "keep");
}

TEST(JsonWriter, TextWrittenBeforeAFaultStillReachesTheTarget) {
  std::string out;
  {
    XJSONWriter w(out);
    w.WriteBeginObject().WriteName("a").WriteInteger(1);
    // The refused value must leave nothing behind, not even a comma, and the writer must still
    // deliver the unfinished object when it is destroyed.
    EXPECT_THROW(w.WriteString("no name"), XJSONWriter::EInvalidNesting);
  }
  EXPECT_EQ(out, R"({"a":1)");
}

TEST(JsonWriter, LargeDocumentArrivesWhole) {
  std::ostringstream target;
  std::string expected = "[";
  {
    XJSONWriter w(target);
    w.WriteBeginArray();
    const std::string chunk(1000, 'x');
    for (int i = 0; i < 3000; ++i) {  // about 3 MiB, more than one copy buffer
      w.WriteString(chunk);
      // Builds the same text by hand, with a comma before each string but the first. The whole
      // comes to 3,009,001 bytes: 3000 strings of 1002 with their quotes, 2999 commas and 2
      // brackets.
      expected += (i ? ",\"" : "\"") + chunk + "\"";
    }
    w.WriteEndArray();
  }
  expected += "]";
  EXPECT_EQ(target.str(), expected);
}

}  // namespace
}  // namespace xjson
