// A program for the class-switch test: logs "info N" and "warn N" through the class logger
// TSwitched every 10 ms to the broker on PORT of 127.0.0.1, answering the viewer's
// commands, until SIGTERM or 60 seconds.
//
//   class_switch_child PORT
#include <csignal>
#include <cstdlib>
#include <string>

#include "korvane/log/format.h"
#include "korvane/log/log_config.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/main_thread.h"
#include "korvane/startup/module_startup.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnTerm(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const long port = std::strtol(argv[1], nullptr, 10);
  if (port < 1 || port > 65535) return 2;
  std::signal(SIGTERM, OnTerm);
  applog::StartModules();
  applog::vrid().Init("127.0.0.1", "child", static_cast<int32_t>(port));
  applog::tLogTest& log = applog::vridCFG("TSwitched");
  applog::SetClassSetting("TSwitched", true, applog::fmtlog::kDebug);
  for (int i = 1; i <= 6000 && !gStop; ++i) {
    KORVANE_INFO(log, "info {}", i);
    KORVANE_WARN(log, "warn {}", i);
    rtl::WaitAndProcessMessages(std::chrono::milliseconds(10));
  }
  applog::ShutdownModules();
  return 0;
}
