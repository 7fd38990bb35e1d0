// The details pane's decoding of a record's data by its format, good and bad forms, in one
// table; the information string's facts and the hex dump's layout.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/utf.h"
#include "vrid/record_details.h"

using namespace cloudlog;
using vrid::TDetails;
using TKind = TDetails::TKind;

namespace {

// Copies the characters as they stand, with no terminator added, so bytes such as 0xFF reach the
// decoder unchanged.
TBytes Bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }
TBytes Zipped(const std::string& s) { return ZCompress(s); }
// Opening brackets followed by as many closing ones: a depth of 2 gives "[[]]", valid JSON that is
// nothing but arrays inside arrays.
std::string Nested(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

// The two alignments differ here, but the expected pairs hold only names and values, in the order
// they were added.
TBytes Watches() {
  TLogLiveWatchesProtocol p;
  p.Watches = {{"Form1.Caption", "Main", TWatchAlign::Left}, {"Count", "42", TWatchAlign::Right}};
  return Encode(p);
}

// One class with two instances and a caption for each, so that both the per-class fields and the
// total have a value to compare.
TBytes MemoryUsage() {
  TLogMemoryUsageProtocol p;
  p.Entries.push_back({"TButton", 0xBEEF, 2, {{"OK"}, {"Cancel"}}});
  p.AllocatedBytes = 123456;
  return Encode(p);
}

// Byte i holds the low eight bits of i, so the pattern starts again at 0 after every 256 bytes and
// each dump line has known contents.
TBytes Counting(size_t n) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

struct TCase {
  const char* Name;
  int32_t Format;
  // A function rather than the bytes, so the large inputs are built only when their case runs and
  // are gone before the next one.
  std::function<TBytes()> Data;
  TKind Kind;
  // Left empty where the kind and the checks common to all cases are enough.
  std::function<void(const TDetails&)> Check;
};

}  // namespace

