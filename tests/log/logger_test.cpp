// The logger facade: send paths with their wire levels, filters and counting; the
// information string; viewer commands; timers; unhandled exceptions; handler copying.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "cloudlog/broker_peer.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/startup/module_startup.h"
#include "korvane/log/watch.h"
#include "korvane/rtl/format_settings.h"
#include "korvane/rtl/strings.h"

namespace {

using cloudlog::CloudLog;
using cloudlog::TLogLevel;

// One record as the sent handler received it. The bytes of the payload are kept as a string so
// that they can be compared with plain text.
struct Sent {
  std::string msg, level, service;
  int32_t format;
  std::string data;
};

// Brings the modules up once, points the cloud logger at a local Router and captures every
// record handed over through the logger's sent notification.
class LoggerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    applog::StartModules();
    peer = new cloudlog::testing::TBrokerPeer;
  }
  // The filter goes back to Warning before each test because many tests lower it to Info. The
  // handler holds this fixture's address while the logger outlives the fixture, so TearDown has to
  // take it off again.
  void SetUp() override {
    CloudLog::SetBroker(peer->endpoint);
    CloudLog::SetLogLevel(TLogLevel::Warning);
    sent.clear();
    logger().SetOnLogSent([this](const std::string& m, const std::string& l, const std::string& s, int32_t f,
                                 const cloudlog::TBytes& d) {
      sent.push_back({m, l, s, f, std::string(d.begin(), d.end())});
    });
  }
  void TearDown() override { logger().SetOnLogSent(nullptr); }
  // The registry returns the same logger for the name each time, so its message count grows from
  // test to test. Tests therefore note the count first and compare differences.
  static applog::tLogTest& logger() { return applog::vridCFG("LoggerTestClass"); }

  static cloudlog::testing::TBrokerPeer* peer;
  std::vector<Sent> sent;
};
cloudlog::testing::TBrokerPeer* LoggerTest::peer = nullptr;

TEST_F(LoggerTest, SendPathsMapLevelsFilterAndCount) {
  applog::tLogTest& log = logger();
  int64_t before = log.msgcount();
  log.Send("x", applog::xNormal);  // FYI is below the start filter Warning: counted only
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(log.msgcount(), before + 1);

  log.Send("a", 5, applog::xWarn);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].msg, "a = 5");
  EXPECT_EQ(sent[0].level, "Warning");

  CloudLog::SetLogLevel(TLogLevel::Info);
  sent.clear();
  log.Send("x", applog::xNormal);
  log.error("e", applog::xNormal);  // the caller's level passes through: FYI, counted twice
  log.info("i");
  log.vs("v");
  struct Expect {
    const char* msg;
    const char* level;
  };
  // A line sent with xNormal carries an empty level text; of these four, just info() puts a name
  // there.
  const std::vector<Expect> want = {{"x", ""}, {"e", ""}, {"i", "Info"}, {"v", ""}};
  ASSERT_EQ(sent.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(sent[i].msg, want[i].msg);
    EXPECT_EQ(sent[i].level, want[i].level) << want[i].msg;
    EXPECT_EQ(sent[i].format, 0);
  }
  // Eight in all: two for the lines sent under the Warning filter, one for the second "x", two for
  // "e", and three for "i" and "v" together.
  EXPECT_EQ(log.msgcount(), before + 2 + 1 + 2 + 2 + 1);

  int32_t global = applog::VridGlobalMsgCount;
  // A null value is written as #NULL after the label. Send counts the line once even at error
  // level, unlike error(), which counts it twice.
  log.Send("label", rtl::Variant::Null(), applog::xError);
  EXPECT_EQ(sent.back().msg, "label = #NULL");
  EXPECT_EQ(sent.back().level, "Error");
  EXPECT_EQ(applog::VridGlobalMsgCount - global, 1);
}

// The message holds the label and the number of lines, while the lines themselves travel as
// comma-separated data with format 1 instead of 0. A null list sends no record, so one record is
// left after the last two calls.
TEST_F(LoggerTest, StringListSendNeedsTheInfoFilter) {
  applog::tLogTest& log = logger();
  rtl::TStringList lines;
  lines.Add("a");
  lines.Add("b");
  int64_t before = log.msgcount();
  log.Send("lines", &lines);  // filter Warning: nothing sent, still counted
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(log.msgcount(), before + 1);
  CloudLog::SetLogLevel(TLogLevel::Info);
  log.Send("lines", &lines);
  log.Send("none", static_cast<const rtl::TStrings*>(nullptr));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].msg, "lines (2)");
  EXPECT_EQ(sent[0].level, "Info");
  EXPECT_EQ(sent[0].format, 1);
  EXPECT_EQ(sent[0].data, "a,b");
}

