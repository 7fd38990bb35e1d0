// The messaging tests need a Qt application object for the WebSocket component and the
// modules brought up as the program does.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "korvane/startup/module_startup.h"
#include "korvane/ws/ws_module.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  applog::StartModules();
  ws::StartWsModule();
  const int result = RUN_ALL_TESTS();
  ws::ShutdownWsModule();
  return result;
}
