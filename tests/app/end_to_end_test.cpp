// The three programs together, as a user runs them: the log viewer, the demo WebSocket
// server and the window (offscreen), each a real process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/ws/ws_message.h"
#include "app/child_process.h"
#include "ws/ws_test_support.h"

namespace {

using nlohmann::json;
using wstest::Pump;
using wstest::PumpUntil;

using apptest::Bin;
using apptest::kSlow;
using apptest::TChild;

struct Record {
  std::string text, logClass;
  std::string level;  // by name
  json data;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KORVANE_CONFIG_DIR", config.path());
    // 200 ms is tight for a sanitizer build on a busy machine.
    env.insert("KORVANE_WS_CONNECT_TIMEOUT", "10000");
    viewer = std::make_unique<TChild>(Bin("tools/logview/korvane-logview"),
                                      QStringList{"--json", "--bind", "tcp://127.0.0.1:*"}, env);
    const int brokerPort = viewer->PortFromStderr("listening on");
    ASSERT_GT(brokerPort, 0) << viewer->err.toStdString();
    env.insert("KORVANE_BROKER_PORT", QString::number(brokerPort));
  }

  void StartKorvane(int wsPort) {
    env.insert("KORVANE_WS_PORT", QString::number(wsPort));
    korvane = std::make_unique<TChild>(Bin("src/korvane"), QStringList{}, env);
  }

  std::vector<Record> Records() {
    std::vector<Record> records;
    for (const std::string& line : viewer->Lines()) {
      json j = json::parse(line, nullptr, false);
      if (!j.is_object()) continue;
      records.push_back({j.value("text", ""), j.value("class", ""), j.value("level", ""), j["data"]});
    }
    return records;
  }
  // Waits until pred holds for what the viewer printed.
  bool WaitForRecords(const std::function<bool(const std::vector<Record>&)>& pred) {
    std::vector<Record> last;
    bool ok = PumpUntil([&] {
      last = Records();
      return pred(last);
    }, kSlow);
    if (!ok) {
      for (const Record& r : last) ADD_FAILURE() << r.logClass << ": " << r.text;
    }
    return ok;
  }
  static size_t Count(const std::vector<Record>& rs, const std::string& text, const std::string& cls = {}) {
    size_t n = 0;
    for (const Record& r : rs) n += r.text == text && (cls.empty() || r.logClass == cls);
    return n;
  }
  // Stops the window with SIGTERM and expects a clean exit.
  void StopKorvane() {
    ASSERT_TRUE(korvane->Running()) << korvane->p.readAllStandardError().toStdString();
    korvane->Stop();
    ASSERT_TRUE(korvane->p.waitForFinished(kSlow));
    EXPECT_EQ(korvane->p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(korvane->p.exitCode(), 0) << korvane->p.readAllStandardError().toStdString();
  }

  QTemporaryDir config;
  QProcessEnvironment env;
  std::unique_ptr<TChild> viewer;
  std::unique_ptr<TChild> korvane;
};

TEST_F(EndToEnd, TheViewerSeesStartUpAndClientEventsInOrder) {
  TChild server(Bin("tools/wsserver/korvane-wsserver"),
                {"--port", "0", "--guid", "A1B2C3", "--send", "hello"}, env);
  const int wsPort = server.PortFromStderr("listening on ws");
  ASSERT_GT(wsPort, 0) << server.err.toStdString();
  StartKorvane(wsPort);

  // The last event: the server's "hello" reported by the window.
  ASSERT_TRUE(WaitForRecords([](const std::vector<Record>& rs) {
    return Count(rs, "Client Event", "TuMF") >= 3 && Count(rs, "  String:  = ", "TuMF") >= 4;
  }));
  const std::vector<Record> rs = Records();

  // Start-up: the cloud logger's own record, the two timer lines and the information
  // string, the last three at FYI (1).
  ASSERT_GE(rs.size(), 4u);
  EXPECT_EQ(rs[0].text, "connected");
  EXPECT_EQ(rs[1].text, "Timer Started [GetInfoIf]");
  EXPECT_EQ(rs[2].text.rfind("TIMER ENDED [GetInfoIf] ms: ", 0), 0u) << rs[2].text;
  EXPECT_EQ(rs[3].text.rfind("!n=", 0), 0u) << rs[3].text;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(rs[i].level, "FYI") << rs[i].text;

  // The window's records: "  String:  = " for every event, "Client Event" (with the
  // message's members) only for events that carry a message.
  std::vector<std::string> window;
  std::vector<json> messages;
  for (const Record& r : rs) {
    if (r.logClass != "TuMF") continue;
    window.push_back(r.text);
    if (r.text == "Client Event") messages.push_back(r.data);
    EXPECT_EQ(r.level, "FYI") << r.text;
  }
  const std::vector<std::string> want = {"  String:  = ",                  // CeCon
                                         "Client Event", "  String:  = ",  // ceGotGuid
                                         "Client Event", "  String:  = ",  // ceMsg (mkGuid)
                                         "Client Event", "  String:  = "}; // ceMsg (hello)
  EXPECT_EQ(window, want);
  ASSERT_EQ(messages.size(), 3u);
  const std::string dumps = messages[0].dump() + messages[1].dump() + messages[2].dump();
  EXPECT_NE(messages[0].dump().find("A1B2C3"), std::string::npos) << dumps;
  EXPECT_NE(messages[0].dump().find("mkGuid"), std::string::npos) << dumps;
  EXPECT_NE(messages[2].dump().find("hello"), std::string::npos) << dumps;
  EXPECT_GE(Count(rs, "DoEvent = 1", "tWSClient"), 4u);

  // The server saw the window's "mkinit" with the information string.
  ASSERT_TRUE(PumpUntil([&] { return !server.Lines().empty(); }, kSlow));
  const ws::twsMessage init(server.Lines()[0]);
  EXPECT_EQ(init.Kind, "mkinit");
  EXPECT_EQ(init.DataString.rfind("!n=", 0), 0u);

  StopKorvane();
}

TEST_F(EndToEnd, KeepsRunningWithoutAServer) {
  StartKorvane(1);  // nothing listens on port 1
  ASSERT_TRUE(WaitForRecords([](const std::vector<Record>& rs) {
    for (const Record& r : rs)
      if (r.logClass == "tWSClient" && r.text.find("127.0.0.1:1") != std::string::npos) return true;
    return false;
  }));
  Pump(500);
  EXPECT_EQ(Count(Records(), "Client Event"), 0u);
  StopKorvane();
}

// A server that sends what is no message, then closes the connection.
TEST_F(EndToEnd, KeepsRunningWhenTheServerMisbehaves) {
  QWebSocketServer server(QStringLiteral("rogue"), QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
    QWebSocket* s = server.nextPendingConnection();
    s->setParent(&server);
    s->sendTextMessage(QStringLiteral("garbage{"));
    s->sendTextMessage(QString(200000, QChar('[')));
    s->sendTextMessage(QStringLiteral(R"({"$type":"twsMessage","data":{"$type":"tLogTest"},"Kind":"x"})"));
    s->sendBinaryMessage(QByteArray("\x00\xff", 2));
    s->flush();
    QObject::connect(s, &QWebSocket::textMessageReceived, s, [s] { s->close(); });
  });
  StartKorvane(server.serverPort());
  ASSERT_TRUE(WaitForRecords([](const std::vector<Record>& rs) {
    // Three texts reported, then the disconnect (a fifth event after CeCon).
    return Count(rs, "Client Event", "TuMF") >= 3 && Count(rs, "  String:  = ", "TuMF") >= 5;
  }));
  Pump(300);
  StopKorvane();
}

}  // namespace
