#pragma once
// What the messaging tests share: pumping the Qt event loop until something happened, a
// real local WebSocket server, and a capture of the log records sent.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloudlog/broker_peer.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"

namespace wstest {

// Runs the event loop until pred holds or the time is up; returns pred's last answer.
inline bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs the event loop for a while (to show that something does not happen).
inline void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A WebSocket server on 127.0.0.1 with an ephemeral port that keeps what it receives.
class TTestServer {
 public:
  TTestServer() : server_(QStringLiteral("test"), QWebSocketServer::NonSecureMode) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
      while (QWebSocket* s = server_.nextPendingConnection()) {
        ++connections;
        s->setParent(&server_);  // handed over without an owner
        peers.push_back(s);
        QObject::connect(s, &QWebSocket::textMessageReceived, s,
                         [this](const QString& t) { received.push_back(t.toStdString()); });
      }
    });
  }
  int Port() const { return server_.serverPort(); }
  QWebSocket* Last() { return peers.empty() ? nullptr : peers.back(); }
  bool WaitForTexts(size_t n, int timeoutMs = 5000) {
    return PumpUntil([&] { return received.size() >= n; }, timeoutMs);
  }
  void SendToClient(const std::string& text) { Last()->sendTextMessage(QString::fromStdString(text)); }

  int connections = 0;
  std::vector<std::string> received;
  std::vector<QWebSocket*> peers;  // owned by the server

 private:
  QWebSocketServer server_;
};

// Points the cloud logger at a local Router, lets FYI records through and keeps the text
// of every record sent while it lives.
class TSentLog {
 public:
  TSentLog() {
    static cloudlog::testing::TBrokerPeer* peer = new cloudlog::testing::TBrokerPeer;  // lives with the process
    cloudlog::CloudLog::SetBroker(peer->endpoint);
    cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Info);
    applog::vrid().SetOnLogSentSimples(
        [this](const std::string& msg, const std::string&) { texts.push_back(msg); });
  }
  ~TSentLog() {
    applog::vrid().SetOnLogSentSimples(nullptr);
    cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Warning);
  }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& t : texts) n += t == text;
    return n;
  }

  std::vector<std::string> texts;
};

}  // namespace wstest
