// vrid: the desktop log viewer. Binds where programs send their records, shows them live
// over a store of every record, and talks back to the programs. Closing the window,
// SIGINT or SIGTERM (or the end of --seconds) stops it; the store writes what it was given.
// A command line it cannot use exits 2 with the reason; --help and --version exit 0.
#include <QApplication>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/signal_quit.h"
#include "close_timer.h"
#include "logstore/store_time.h"
#include "main_window.h"
#include "vrid_options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vrid::TVridOptions options = vrid::ParseVridOptions(args);
  if (options.Help || options.Version) {
    std::fputs(options.Help ? vrid::VridUsage().c_str() : (vrid::VridVersion() + "\n").c_str(), stdout);
    return 0;
  }
  if (options.Error.empty()) options.Error = vrid::CheckRetention(options, logstore::NowUs());
  if (!options.Error.empty()) {
    std::fprintf(stderr, "vrid: %s\n(vrid --help lists the options)\n", options.Error.c_str());
    return 2;
  }
  // Qt takes its own arguments (-platform, ...) from what it is given: only the program name.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName("vrid");
  app::TSignalQuit quitOnSignal;
  vrid::TMainWindow window(options);
  window.show();
  vrid::TCloseTimer closeTimer;
  if (options.Seconds > 0) {
    // Seconds is at most 1e9: in milliseconds it stays far inside 64 bits.
    const auto after = std::chrono::milliseconds(static_cast<int64_t>(options.Seconds * 1000));
    closeTimer.Start(after, [&window, &options] {
      if (!options.Screenshot.empty() && !window.grab().save(QString::fromStdString(options.Screenshot)))
        std::fprintf(stderr, "vrid: cannot write %s\n", options.Screenshot.c_str());
      QApplication::quit();
    });
  }
  return app.exec();
}
