/*
 * Passes a caught fault to the process-wide logger, and falls back to standard error when this
 * thread is already reporting or the logger throws. A thread-local flag, held by a scope object,
 * marks the nested case.
 */
#include "error_report.h"

#include <cstdio>
#include <exception>

#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"

namespace applog {
namespace {

void ReportToStandardError(const std::string& context, const std::string& message) {
  std::fprintf(stderr, "%s = %s\n", context.c_str(), message.c_str());
}

// Set while this thread hands a report to the logger.
thread_local bool tReporting = false;

class TReportingScope {
 public:
  TReportingScope() { tReporting = true; }
  ~TReportingScope() { tReporting = false; }
  TReportingScope(const TReportingScope&) = delete;
  TReportingScope& operator=(const TReportingScope&) = delete;
};

}  // namespace

void ReportError(const std::string& context, const std::string& message) {
  if (tReporting) {
    ReportToStandardError(context, message);
    return;
  }
  // Stands outside the try, so the flag is still set while the catch blocks run.
  TReportingScope scope;
  try {
    vrid().error(context, rtl::Variant(message), xError);
  } catch (const std::exception& e) {
    ReportToStandardError(context, message);
    ReportToStandardError("ReportError", e.what());
  } catch (...) {
    ReportToStandardError(context, message);
  }
}

}  // namespace applog