TEST(RecordDetails, DecodesEachFormatAndShowsBadDataAsErrorWithItsHex) {
  const TCase cases[] = {
      {"string list", LOG_FORMAT_TSTRINGS, [] { return Bytes("one,\"two, three\",four"); }, TKind::Lines,
       [](const TDetails& d) { EXPECT_EQ(d.Lines, (std::vector<std::string>{"one", "two, three", "four"})); }},
      {"string list with invalid UTF-8", LOG_FORMAT_TSTRINGS, [] { return Bytes("a\xff,b\xc3"); }, TKind::Lines,
       [](const TDetails& d) {
         // A failing ASSERT returns from this lambda alone. It guards the indexing below, while
         // the table goes on with its next case.
         ASSERT_EQ(d.Lines.size(), 2u);
         // The lone 0xFF is replaced by U+FFFD, whose UTF-8 form is EF BF BD. The rest of the item
         // stays.
         EXPECT_EQ(d.Lines[0], "a\xEF\xBF\xBD");
         EXPECT_TRUE(rtl::IsValidUtf8(d.Lines[1]));
       }},
      {"string list past the limit", LOG_FORMAT_TSTRINGS,
       [] { return Bytes(std::string(vrid::MaxListBytes - 2, 'a') + ",bcdefghijkl"); }, TKind::Lines,
       [](const TDetails& d) {
         // The run of a's is two bytes short of the limit, so the comma and "b" fill it exactly.
         // The ten bytes "cdefghijkl" are left over: the second item is cut to "b" and Omitted is
         // 10.
         ASSERT_EQ(d.Lines.size(), 2u);
         EXPECT_EQ(d.Lines[1], "b");
         EXPECT_EQ(d.Omitted, 10u);
         EXPECT_NE(vrid::DataText(d).find("10 more bytes not read"), std::string::npos);
       }},
      {"object nested", LOG_FORMAT_OBJECT, [] { return Zipped(R"({"a":{"b":[1,2]},"c":"x"})"); }, TKind::Tree,
       [](const TDetails& d) {
         ASSERT_TRUE(d.Tree);
         ASSERT_EQ(d.Tree->Children.size(), 2u);
         const vrid::TTreeNode& a = d.Tree->Children[0];  // members keep their order
         EXPECT_EQ(a.Name, "a");
         ASSERT_EQ(a.Children.size(), 1u);
         EXPECT_EQ(a.Children[0].Type, vrid::TTreeNode::TType::Array);
         EXPECT_EQ(a.Children[0].Children[1].Value, "2");
         EXPECT_EQ(vrid::TreeValueSummary(a.Children[0]), "[2]");
         EXPECT_NE(vrid::DataText(d).find("\"c\": \"x\""), std::string::npos);
       }},
      {"object with repeated names, escapes and number text", LOG_FORMAT_OBJECT,
       [] { return Zipped(R"({"k":1,"k":"a\"b","f":1.50,"t":true,"n":null,"e":{},"l":[]})"); }, TKind::Tree,
       [](const TDetails& d) {
         // Both members named "k" count. A map keyed by name would leave six.
         ASSERT_EQ(d.Tree->Children.size(), 7u);
         // The node holds the text with its escape resolved. DataText has to escape the quote
         // again, as the parts below expect.
         EXPECT_EQ(d.Tree->Children[1].Value, "a\"b");
         const std::string text = vrid::DataText(d);
         // 1.50 must come back with its last zero, which a trip through a double would lose. Empty
         // objects and arrays stay on one line.
         for (const char* part : {"\"k\": 1,", "\"k\": \"a\\\"b\"", "\"f\": 1.50", "\"t\": true", "\"n\": null",
                                  "\"e\": {}", "\"l\": []"})
           EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
       }},
      {"object nested 256 levels", LOG_FORMAT_OBJECT, [] { return Zipped(Nested(vrid::MaxTreeDepth)); }, TKind::Tree,
       nullptr},
      {"object nested too deep", LOG_FORMAT_OBJECT, [] { return Zipped(Nested(vrid::MaxTreeDepth + 1)); },
       TKind::Error,
       [](const TDetails& d) {
         // MaxTreeDepth levels still give a tree in the case before, and one more gives this
         // error, so the two together pin the exact limit. The message must name it.
         EXPECT_NE(d.Text.find("256"), std::string::npos) << d.Text;
         EXPECT_FALSE(d.Lines.empty());  // the bytes as they came
       }},
      {"object 100,000 levels deep", LOG_FORMAT_OBJECT, [] { return Zipped(Nested(100000)); }, TKind::Error, nullptr},
      {"object not JSON", LOG_FORMAT_OBJECT, [] { return Zipped("plain {text"); }, TKind::Text,
       [](const TDetails& d) { EXPECT_EQ(d.Text, "plain {text"); }},
      {"object bad zlib", LOG_FORMAT_OBJECT, [] { return Bytes("not zlib"); }, TKind::Error,
       [](const TDetails& d) {
         ASSERT_EQ(d.Lines.size(), 1u);
         // 33 characters cover the offset (8), the gap (2) and eight hex bytes with the spaces
         // between them (23). The padding and the text column after them are not compared.
         EXPECT_EQ(d.Lines[0].substr(0, 33), "00000000  6E 6F 74 20 7A 6C 69 62");
       }},
      {"object inflating past the limit", LOG_FORMAT_OBJECT,
       [] { return Zipped(std::string(MAX_INFLATED_SIZE + 1, ' ')); }, TKind::Error, nullptr},
      {"object empty", LOG_FORMAT_OBJECT, [] { return TBytes(); }, TKind::None, nullptr},
      {"memory bytes", LOG_FORMAT_MEMORY, [] { return Counting(0x43); }, TKind::Hex,
       [](const TDetails& d) {
         // 0x43 is 67 bytes: four full lines of 16 and a fifth with the last three.
         ASSERT_EQ(d.Lines.size(), 5u);
         EXPECT_EQ(d.Lines[0], "00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  ................");
         // A full line's hex takes 16 * 3 - 1 = 47 columns and three bytes take 8. The missing 39
         // are padded, then come the usual two spaces, so the text column lines up with the lines
         // above.
         EXPECT_EQ(d.Lines[4], "00000040  40 41 42" + std::string(47 - 8 + 2, ' ') + "@AB");
         EXPECT_EQ(d.Omitted, 0u);
       }},
      {"memory bytes past 1 MB", LOG_FORMAT_MEMORY, [] { return Counting(vrid::MaxHexBytes + 100); }, TKind::Hex,
       [](const TDetails& d) {
         // Only the first MaxHexBytes are laid out, 16 to a line. The other 100 bytes are counted
         // in Omitted and mentioned in the text.
         EXPECT_EQ(d.Lines.size(), vrid::MaxHexBytes / 16);
         EXPECT_EQ(d.Omitted, 100u);
         EXPECT_NE(vrid::DataText(d).find("100 more bytes not shown"), std::string::npos);
       }},
      {"information", LOG_FORMAT_REQINIT,
       [] { return Bytes("!n=BOX (me)\r\ncpu=BOX\r\nuser=me\r\nexe=/opt/a=b\r\n\r\nno value\nlast=1"); },
       TKind::Facts,
       [](const TDetails& d) {
         // The name ends at the first '=', so the path keeps its own. Empty lines give no fact, a
         // line without '=' becomes a name with an empty value, and both CRLF and a bare LF end a
         // line.
         EXPECT_EQ(d.Pairs, (vrid::TFacts{{"!n", "BOX (me)"},
                                          {"cpu", "BOX"},
                                          {"user", "me"},
                                          {"exe", "/opt/a=b"},
                                          {"no value", ""},
                                          {"last", "1"}}));
       }},
      {"watches", LOG_FORMAT_LIVE_WATCHES, Watches, TKind::Watches,
       [](const TDetails& d) { EXPECT_EQ(d.Pairs, (vrid::TFacts{{"Form1.Caption", "Main"}, {"Count", "42"}})); }},
      {"watches truncated", LOG_FORMAT_LIVE_WATCHES,
       [] {
         TBytes b = Watches();
         // Cuts a valid encoding short. The result must be an error with the hex, not the watches
         // that could still be read.
         b.resize(b.size() - 3);
         return b;
       },
       TKind::Error, [](const TDetails& d) { EXPECT_FALSE(d.Lines.empty()); }},
      {"memory usage", LOG_FORMAT_MEMORY_USAGE, MemoryUsage, TKind::MemoryUsage,
       [](const TDetails& d) {
         EXPECT_EQ(d.AllocatedBytes, 123456);
         ASSERT_EQ(d.Classes.size(), 1u);
         EXPECT_EQ(d.Classes[0].ClassName, "TButton");
         // The handle and the count come back as numbers, and the captions in the order they were
         // encoded.
         EXPECT_EQ(d.Classes[0].ClassHandle, 0xBEEFu);
         EXPECT_EQ(d.Classes[0].InstanceCount, 2);
         EXPECT_EQ(d.Classes[0].Captions, (std::vector<std::string>{"OK", "Cancel"}));
         EXPECT_NE(vrid::DataText(d).find("allocated 123456 bytes"), std::string::npos);
       }},
      {"memory usage garbage", LOG_FORMAT_MEMORY_USAGE, [] { return Bytes("\xff\xff\xff\xff\xff"); }, TKind::Error,
       nullptr},
      {"command reply", LOG_FORMAT_QE5, [] { return Zipped("All Good"); }, TKind::Text,
       [](const TDetails& d) { EXPECT_EQ(d.Text, "All Good"); }},
      {"command reply bad zlib", LOG_FORMAT_QE5, [] { return Bytes("All Good"); }, TKind::Error, nullptr},
      {"alive", LOG_FORMAT_ALIVE, [] { return Bytes("AllGood"); }, TKind::Text,
       [](const TDetails& d) { EXPECT_EQ(d.Text, "AllGood"); }},
      {"unknown format", 99, [] { return Bytes("xyz"); }, TKind::Hex,
       [](const TDetails& d) { ASSERT_EQ(d.Lines.size(), 1u); }},
      {"plain record without data", LOG_FORMAT_NONE, [] { return TBytes(); }, TKind::None, nullptr},
  };
  for (const TCase& c : cases) {
    // Puts the case's name into each failure message below, including those raised inside Check.
    SCOPED_TRACE(c.Name);
    std::printf("  case: %s\n", c.Name);
    TLogMessageProtocol r;
    r.DataFormat = c.Format;
    r.Data = c.Data();
    const TDetails d = vrid::DecodeDetails(r);
    // EXPECT, not ASSERT: a wrong kind is reported and the remaining cases still run.
    EXPECT_EQ(d.Kind, c.Kind);
    EXPECT_EQ(d.Format, c.Format);
    // The size of the data as received, so for zipped formats it is the compressed size, and for
    // cut lists and dumps it includes what was omitted.
    EXPECT_EQ(d.DataSize, r.Data.size());
    // Calling an empty std::function would throw.
    if (c.Check) c.Check(d);
    const std::string text = vrid::DetailsText(d);
    // Holds for error and hex cases too, whatever bytes the record carried.
    EXPECT_TRUE(rtl::IsValidUtf8(text));
    if (d.Kind == TKind::Error) {
      EXPECT_NE(text.find("cannot decode: "), std::string::npos);
    }
  }
}

