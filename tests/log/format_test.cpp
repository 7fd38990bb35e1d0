// The format calls: what a held-back call evaluates (nothing), what a sent one hands over
// (the formatted text at its wire level), the scope's record pair, and the class's switch
// and level set through the listing API.
#include <gtest/gtest.h>

#include <string>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/format.h"
#include "korvane/log/log_config.h"
#include "korvane/log/log_registry.h"
#include "sent_capture.h"

namespace {

using cloudlog::CloudLog;
using cloudlog::TLogLevel;

// Each test gets a class of its own so settings do not leak between them.
class FormatCalls : public ::testing::Test {
 protected:
  // The class name is built from the running test's name, for example
  // TFormat_LongTextsAndReuseOfTheBuffer. Starting enabled at debug level means a test has to
  // raise a barrier itself to see a call held back.
  void SetUp() override {
    name = std::string("TFormat_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    applog::SetClassSetting(name, true, applog::fmtlog::kDebug);
  }
  // This runs before the fixture's members are destroyed, so the capture's destructor has the last
  // word and leaves the filter at Warning.
  void TearDown() override { CloudLog::SetLogLevel(TLogLevel::Info); }
  applog::tLogTest& log() { return applog::vridCFG(name); }
  // Returning the base type lets the tests pass the macros both kinds of reference, this one and
  // the full logger from log().
  rtl::TClassLog& asClassLog() { return log(); }  // what obj.vrid() returns

  // Built with the fixture, thus before SetUp: the modules are started and the filter is at Info
  // by the time the class setting is made.
  testlog::TSentCapture capture;
  std::string name;
};

// Counts how often a macro argument is really evaluated; the returned number only serves as
// something to format.
int Touch(int& evaluations) {
  ++evaluations;
  return evaluations;
}

// Each row raises one barrier and leaves the other two open, so each barrier is shown to hold
// calls back by itself. KORVANE_ERROR is not among the calls because the rows with an error
// threshold would let it through.
TEST_F(FormatCalls, HeldBackCallsEvaluateNoArgument) {
  struct Case {
    const char* what;
    bool on;
    int32_t classLevel;
    TLogLevel filter;
  };
  const Case cases[] = {
      {"class switched off", false, applog::fmtlog::kDebug, TLogLevel::Info},
      {"class level above the call", true, applog::fmtlog::kError, TLogLevel::Info},
      {"filter above the call", true, applog::fmtlog::kDebug, TLogLevel::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    applog::SetClassSetting(name, c.on, c.classLevel);
    CloudLog::SetLogLevel(c.filter);
    capture.Clear();
    int evaluations = 0;
    // The class's count is not reset between rows, so it is compared with its value at the start
    // of the row.
    int64_t before = log().msgcount();
    KORVANE_DEBUG(asClassLog(), "{} {} {}", Touch(evaluations), Touch(evaluations), Touch(evaluations));
    KORVANE_INFO(log(), "{}", Touch(evaluations));
    KORVANE_WARN(log(), "{}", Touch(evaluations));
    { KORVANE_SCOPE(log(), std::to_string(Touch(evaluations))); }
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(log().msgcount(), before);
    // The empty prefix matches every line. The message after it is evaluated only on failure, when
    // there is a first line to show.
    EXPECT_TRUE(capture.Matching("").empty()) << capture.Lines().front();
  }
}

TEST_F(FormatCalls, SentCallsCarryTheFormattedTextAtTheirWireLevel) {
  struct Case {
    int32_t wire;
    const char* level;  // as the sent notification names it
  };
  const Case cases[] = {{applog::fmtlog::kDebug, "Info"},
                        {applog::fmtlog::kInfo, ""},
                        {applog::fmtlog::kWarn, "Warning"},
                        {applog::fmtlog::kError, "Error"}};
  for (const Case& c : cases) {
    capture.Clear();
    // Adding the wire level gives each case its own text, so a record from another case could not
    // match.
    int rpm = 3000 + c.wire;
    double bar = 2.25;
    switch (c.wire) {
      case applog::fmtlog::kDebug: KORVANE_DEBUG(asClassLog(), "rpm {} at {:.1f} bar", rpm, bar); break;
      case applog::fmtlog::kInfo: KORVANE_INFO(asClassLog(), "rpm {} at {:.1f} bar", rpm, bar); break;
      case applog::fmtlog::kWarn: KORVANE_WARN(log(), "rpm {} at {:.1f} bar", rpm, bar); break;
      default: KORVANE_ERROR(log(), "rpm {} at {:.1f} bar", rpm, bar); break;
    }
    auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u) << "wire level " << c.wire;
    // 2.25 is exact in binary and lies halfway between 2.2 and 2.3; formatting to one decimal
    // rounds to the even digit, giving 2.2.
    EXPECT_EQ(records[0].msg, "rpm " + std::to_string(rpm) + " at 2.2 bar");
    EXPECT_EQ(records[0].level, c.level) << "wire level " << c.wire;
  }
  // Clear empties the capture but not the logger's count, so the four cases add up.
  EXPECT_EQ(log().msgcount(), 4);
}

TEST_F(FormatCalls, TheProcessLoggerTakesThemToo) {
  KORVANE_ERROR(applog::vrid(), "{} of {}", 1, "two");
  EXPECT_EQ(capture.Matching("1 of two").size(), 1u);
}

// The short text follows a very long one to show that nothing of the 100001 characters before it
// is left in the second line.
TEST_F(FormatCalls, LongTextsAndReuseOfTheBuffer) {
  std::string big(100000, 'x');
  KORVANE_INFO(log(), "{}!", big);
  KORVANE_INFO(log(), "short {}", 1);
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], big + "!");
  EXPECT_EQ(lines[1], "short 1");
}

