// class_logger: a class of its own with its own switchable logger, shipping a few records
// and a dump of itself to a log broker, then ending: its records reach the broker before
// the program is gone (within the logger's flush timeout, 2 s unless KORVANE_FLUSH_SECONDS
// says otherwise).
//
//   class_logger HOST PORT [SERVICE] [--stay]
//
// Watch what arrives with the viewer, e.g. `korvane-logview --bind tcp://127.0.0.1:7337`,
// then `class_logger 127.0.0.1 7337`. With --stay it keeps answering the viewer's commands
// (type `alive` or `memory` in the viewer) until Ctrl-C or SIGTERM. Exit code 0, or 2 on a
// usage error.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <korvane/log/log_globals.h>
#include <korvane/log/logger.h>
#include <korvane/rtl/main_thread.h>
#include <korvane/rtl/rtti.h>
#include <korvane/startup/module_startup.h>

namespace demo {

// A pump of a small plant. Its published properties are what the object dump shows.
class TPump : public rtl::TPersistent {
  RTTI_DECLARE(TPump)

  std::string Name = "feed pump";
  int32_t Rpm = 0;
  double Pressure = 0.0;
  bool Running = false;

  void Start(int32_t rpm) {
    Rpm = rpm;
    Running = true;
    Pressure = rpm / 1000.0;
    // vrid() is this class's own logger: switched on or off for TPump alone in the
    // configuration file vrid/vrid.json. The record carries "TPump" as its class.
    vrid().Send("started at rpm", rpm, rtl::xNormal);
  }
  void Check() {
    if (Pressure > 2.5) vrid().warn("pressure high", Pressure, rtl::xWarn);
    vrid().info("check done");
  }
};

// Every published property is listed once, here, in the class's own source file.
RTTI_CLASS(TPump, rtl::TPersistent, "demo", [](auto& c) {
  c.published("Name", &TPump::Name)
      .published("Rpm", &TPump::Rpm)
      .published("Pressure", &TPump::Pressure)
      .published("Running", &TPump::Running)
      .creatable();
})

}  // namespace demo

namespace {

std::atomic<bool> gStop{false};
void OnStopSignal(int) { gStop = true; }

}  // namespace

int main(int argc, char** argv) {
  const bool stay = argc > 3 && std::strcmp(argv[argc - 1], "--stay") == 0;
  if (stay) --argc;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: class_logger HOST PORT [SERVICE] [--stay]\n");
    return 2;
  }
  const int port = std::atoi(argv[2]);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "class_logger: bad port %s\n", argv[2]);
    return 2;
  }

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  // Once per process, before any logger is used: brings the modules up in order and reads
  // the logger configuration (KORVANE_CONFIG_DIR, else the executable's folder).
  applog::StartModules();
  // The process-wide logger names the broker and the service; every class logger sends
  // through the same connection. Init sends the program's information string first.
  applog::vrid().Init(argv[1], argc > 3 ? argv[3] : "examples", port);

  demo::TPump pump;
  pump.Start(3000);
  pump.Check();
  // A record with the object attached: its published properties, as JSON, in the record.
  pump.vrid().Send("pump state", &pump, rtl::xNormal);

  // Records travel on the broker client's own thread, which also answers the viewer's
  // commands; work it hands to the main thread (the live watches) runs here.
  if (stay) {
    std::printf("records queued for %s:%d; Ctrl-C stops\n", argv[1], port);
    std::fflush(stdout);
    while (!gStop) rtl::WaitAndProcessMessages(std::chrono::milliseconds(100));
  }
  // Shutting the modules down sends what is still queued first; should the broker not take
  // it in time, the program says on stderr how many records did not go.
  applog::ShutdownModules();
  return 0;
}