TEST(RecordDetails, TextOfARecordHasItsHeaderAndData) {
  TLogMessageProtocol r;
  r.MessageText = "line one\nline two";
  r.Level = 2;
  r.AppName = "app";
  r.LogClass = "TMain";
  r.ProcessId = 77;
  r.ThreadId = 78;
  r.DataFormat = LOG_FORMAT_TSTRINGS;
  r.Data = Bytes("a,b");
  // Host and service are passed in beside the record. This overload puts the header in front of
  // the decoded data.
  const std::string text = vrid::DetailsText(r, "svc", "BOX", vrid::DecodeDetails(r));
  // Level 2 reads as "Warning" and the list prints one item per line. Each part is looked for on
  // its own, so a failure names the missing one; their order is not checked.
  for (const char* part : {"Level: Warning", "Program: app", "Host: BOX", "Service: svc", "Class: TMain",
                           "Process: 77  Thread: 78", "Text: line one\nline two", "string list", "a\nb\n"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
}

TEST(RecordDetails, HostComesFromTheDeviceLineElseTheCpuFact) {
  // The host ends at the first " (". Cutting at the last one would give "BOX (A". The cpu fact is
  // ignored while a device line exists.
  EXPECT_EQ(vrid::HostFromFacts(vrid::InfoFacts("!n=BOX (A (B))\r\ncpu=OTHER\r\n")), "BOX");
  EXPECT_EQ(vrid::HostFromFacts(vrid::InfoFacts("!n=BOX\r\n")), "BOX");
  // With no device line the cpu fact is used, and with neither the host is empty.
  EXPECT_EQ(vrid::HostFromFacts(vrid::InfoFacts("user=me\r\ncpu=OTHER")), "OTHER");
  EXPECT_EQ(vrid::HostFromFacts(vrid::InfoFacts("user=me")), "");
  EXPECT_TRUE(vrid::InfoFacts("").empty());
  EXPECT_TRUE(vrid::InfoFacts("\r\n\r\n\n").empty());
}
