// The main window in this process against a real WebSocket server, and the Qt platform
// services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <cstdlib>
#include <string>

#include "app/main_form.h"
#include "app/qt_platform.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "ws/ws_test_support.h"

namespace {

using wstest::Pump;
using wstest::PumpUntil;

// Sets an environment variable for one scope.
class TEnv {
 public:
  TEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~TEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(MainForm, CaptionSizeAndPositionWithNoControls) {
  TEnv port("KORVANE_WS_PORT", "1");  // nothing listens there: the window opens all the same
  app::TuMF form;
  EXPECT_EQ(form.windowTitle().toStdString(), "WS Demo");
  EXPECT_EQ(form.size(), QSize(640, 480));
  EXPECT_EQ(form.pos(), QPoint(0, 0));
  EXPECT_TRUE(form.children().isEmpty());
  ASSERT_NE(form.wsc, nullptr);
  EXPECT_EQ(form.wsc->client->Port, 1);
  EXPECT_EQ(form.wsc->EventBus().size(), 1u);
  EXPECT_EQ(form.ClassName(), "TuMF");
}

// Each client event gives the window's logger two lines; for events without a message the
// "Client Event" record is counted but not sent.
TEST(MainForm, ClientEventsAreLoggedThroughTheWindowLogger) {
  wstest::TTestServer server;
  wstest::TSentLog log;
  TEnv port("KORVANE_WS_PORT", std::to_string(server.Port()));
  app::TuMF form;
  applog::tLogTest& formLog = applog::ClassLogger(form);
  const int64_t start = formLog.msgcount();

  ASSERT_TRUE(PumpUntil([&] { return log.Count("  String:  = ") == 1; }));
  EXPECT_EQ(log.Count("Client Event"), 0u);  // CeCon carries no message
  EXPECT_EQ(formLog.msgcount(), start + 2);

  auto guid = ws::twsMessage::New("mkGuid");
  guid->DataString = "A1B2C3";
  server.SendToClient(guid->GetJson());
  ASSERT_TRUE(PumpUntil([&] { return log.Count("  String:  = ") == 3; }));
  EXPECT_EQ(log.Count("Client Event"), 2u);  // ceGotGuid and ceMsg
  EXPECT_EQ(formLog.msgcount(), start + 6);
  EXPECT_EQ(form.wsc->guid(), "A1B2C3");
}

// A message over the component's limit is refused before it is buffered: an Error record
// says so, the connection closes, and the window carries on.
TEST(MainForm, MessageOverTheLimitIsRefusedWithAnErrorRecord) {
  wstest::TTestServer server;
  wstest::TSentLog log;
  TEnv port("KORVANE_WS_PORT", std::to_string(server.Port()));
  app::TuMF form;
  ASSERT_TRUE(server.WaitForTexts(1));  // the "mkinit" greeting
  const std::string refused = "TWebSocketComponent = message refused: over " +
                              std::to_string(ws::DEFAULT_MAX_MESSAGE_BYTES) + " bytes; the connection is closed";
  server.SendToClient(std::string(ws::DEFAULT_MAX_MESSAGE_BYTES + 1, 'x'));
  ASSERT_TRUE(PumpUntil([&] { return log.Count(refused) == 1; }, 30000));
  EXPECT_FALSE(form.wsc->client->Active());
  for (const auto& t : log.texts) EXPECT_EQ(t.find("xxxxxxxx"), std::string::npos) << "the message was taken";
}

// Switching the window's class logger off silences it; the client works as before.
TEST(MainForm, ConfigurationSwitchesTheWindowLoggerOff) {
  wstest::TTestServer server;
  wstest::TSentLog log;
  TEnv port("KORVANE_WS_PORT", std::to_string(server.Port()));
  applog::tLogClassCFG* entry = applog::oLog()->GetClass("TuMF");
  ASSERT_NE(entry, nullptr);
  const bool was = entry->enable();
  entry->SetEnable(false);
  {
    app::TuMF form;
    ASSERT_TRUE(server.WaitForTexts(1));  // the "mkinit" greeting
    auto guid = ws::twsMessage::New("mkGuid");
    guid->DataString = "Z9";
    server.SendToClient(guid->GetJson());
    ASSERT_TRUE(PumpUntil([&] { return form.wsc->guid() == "Z9"; }));
    Pump(100);
  }
  entry->SetEnable(was);
  EXPECT_EQ(log.Count("  String:  = "), 0u);
  EXPECT_EQ(log.Count("Client Event"), 0u);
  EXPECT_GE(log.Count("DoEvent = 1"), 3u);  // the client's own lines are still there
}

TEST(QtPlatform, DisplaysComeFromTheScreens) {
  auto platform = app::MakeQtPlatform();
  const auto displays = platform->Displays();
  const auto screens = QGuiApplication::screens();
  ASSERT_EQ(displays.size(), static_cast<size_t>(screens.size()));
  ASSERT_FALSE(displays.empty());
  int primaries = 0;
  for (size_t i = 0; i < displays.size(); ++i) {
    const QRect g = screens[static_cast<int>(i)]->geometry();
    EXPECT_EQ(displays[i].width, g.width());
    EXPECT_EQ(displays[i].height, g.height());
    primaries += displays[i].primary;
  }
  EXPECT_EQ(primaries, 1);
  // Everything else is the headless platform's.
  EXPECT_EQ(platform->DeviceName(), rtl::MakeLinuxPlatform()->DeviceName());
}

QString gLastDebug;
void CaptureDebug(QtMsgType, const QMessageLogContext&, const QString& text) { gLastDebug = text; }

TEST(QtPlatform, DebugOutputGoesToQtsDebugLog) {
  auto platform = app::MakeQtPlatform();
  QtMessageHandler previous = qInstallMessageHandler(CaptureDebug);
  platform->DebugOutput("t 1 \xC3\xA9");
  qInstallMessageHandler(previous);
  EXPECT_EQ(gLastDebug.toStdString(), "t 1 \xC3\xA9");
}

}  // namespace
