#pragma once
// The format calls: KORVANE_DEBUG, KORVANE_INFO, KORVANE_WARN and KORVANE_ERROR, each
// (logger, format, args...), and KORVANE_SCOPE(logger, name). `logger` is any class logger
// (obj.vrid(), applog::ClassLogger(obj)) or the process-wide applog::vrid(); the format is
// fmt's, checked at compile time.
//
// Each call first asks the logger's gate (class switch and class level, one atomic read)
// and the cloud logger's filter (another); when either holds the record back nothing of the
// call is evaluated: no argument, no formatting. A record that passes is formatted once,
// into a per-thread buffer that is reused, and handed to the logger with its call site
// (file, line, function), counted like one Send.
//
// Wire levels (what the viewer's level filters see):
//   KORVANE_DEBUG  Info (0)     the lowest wire level: shown only with every level on
//   KORVANE_INFO   FYI (1)      what Send(..., rtl::xNormal) sends
//   KORVANE_WARN   Warning (2)
//   KORVANE_ERROR  Error (3)
//   KORVANE_SCOPE  method enter (4) on entry, method exit (5) with the elapsed milliseconds
//                  on leaving; sent when the logger lets KORVANE_DEBUG through.
//
// Threading: any thread. Failure: a format error (an argument that fmt rejects at run time)
// and what the logger throws reach the caller; a scope's exit record never throws.
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/class_log.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog::fmtlog {

inline constexpr int32_t kDebug = static_cast<int32_t>(cloudlog::TLogLevel::Info);
inline constexpr int32_t kInfo = static_cast<int32_t>(cloudlog::TLogLevel::FYI);
inline constexpr int32_t kWarn = static_cast<int32_t>(cloudlog::TLogLevel::Warning);
inline constexpr int32_t kError = static_cast<int32_t>(cloudlog::TLogLevel::Error);
inline constexpr int32_t kEnterMethod = cloudlog::LOG_LEVEL_ENTER_METHOD;
inline constexpr int32_t kExitMethod = cloudlog::LOG_LEVEL_EXIT_METHOD;

// Whether a record at this wire level would be sent now.
inline bool Admits(const rtl::TClassLog& log, int32_t wireLevel) noexcept {
  return wireLevel >= log.Gate() && wireLevel >= static_cast<int32_t>(cloudlog::CloudLog::LogLevel());
}

// Formats into the thread's buffer and hands the text over (out of line: one copy of the
// formatting code for every call).
void SendVFormat(rtl::TClassLog& log, int32_t wireLevel, const rtl::TCallSite& site, fmt::string_view format,
                 fmt::format_args args);

template <class... A>
void SendFormat(rtl::TClassLog& log, int32_t wireLevel, const rtl::TCallSite& site, fmt::format_string<A...> format,
                A&&... args) {
  SendVFormat(log, wireLevel, site, format, fmt::make_format_args(args...));
}

// KORVANE_SCOPE's record pair. Holds nothing when the enter record was not sent.
class TScope {
 public:
  // `name` is called for the scope's name only when the enter record is sent.
  template <class NameFn>
  TScope(rtl::TClassLog& log, const rtl::TCallSite& site, NameFn&& name) : site_(site) {
    if (Admits(log, kDebug)) enter(log, std::string(std::forward<NameFn>(name)()));
  }
  ~TScope();
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;

 private:
  void enter(rtl::TClassLog& log, std::string name);

  rtl::TClassLog* log_ = nullptr;
  std::string name_;
  rtl::TCallSite site_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace applog::fmtlog

#pragma GCC visibility pop

#define KORVANE_CALL_SITE_() ::rtl::TCallSite::current()

#define KORVANE_LOG_AT_(logger, wireLevel, ...)                                                        \
  do {                                                                                                 \
    ::rtl::TClassLog& korvane_log_ = (logger);                                                        \
    if (::applog::fmtlog::Admits(korvane_log_, (wireLevel)))                                          \
      ::applog::fmtlog::SendFormat(korvane_log_, (wireLevel), KORVANE_CALL_SITE_(), __VA_ARGS__);     \
  } while (false)

#define KORVANE_DEBUG(logger, ...) KORVANE_LOG_AT_(logger, ::applog::fmtlog::kDebug, __VA_ARGS__)
#define KORVANE_INFO(logger, ...) KORVANE_LOG_AT_(logger, ::applog::fmtlog::kInfo, __VA_ARGS__)
#define KORVANE_WARN(logger, ...) KORVANE_LOG_AT_(logger, ::applog::fmtlog::kWarn, __VA_ARGS__)
#define KORVANE_ERROR(logger, ...) KORVANE_LOG_AT_(logger, ::applog::fmtlog::kError, __VA_ARGS__)

#define KORVANE_CAT2_(a, b) a##b
#define KORVANE_CAT_(a, b) KORVANE_CAT2_(a, b)
// The name is evaluated only when the scope is sent.
#define KORVANE_SCOPE(logger, name)                                                                    \
  ::applog::fmtlog::TScope KORVANE_CAT_(korvane_scope_, __LINE__)((logger), KORVANE_CALL_SITE_(),     \
                                                                  [&] { return (name); })