// "blue" becomes Warning, "red" becomes Error, and other colours become Info. "Red" with a capital
// matches neither name and so ends up as Info.
TEST_F(LoggerTest, LogPicksTheLevelByColourAndDoesNotCount) {
  CloudLog::SetLogLevel(TLogLevel::Info);
  applog::tLogTest& log = logger();
  int64_t before = log.msgcount();
  log.Log("t", 1, "blue", nullptr);
  log.Log("t", 2, "Red", nullptr);  // exact comparison: not red
  log.Log("t", 3, "red", nullptr);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].msg, "t = 1");
  EXPECT_EQ(sent[0].level, "Warning");
  EXPECT_EQ(sent[1].level, "Info");
  EXPECT_EQ(sent[2].level, "Error");
  EXPECT_EQ(log.msgcount(), before);
}

TEST_F(LoggerTest, UnhandledExceptionsCommandsAndTimers) {
  CloudLog::SetLogLevel(TLogLevel::Info);
  applog::tLogTest& log = logger();
  std::runtime_error boom("boom");
  // Without a sender the message ends after the exception's text; with one, its class name follows
  // in brackets.
  log.EH(nullptr, boom);
  rtl::TStringList sender;
  log.EH(&sender, boom);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].msg, "UNHANDLED EXCEPTION boom");
  EXPECT_EQ(sent[1].msg, "UNHANDLED EXCEPTION boom(TStringList)");

  sent.clear();
  std::string reply = "All Good";
  log.qe5CmdIn(nullptr, "quit", reply);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].msg, "CommandIn quit");
  // Fixing the text first makes the answer to INIT predictable: building it would send timer lines
  // of its own. INIT then adds two records, the command and this text, to the one already there.
  log.SetInfoStr("fixed info");
  log.qe5CmdIn(nullptr, "INIT", reply);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].msg, "CommandIn INIT");
  EXPECT_EQ(sent[2].msg, "fixed info");
  EXPECT_EQ(reply, "All Good");
  EXPECT_EQ(cloudlog::LoggerInfoStr(), "fixed info");
  log.SetInfoStr("");

  for (char sep : {'.', ','}) {
    rtl::FormatSettings().DecimalSeparator = sep;
    sent.clear();
    log.StartTimer("t");
    log.EndTimer("other");  // the name does not select a timer
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].msg, "Timer Started [t]");
    // Whole units with two decimals in the process's separator; no timing is asserted.
    std::string two = std::string("\\") + sep + "00";
    // The separator is escaped in the pattern, because a bare "." would match any character and
    // let a wrong separator through.
    EXPECT_THAT(sent[1].msg, ::testing::MatchesRegex("TIMER ENDED \\[other\\] ms: [0-9]+" + two +
                                                     " s: [0-9]+" + two + " m: [0-9]+" + two));
  }
  rtl::FormatSettings().DecimalSeparator = '.';
}

// Building the text runs a timer named GetInfoIf, so each build leaves a start line and an end
// line: two records after the first read, four after the second. Once a fixed text is stored the
// number stays at four, which shows that nothing was built.
TEST_F(LoggerTest, InfoStringIsBuiltOnEveryReadUnlessFixed) {
  CloudLog::SetLogLevel(TLogLevel::Info);
  applog::tLogTest& log = logger();
  std::string info = log.InfoStr();
  EXPECT_EQ(info.rfind("!n=", 0), 0u);
  EXPECT_NE(info.find("\r\ncpu="), std::string::npos);
  EXPECT_NE(info.find("\r\nuser="), std::string::npos);
  EXPECT_NE(info.find("\r\nexe=/"), std::string::npos);
  ASSERT_EQ(sent.size(), 2u);  // the two timer lines
  EXPECT_EQ(sent[0].msg, "Timer Started [GetInfoIf]");
  EXPECT_EQ(sent[1].msg.rfind("TIMER ENDED [GetInfoIf]", 0), 0u);
  log.InfoStr();
  EXPECT_EQ(sent.size(), 4u);
  log.SetInfoStr("stored");
  EXPECT_EQ(log.InfoStr(), "stored");
  EXPECT_EQ(sent.size(), 4u);
  log.SetInfoStr("");
}

