// Faults caught by the streaming JSON writer and reader reach the process-wide logger at
// error level; a report raised while a report is on its way goes to standard error instead
// of looping back into the logger.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "json/json_stream_writer.h"
#include "log/error_report.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/strings.h"
#include "log/sent_capture.h"

namespace {

bool HasLineWith(const std::vector<testlog::TSentRecord>& records, const std::string& text,
                 const std::string& level) {
  for (const auto& r : records)
    if (r.msg.find(text) != std::string::npos && r.level == level) return true;
  return false;
}

TEST(ErrorReport, ReachesTheProcessWideLoggerAtErrorLevel) {
  testlog::TSentCapture capture;
  applog::ReportError("XJSONReader.ChopName", "path too short");
  EXPECT_TRUE(HasLineWith(capture.Records(), "XJSONReader.ChopName", "Error"));
  EXPECT_TRUE(HasLineWith(capture.Records(), "path too short", "Error"));
}

// The modules below the logger report through the platform layer's edge; once the logger
// is linked and started, that edge is the logger itself.
TEST(ErrorReport, ThePlatformEdgeReachesTheInstalledLogger) {
  testlog::TSentCapture capture;
  ASSERT_TRUE(rtl::LogHooksInstalled());
  rtl::ReportError("XJSONWriter.ChopFullName", "through the edge");
  EXPECT_TRUE(HasLineWith(capture.Records(), "through the edge", "Error"));
  rtl::TStringList list;
  EXPECT_EQ(&list.vrid(), static_cast<rtl::TClassLog*>(&applog::ClassLogger(list)));
}

TEST(ErrorReport, StreamWriterFailureIsLogged) {
  testlog::TSentCapture capture;
  {
    std::ostringstream target;
    target.setstate(std::ios::badbit);
    xjson::XJSONStreamWriter writer(target);
    writer.Write("[1,2,3]");
  }  // the copy to the failed stream happens here
  EXPECT_TRUE(HasLineWith(capture.Records(), "XJSONStreamWriter", "Error"));
}

TEST(ErrorReport, ReportFromInsideTheLoggerGoesToStandardError) {
  applog::StartModules();
  applog::tLogTest& hook = applog::vridCFG("ErrorReportHook");
  std::vector<std::string> sent;
  hook.SetOnLogSent([&sent](const std::string& m, const std::string&, const std::string&, int32_t,
                            const cloudlog::TBytes&) {
    sent.push_back(m);
    applog::ReportError("inner", "raised while sending");  // the logger failing in its own send
  });
  cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Info);
  testing::internal::CaptureStderr();
  applog::ReportError("outer", "first fault");
  const std::string err = testing::internal::GetCapturedStderr();
  hook.SetOnLogSent(nullptr);
  cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Warning);

  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("outer"), std::string::npos);
  EXPECT_NE(err.find("inner = raised while sending"), std::string::npos) << err;
}

}  // namespace
