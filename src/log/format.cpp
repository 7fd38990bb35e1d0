// The format calls' out-of-line half: formatting into the thread's reused buffer, and the
// scope records.
#include "korvane/log/format.h"

#include <iterator>

namespace applog::fmtlog {

namespace {

// One text per thread, reused, so a sent record costs no allocation once it has grown. A
// handler that logs from inside a send (the sent notification) gets a text of its own.
struct TFormatBuffer {
  std::string text;
  bool busy = false;
};

}  // namespace

void SendVFormat(rtl::TClassLog& log, int32_t wireLevel, const rtl::TCallSite& site, fmt::string_view format,
                 fmt::format_args args) {
  thread_local TFormatBuffer buffer;
  if (buffer.busy) {
    log.SendFormatted(wireLevel, fmt::vformat(format, args), site);
    return;
  }
  buffer.busy = true;
  struct TRelease {
    TFormatBuffer& b;
    ~TRelease() { b.busy = false; }
  } release{buffer};
  buffer.text.clear();
  fmt::vformat_to(std::back_inserter(buffer.text), format, args);
  log.SendFormatted(wireLevel, buffer.text, site);
}

void TScope::enter(rtl::TClassLog& log, std::string name) {
  name_ = std::move(name);
  log.SendFormatted(kEnterMethod, name_, site_);
  log_ = &log;
  start_ = std::chrono::steady_clock::now();
}

TScope::~TScope() {
  if (!log_) return;
  try {
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start_;
    SendFormat(*log_, kExitMethod, site_, "{} ({:.3f} ms)", name_, elapsed.count());
  } catch (...) {
    // a scope leaves quietly rather than throw from its end
  }
}

}  // namespace applog::fmtlog
