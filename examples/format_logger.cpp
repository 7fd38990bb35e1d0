// format_logger: a class of its own that logs only through the format calls
// (KORVANE_DEBUG/INFO/WARN/ERROR and KORVANE_SCOPE), then answers the viewer until stopped.
//
//   format_logger HOST PORT [SERVICE]
//
// Watch with `korvane-logview --bind tcp://127.0.0.1:7337`, then run
// `format_logger 127.0.0.1 7337`. Ctrl-C (or SIGTERM) stops it: exit code 0, or 2 on a usage
// error. Give the class a level in vrid.json ({"OwnerClass":"TBoiler","level":"warn"}) and
// the debug and info lines stop, while the program runs.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <korvane/log/format.h>
#include <korvane/rtl/main_thread.h>
#include <korvane/rtl/rtti.h>
#include <korvane/startup/module_startup.h>

namespace demo {

class TBoiler : public rtl::TPersistent {
  RTTI_DECLARE(TBoiler)

  int32_t Rpm = 0;
  double Pressure = 0.0;

  void Heat(int32_t rpm, double pressure) {
    KORVANE_SCOPE(vrid(), "Heat");  // method enter now, method exit with the time taken
    Rpm = rpm;
    Pressure = pressure;
    KORVANE_DEBUG(vrid(), "pump set to {} rpm", Rpm);
    KORVANE_INFO(vrid(), "rpm {} at {:.1f} bar", Rpm, Pressure);
    if (Pressure > 2.5) KORVANE_WARN(vrid(), "pressure high: {:.2f} bar (limit {:.1f})", Pressure, 2.5);
  }
};

RTTI_CLASS(TBoiler, rtl::TPersistent, "demo", [](auto& c) {
  c.published("Rpm", &TBoiler::Rpm).published("Pressure", &TBoiler::Pressure).creatable();
})

}  // namespace demo

namespace {
std::atomic<bool> gStop{false};
void OnStopSignal(int) { gStop = true; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: format_logger HOST PORT [SERVICE]\n");
    return 2;
  }
  const int port = std::atoi(argv[2]);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "format_logger: bad port %s\n", argv[2]);
    return 2;
  }
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  applog::StartModules();
  applog::vrid().Init(argv[1], argc > 3 ? argv[3] : "examples", port);

  demo::TBoiler boiler;
  boiler.Heat(3000, 2.75);
  KORVANE_ERROR(applog::vrid(), "{} of {} boilers answered", 1, 2);  // the process-wide logger

  std::printf("records queued for %s:%d; Ctrl-C stops\n", argv[1], port);
  std::fflush(stdout);
  while (!gStop) rtl::WaitAndProcessMessages(std::chrono::milliseconds(100));
  applog::ShutdownModules();
  return 0;
}
