// korvane: brings the modules up, connects the process-wide logger to the log broker,
// opens the main window and runs the event loop until it closes (or SIGINT/SIGTERM),
// then shuts the modules down in reverse order.
#include <QApplication>
#include <cstdio>
#include <exception>

#include "main_form.h"
#include "qt_platform.h"
#include "settings.h"
#include "signal_quit.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/startup/module_startup.h"
#include "korvane/rtl/main_thread.h"
#include "korvane/ws/ws_module.h"

namespace {

int run(int argc, char** argv) {
  applog::StartModules();
  ws::StartWsModule();

  // The application object comes before the logger's Init so that the information string
  // it sends can already describe the screens.
  QApplication application(argc, argv);
  rtl::SetPlatform(app::MakeQtPlatform());
  // Work handed to the main thread (broker commands, watches) runs in the event loop.
  rtl::SetMainThreadWaker([] {
    if (QCoreApplication* a = QCoreApplication::instance())
      QMetaObject::invokeMethod(a, [] { rtl::ProcessMessages(); }, Qt::QueuedConnection);
  });
  rtl::ProcessMessages();
  app::TSignalQuit signalQuit;

  applog::vrid().Init(app::BrokerHost(), "test", app::BrokerPort());

  int result = 0;
  {
    app::TuMF form;
    app::uMF = &form;
    form.show();
    result = QApplication::exec();
    app::uMF = nullptr;
  }

  ws::ShutdownWsModule();
  // Ends the broker client's worker, the last thread that could wake the event loop.
  applog::ShutdownModules();
  rtl::SetMainThreadWaker(nullptr);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane: unhandled exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "korvane: unhandled exception\n");
  }
  return 1;
}
