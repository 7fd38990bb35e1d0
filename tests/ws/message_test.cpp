// The message envelope: constructors, the compact JSON form and reading received text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "korvane/rtl/datetime.h"
#include "korvane/rtl/format_settings.h"
#include "korvane/ws/ws_message.h"

namespace {

using ws::twsMessage;

// The member order ignores case, which puts "data" before "DataString" and "guid" before "Kind",
// with "$type" ahead of them all. A null data pointer is written as an empty string. MsgGuid
// differs for each message, so the expected text takes it from the message itself.
TEST(WsMessage, NewTextWritesEveryMemberInNameOrder) {
  auto m = twsMessage::newText("hello", nullptr);
  EXPECT_EQ(m->Kind, "mktext");
  EXPECT_EQ(m->DataString, "hello");
  EXPECT_EQ(m->fn, "");
  EXPECT_EQ(m->data, nullptr);
  EXPECT_EQ(m->GetJson(), R"({"$type":"twsMessage","data":"","DataString":"hello","fn":"","guid":"","Kind":"mktext",)"
                          R"("MsgGuid":")" + m->MsgGuid + R"(","ReplyGuid":""})");
}

TEST(WsMessage, AttachedObjectIsWrittenAsItsOwnJsonObject) {
  twsMessage inner;
  inner.Kind = "inner";
  // The message keeps the pointer it is given, so inner has to stay alive until GetJson has run.
  auto outer = twsMessage::newText("t", &inner);
  const std::string json = outer->GetJson();
  // The fragment runs on to the outer "DataString", which shows that the outer members resume
  // right after the nested object closes.
  const std::string nested = R"("data":{"$type":"twsMessage","data":"","DataString":"","fn":"","guid":"",)"
                             R"("Kind":"inner","MsgGuid":")" + inner.MsgGuid + R"(","ReplyGuid":""},"DataString":"t")";
  EXPECT_NE(json.find(nested), std::string::npos) << json;
}

TEST(WsMessage, ConstructorsSetKindFnDataAndText) {
  twsMessage attached;
  struct Case {
    std::unique_ptr<twsMessage> m;
    const char* kind;
    const char* fn;
    rtl::TObject* data;
    const char* text;
  };
  // The rows cover each way to build a message: New with the kind alone or with all four values,
  // newText, which sets "mktext" and leaves fn empty, and newFN, which sets "mkfn" and takes fn
  // first.
  Case cases[] = {
      {twsMessage::New("mkinit"), "mkinit", "", nullptr, ""},
      {twsMessage::New("k", "f", &attached, "t"), "k", "f", &attached, "t"},
      {twsMessage::newText("x", &attached), "mktext", "", &attached, "x"},
      {twsMessage::newFN("file.txt", nullptr, "body"), "mkfn", "file.txt", nullptr, "body"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.m->Kind, c.kind);
    EXPECT_EQ(c.m->fn, c.fn);
    EXPECT_EQ(c.m->data, c.data);
    EXPECT_EQ(c.m->DataString, c.text);
    EXPECT_EQ(c.m->guid, "");
    EXPECT_EQ(c.m->ReplyGuid, "");
    EXPECT_FALSE(c.m->MsgGuid.empty());
  }
}

TEST(WsMessage, MsgGuidIsTheCreationTimeWithTheProcessDecimalSeparator) {
  const double before = rtl::Now().value;
  twsMessage m;
  const double after = rtl::Now().value;
  // strtod expects a point in the default C locale, so this half of the test relies on the process
  // separator still being one. The 1e-9 margin below leaves room for rounding on the way through
  // text.
  const double stamped = std::strtod(m.MsgGuid.c_str(), nullptr);
  EXPECT_GE(stamped, before - 1e-9);
  EXPECT_LE(stamped, after + 1e-9);

  // The separator applies when a message is created, so a second message is made inside the scope;
  // the first keeps its text.
  rtl::TDecimalSeparatorScope comma(',', '.');
  twsMessage withComma;
  EXPECT_NE(withComma.MsgGuid.find(','), std::string::npos) << withComma.MsgGuid;
}

// Messages sent and received on other threads must not move the separator under the
// thread that stamps a new message.
TEST(WsMessage, MsgGuidKeepsTheProcessSeparatorWhileOtherThreadsSendAndReceive) {
  rtl::TDecimalSeparatorScope comma(',', '.');  // the program's choice, made before the threads
  constexpr int kStamps = 400;
  std::atomic<bool> done{false};
  // Atomic because three threads may add to it at once; the verdict is left to the main thread
  // after the join.
  std::atomic<int> badRoundTrips{0};
  std::vector<std::thread> others;
  for (int t = 0; t < 3; ++t)
    others.emplace_back([&] {
      while (!done.load()) {
        auto out = twsMessage::newText("x", nullptr);
        twsMessage back(out->GetJson());
        // MsgGuid is compared as text, so a changed separator would count as a bad round trip just
        // like a lost digit.
        if (back.DataString != "x" || back.MsgGuid != out->MsgGuid) ++badRoundTrips;
      }
    });
  // Failures are counted and the last bad stamp kept, so the loop reports once at the end instead
  // of up to 400 times.
  int withoutComma = 0;
  std::string example;
  for (int i = 0; i < kStamps; ++i) {
    twsMessage m;
    if (m.MsgGuid.find(',') == std::string::npos) {
      ++withoutComma;
      example = m.MsgGuid;
    }
  }
  // The workers loop until this is set, so it must come before the joins. The joins must happen
  // before the vector goes away, because destroying a joinable std::thread terminates the process.
  done = true;
  for (auto& th : others) th.join();
  EXPECT_EQ(withoutComma, 0) << example;
  EXPECT_EQ(badRoundTrips.load(), 0);
}

TEST(WsMessage, ReceivedTextFillsTheMembersItNames) {
  twsMessage m(R"({"$type":"twsMessage","Kind":"mkGuid","DataString":"X1"})");
  EXPECT_EQ(m.Kind, "mkGuid");
  EXPECT_EQ(m.DataString, "X1");
  EXPECT_FALSE(m.MsgGuid.empty());  // not in the text: the receiver's own identifier stays

  // Names match in any case, a different "$type" does not stop the load, and the unknown member is
  // skipped together with its nested array.
  twsMessage named(R"({"$type":"other","msgguid":"42.5","REPLYGUID":"7","guid":"g","fn":"f","Unknown":[1,{}]})");
  EXPECT_EQ(named.MsgGuid, "42.5");
  EXPECT_EQ(named.ReplyGuid, "7");
  EXPECT_EQ(named.guid, "g");
  EXPECT_EQ(named.fn, "f");
}

TEST(WsMessage, JsonRoundTripKeepsEscapedAndNonAsciiText) {
  auto out = twsMessage::New("mkfn", "dir\\name \"q\"", nullptr, "line1\r\nline2\t\xC3\xA9 \xF0\x9F\x98\x80");
  out->guid = "A1B2C3";
  out->ReplyGuid = "0.5";
  const std::string json = out->GetJson();
  EXPECT_EQ(json.find('\n'), std::string::npos);
  // The unsigned type matters: where char is signed, a byte such as 0xC3 would be negative and
  // pass the comparison.
  for (unsigned char c : json) EXPECT_LT(c, 0x80) << json;  // plain ASCII with \u escapes

  twsMessage in(json);
  EXPECT_EQ(in.Kind, out->Kind);
  EXPECT_EQ(in.fn, out->fn);
  EXPECT_EQ(in.DataString, out->DataString);
  EXPECT_EQ(in.guid, "A1B2C3");
  EXPECT_EQ(in.MsgGuid, out->MsgGuid);
  EXPECT_EQ(in.ReplyGuid, "0.5");
  EXPECT_EQ(in.data, nullptr);
}

// Text that is not a message never raises: the message keeps its defaults, plus whatever
// was read before the fault.
TEST(WsMessage, TextThatDoesNotLoadKeepsDefaults) {
  struct Case {
    const char* text;
    // Null means the kind is not compared; the row with invalid UTF-8 asks only that construction
    // succeeds and the other defaults hold.
    const char* kind;
  };
  // In the truncated row and the one with a number for DataString, "Kind" comes before the fault
  // and is therefore kept.
  const Case cases[] = {
      {"", ""},
      {"not json at all", ""},
      {"[1,2,3]", ""},
      {"null", ""},
      {R"({"Kind":"mkGuid"})", "mkGuid"},  // no class-type member needed
      {R"({"$type":"twsMessage","Kind":"mkGuid","DataString":)", "mkGuid"},
      {R"({"$type":"twsMessage","Kind":"k","DataString":5})", "k"},
      {"{\"$type\":\"twsMessage\",\"Kind\":\"\xFF\xFE\"}", nullptr},
  };
  for (const Case& c : cases) {
    twsMessage m(c.text);
    if (c.kind) {
      EXPECT_EQ(m.Kind, c.kind) << c.text;
    }
    EXPECT_FALSE(m.MsgGuid.empty()) << c.text;
    EXPECT_EQ(m.data, nullptr) << c.text;
  }
}

// "data" is not owned: an object in received text is not made for it (nobody would
// release it); the members after it still load.
TEST(WsMessage, ReceivedDataObjectIsSkipped) {
  // "Kind" stands after the nested object, so reading "outer" shows that the reader went past the
  // whole object and resumed at the next member.
  twsMessage m(R"({"$type":"twsMessage","data":{"$type":"twsMessage","Kind":"inner"},"Kind":"outer"})");
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.Kind, "outer");
}

}  // namespace
