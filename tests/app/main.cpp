// The application tests need a QApplication (offscreen unless told otherwise) and the
// modules brought up as the program does.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "korvane/startup/module_startup.h"
#include "korvane/ws/ws_module.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  applog::StartModules();
  ws::StartWsModule();
  const int result = RUN_ALL_TESTS();
  ws::ShutdownWsModule();
  return result;
}