TEST_F(FormatCalls, AScopeSendsEnterAndExitWithTheElapsedTime) {
  { KORVANE_SCOPE(log(), "pump start"); }
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].msg, "pump start");
  EXPECT_EQ(records[0].level, "4");
  // The elapsed time differs from run to run, so only the text before it and the closing " ms)"
  // are compared.
  EXPECT_EQ(records[1].msg.rfind("pump start (", 0), 0u) << records[1].msg;
  EXPECT_EQ(records[1].msg.substr(records[1].msg.size() - 4), " ms)") << records[1].msg;
  EXPECT_EQ(records[1].level, "5");

  // Held back like KORVANE_DEBUG.
  capture.Clear();
  applog::SetClassSetting(name, true, applog::fmtlog::kInfo);
  { KORVANE_SCOPE(log(), "quiet"); }
  EXPECT_TRUE(capture.Records().empty());
}

TEST_F(FormatCalls, ClassLevelHoldsForTheOlderCallsAndIsListed) {
  applog::SetClassSetting(name, true, applog::fmtlog::kWarn);
  log().Send("below", 1, rtl::xNormal);    // FYI: held back by the class level, still counted
  log().Send("above", 2, rtl::xWarn);      // Warning: sent
  KORVANE_INFO(log(), "format below");
  KORVANE_WARN(log(), "format above");
  // Send joins title and value as "above = 2", while the format call sends its text alone.
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"above = 2", "format above"}));

  // The listing may hold other classes too. Without this flag a missing entry would go unnoticed,
  // as the checks inside the loop would not run.
  bool listed = false;
  for (const applog::TClassSetting& s : applog::ClassSettings())
    if (s.Class == name) {
      listed = true;
      EXPECT_TRUE(s.Enabled);
      EXPECT_EQ(s.WireLevel, applog::fmtlog::kWarn);
    }
  EXPECT_TRUE(listed);

  // The level is back at debug, so only the switch can be what stops the two error calls.
  applog::SetClassSetting(name, false, applog::fmtlog::kDebug);
  EXPECT_FALSE(log().Enabled());
  capture.Clear();
  KORVANE_ERROR(log(), "off");
  log().Send("off", 1, rtl::xError);
  EXPECT_TRUE(capture.Records().empty());
}

// "warning" is read as another spelling of level 2 but written back as "warn". For refused names
// such as "fyi" only the result is checked, and the last two columns are not used.
TEST(LevelNames, ReadWithoutRegardToCaseAndWrittenByTheCallsNames) {
  struct Case {
    const char* text;
    bool ok;
    int32_t wire;
    const char* written;
  };
  const Case cases[] = {{"debug", true, 0, "debug"}, {"INFO", true, 1, "info"}, {"Warn", true, 2, "warn"},
                        {"warning", true, 2, "warn"}, {"error", true, 3, "error"}, {"fyi", false, 0, ""},
                        {"", false, 0, ""}};
  for (const Case& c : cases) {
    // Starts at a value that is no level in the table, so a call that reports success without
    // setting it fails the comparison.
    int32_t wire = -1;
    EXPECT_EQ(applog::WireLevelOfName(c.text, wire), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(wire, c.wire) << c.text;
    EXPECT_EQ(applog::LevelName(wire), c.written) << c.text;
  }
}

}  // namespace
