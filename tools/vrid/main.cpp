// vrid: the desktop log viewer. Binds where programs send their records, shows them live
// over a store of every record, and talks back to the programs. Closing the window,
// SIGINT or SIGTERM (or the end of --seconds) stops it; the store writes what it was given.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "app/signal_quit.h"
#include "main_window.h"
#include "vrid_options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vrid::TVridOptions options = vrid::ParseVridOptions(args);
  if (options.Help || !options.Error.empty()) {
    if (!options.Error.empty()) std::fprintf(stderr, "vrid: %s\n", options.Error.c_str());
    std::fputs(vrid::VridUsage().c_str(), stderr);
    return options.Help ? 0 : 2;
  }
  // Qt takes its own arguments (-platform, ...) from what it is given: only the program name.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName("vrid");
  app::TSignalQuit quitOnSignal;
  vrid::TMainWindow window(options);
  window.show();
  if (options.Seconds > 0) {
    QTimer::singleShot(static_cast<int>(options.Seconds * 1000), &window, [&window, &options] {
      if (!options.Screenshot.empty() && !window.grab().save(QString::fromStdString(options.Screenshot)))
        std::fprintf(stderr, "vrid: cannot write %s\n", options.Screenshot.c_str());
      QApplication::quit();
    });
  }
  return app.exec();
}