TEST_F(LoggerTest, AFailingSentHandlerReportsOncePerCall) {
  CloudLog::SetLogLevel(TLogLevel::Info);
  applog::tLogTest& log = logger();
  int calls = 0;
  log.SetOnLogSentSimples([&](const std::string&, const std::string&) {
    ++calls;
    throw std::runtime_error("handler down");
  });
  // Failures of the handler are reported through the logger named "tLogTest", not the one that was
  // sending, so that is the count to watch. Send itself must return normally although the handler
  // throws; otherwise the second line would never be sent.
  int64_t reports = applog::vridCFG("tLogTest").msgcount();
  log.Send("one", applog::xNormal);
  log.Send("two", applog::xNormal);
  EXPECT_EQ(calls, 2);
  // Each failure is one "gsent" error line, counted twice by error().
  EXPECT_EQ(applog::vridCFG("tLogTest").msgcount() - reports, 4);
  log.SetOnLogSentSimples(nullptr);
}

TEST_F(LoggerTest, ClassSwitchFollowsTheConfigurationEntry) {
  CloudLog::SetLogLevel(TLogLevel::Info);
  applog::tLogTest& log = logger();
  ASSERT_NE(log.MyCFG(), nullptr);
  EXPECT_TRUE(log.MyCFG()->AutoCreated());
  // The logger's own switch has no effect while it has a configuration entry, so "still" goes out.
  // Switching the entry itself off stops both sending and counting.
  log.SetEnabled(false);  // the entry decides
  log.Send("still", applog::xNormal);
  EXPECT_EQ(sent.size(), 1u);
  log.MyCFG()->SetEnable(false);
  int64_t before = log.msgcount();
  log.Send("off", applog::xNormal);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(log.msgcount(), before);  // nothing at all while off
  // The entry stays with the shared logger after this test, so it must be switched on again for
  // the tests that follow.
  log.MyCFG()->SetEnable(true);

  rtl::TStringList sl;
  EXPECT_FALSE(log.isMine(&sl));
  // This makes a second logger whose name differs from the list's own only in case. It recognises
  // the list as its class, yet the two remain separate objects in the registry.
  applog::tLogTest& own = applog::vridCFG("tstringlist");
  EXPECT_TRUE(own.isMine(&sl));  // isMine ignores case
  EXPECT_NE(&own, &sl.vrid());   // registry keys do not
  EXPECT_EQ(&sl.vrid(), &applog::vridCFG("TStringList"));
}

// The other logger exists before the handler is set, so the copy has to reach loggers already
// made. The handler refers to the local vector and is therefore removed before the test ends.
TEST_F(LoggerTest, HandlersSetOnTheProcessLoggerAreCopied) {
  applog::tLogTest& other = logger();
  std::vector<std::string> seen;
  applog::vrid().SetOnAppLog([&](const rtl::Variant& v, const std::string& level) {
    seen.push_back(rtl::VarToStr(v) + "/" + level);
  });
  EXPECT_TRUE(static_cast<bool>(other.onAppLog()));
  other.AppLog("x", applog::xWarn);  // always goes to the process logger's handler
  other.SetEnabled(false);
  other.AppLog("y", applog::xNormal);  // the switch is not read
  EXPECT_EQ(seen, (std::vector<std::string>{"x/Warning", "y/"}));
  applog::vrid().SetOnAppLog(nullptr);
}

// The second "x" overwrites the value in place, so the name keeps its first position. Watches are
// recorded although the filter is still at Warning. The whole text is compared, so a watch set on
// this shared logger by another test would show up here.
TEST_F(LoggerTest, WatchLinesAreReplacedByName) {
  applog::tLogTest& log = logger();
  log.W("x", "1");
  log.W("x", "2");
  log.W("b", true);
  log.W("n", 42);
  log.W("d", 1.5);
  EXPECT_EQ(log.watches->Text(), "x=2\r\nb=True\r\nn=42\r\nd=1.5\r\n");
}

}  // namespace
