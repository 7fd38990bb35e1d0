// korvane-wsserver: the demo WebSocket server of the messaging client.
// A command line it cannot use exits 2 with the reason; --help and --version exit 0.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "app/signal_quit.h"
#include "demo_server.h"
#include "korvane/startup/module_startup.h"
#include "server_options.h"
#include "korvane/ws/ws_module.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = wsserver::ParseServerOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "korvane-wsserver: %s\n(korvane-wsserver --help lists the options)\n", error.c_str());
    return 2;
  }
  if (options->help || options->version) {
    std::fputs(options->help ? wsserver::ServerUsage().c_str() : (wsserver::ServerVersion() + "\n").c_str(), stdout);
    return 0;
  }

  applog::StartModules();
  ws::StartWsModule();
  int result = 0;
  {
    QCoreApplication application(argc, argv);
    wsserver::TDemoServer server(*options, stdout);
    if (!server.Listen(error)) {
      std::fprintf(stderr, "korvane-wsserver: cannot listen on 127.0.0.1:%d: %s\n", options->port, error.c_str());
      return 2;
    }
    std::fprintf(stderr, "korvane-wsserver: listening on ws://127.0.0.1:%d/\n", server.Port());
    std::fflush(stderr);
    app::TSignalQuit signalQuit;
    if (options->seconds > 0)
      QTimer::singleShot(static_cast<int>(options->seconds * 1000), &application, &QCoreApplication::quit);
    result = QCoreApplication::exec();
    if (options->flood > 0)
      std::fprintf(stderr, "korvane-wsserver: %llu flood messages sent, %llu clients disconnected for reading too slowly\n",
                   static_cast<unsigned long long>(server.Flooded()),
                   static_cast<unsigned long long>(server.SlowDisconnected()));
  }
  ws::ShutdownWsModule();
  applog::ShutdownModules();
  return result;
}
