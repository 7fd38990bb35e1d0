// vrid_test_sender: a real program for the desktop viewer's end-to-end test. It logs
// through the process-wide logger to a broker, from two classes of its own and at every
// level, keeps the logger's watches running (its record count changes with every record),
// and answers the viewer's commands until SIGTERM or SIGINT.
//
//   vrid_test_sender HOST PORT [PERIOD_MS]
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/log/watch.h"
#include "korvane/rtl/main_thread.h"
#include "korvane/rtl/rtti.h"
#include "korvane/startup/module_startup.h"

namespace sender {

class TPump : public rtl::TPersistent {
  RTTI_DECLARE(TPump)

  std::string Name = "feed pump";
  int32_t Rpm = 1200;
};

RTTI_CLASS(TPump, rtl::TPersistent, "sender", [](auto& c) {
  c.published("Name", &TPump::Name).published("Rpm", &TPump::Rpm).creatable();
})

class TValve : public rtl::TPersistent {
  RTTI_DECLARE(TValve)
};

RTTI_CLASS(TValve, rtl::TPersistent, "sender", [](auto& c) { c.creatable(); })

}  // namespace sender

namespace {

std::atomic<bool> gStop{false};
void OnStopSignal(int) { gStop = true; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: vrid_test_sender HOST PORT [PERIOD_MS]\n");
    return 2;
  }
  const int port = std::atoi(argv[2]);
  const int period = argc > 3 ? std::atoi(argv[3]) : 50;
  if (port <= 0 || port > 65535 || period <= 0) return 2;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  applog::StartModules();
  applog::vrid().Init(argv[1], "vrid-test", port);
  applog::vrid().SetEnableWatches(true);
  if (applog::TWatch* w = applog::wm()) w->SetEnabled(true);

  sender::TPump pump;
  sender::TValve valve;
  pump.vrid().Send("pump state", &pump, rtl::xNormal);
  std::printf("sending\n");
  std::fflush(stdout);
  for (int64_t n = 0; !gStop; ++n) {
    switch (n % 4) {
      case 0: pump.vrid().Send("pump tick " + std::to_string(n), rtl::xNormal); break;
      case 1: valve.vrid().info("valve tick " + std::to_string(n)); break;
      case 2: valve.vrid().warn("valve pressure high at tick " + std::to_string(n), rtl::xWarn); break;
      default: pump.vrid().error("pump fault at tick " + std::to_string(n), rtl::xError); break;
    }
    rtl::WaitAndProcessMessages(std::chrono::milliseconds(period));
  }
  applog::ShutdownModules();
  return 0;
}
