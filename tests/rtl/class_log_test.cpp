// The platform layer's logging edge without a logger: this suite links the platform layer
// alone, so every object's class logger is the silent one and a reported fault still
// reaches standard error.
#include <gtest/gtest.h>

#include "korvane/rtl/class_log.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/variant.h"

namespace {

TEST(ClassLog, WithoutALoggerEveryClassLogsNowhere) {
  ASSERT_FALSE(rtl::LogHooksInstalled());
  rtl::TStringList list;
  rtl::TClassLog& log = list.vrid();
  EXPECT_FALSE(log.Enabled());
  EXPECT_EQ(&log, &rtl::ProcessLog());
  // Dropped without effect, whatever the form.
  log.Send(rtl::Variant("text"));
  log.error("context", rtl::Variant(1), rtl::xError);
  log.Send("lines", &list);
  rtl::SetClassLogging("TStringList", true);
  EXPECT_FALSE(list.vrid().Enabled());
}

TEST(ClassLog, WithoutALoggerAReportedFaultGoesToStandardError) {
  testing::internal::CaptureStderr();
  rtl::ReportError("XJSONReader.ChopName", "path too short");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "XJSONReader.ChopName = path too short\n");
}

}  // namespace
