#include "demo_server.h"

#include <QHostAddress>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>

#include "korvane/ws/ws_message.h"

namespace wsserver {

std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  // Working byte by byte is correct for UTF-8, where no byte of a longer sequence equals CR or LF.
  for (char c : text) {
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else line += c;
  }
  return line;
}

TDemoServer::TDemoServer(TServerOptions options, std::FILE* out)
    : options_(std::move(options)),
      out_(out),
      server_(std::make_unique<QWebSocketServer>(QStringLiteral("korvane-wsserver"),
                                                 QWebSocketServer::NonSecureMode)) {
  QObject::connect(server_.get(), &QWebSocketServer::newConnection, &context_, [this] { accept(); });
  if (options_.flood > 0) {
    floodTimer_.setInterval(10);
    QObject::connect(&floodTimer_, &QTimer::timeout, &context_, [this] { floodTick(); });
  }
}

// Members are destroyed in reverse order, context_ before server_, so signals sent while the
// server goes away no longer reach handlers that use this object.
TDemoServer::~TDemoServer() { server_->close(); }

bool TDemoServer::Listen(std::string& error) {
  // With port 0 the system picks a free port; options_.port stays 0 and Port() gives the real one.
  if (server_->listen(QHostAddress::LocalHost, static_cast<quint16>(options_.port))) return true;
  error = server_->errorString().toStdString();
  return false;
}

int TDemoServer::Port() const { return server_->serverPort(); }

void TDemoServer::accept() {
  while (QWebSocket* socket = server_->nextPendingConnection()) {
    socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(options_.maxMessage));
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxMessage));
    QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket] {
      if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        std::fprintf(stderr, "korvane-wsserver: a client sent a message over %lld bytes: disconnected\n",
                     static_cast<long long>(options_.maxMessage));
      std::erase(slow_, socket);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, &context_,
                     [this, socket](const QString& text) { received(socket, text); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    if (options_.flood > 0) {
      QObject::connect(socket, &QWebSocket::disconnected, &context_, [this, socket] {
        std::erase(flooding_, socket);
      });
    }
    auto greeting = ws::twsMessage::New(std::string(ws::mkGuid));
    greeting->DataString = options_.guid.empty()
                               ? QUuid::createUuid().toString(QUuid::Id128).toUpper().toStdString()
                               : options_.guid;
    sendBounded(socket, QString::fromStdString(greeting->GetJson()));
    if (options_.flood > 0) {
      flooding_.push_back(socket);
      if (!floodTimer_.isActive()) {
        floodClock_.start();
        floodTicks_ = 0;
        floodTimer_.start();
      }
    }
  }
}

void TDemoServer::floodTick() {
  // Catches up with the rate by the clock, so a late timer sends a bigger batch.
  const uint64_t due = static_cast<uint64_t>(floodClock_.elapsed()) * static_cast<uint64_t>(options_.flood) / 1000;
  for (; floodTicks_ < due; ++floodTicks_) {
    auto m = ws::twsMessage::newText("flood " + std::to_string(floodTicks_), nullptr);
    const QString text = QString::fromStdString(m->GetJson());
    for (QWebSocket* socket : flooding_)
      if (sendBounded(socket, text)) ++flooded_;
  }
  disconnectSlow();
}

bool TDemoServer::sendBounded(QWebSocket* socket, const QString& text) {
  if (std::find(slow_.begin(), slow_.end(), socket) != slow_.end()) return false;
  // UTF-16 units: an upper bound of the UTF-8 bytes for the text this server sends.
  const qint64 waiting = socket->bytesToWrite();
  if (waiting + text.size() <= options_.maxSendBuffer) {
    socket->sendTextMessage(text);
    return true;
  }
  std::fprintf(stderr, "korvane-wsserver: a client reads too slowly (%lld bytes waiting to be sent): disconnected\n",
               static_cast<long long>(waiting));
  slow_.push_back(socket);
  ++slowDisconnected_;
  return false;
}

// After the loops that send: aborting raises "disconnected", which changes the lists.
void TDemoServer::disconnectSlow() {
  const std::vector<QWebSocket*> slow = slow_;
  for (QWebSocket* socket : slow) socket->abort();
}

void TDemoServer::received(QWebSocket* socket, const QString& text) {
  const std::string utf8 = text.toStdString();
  std::fprintf(out_, "%s\n", OneLine(utf8).c_str());
  std::fflush(out_);
  const ws::twsMessage m(utf8);
  if (m.Kind != ws::mkinit) return;
  for (const std::string& s : options_.sends) {
    auto reply = ws::twsMessage::newText(s, nullptr);
    sendBounded(socket, QString::fromStdString(reply->GetJson()));
  }
  disconnectSlow();
}

}  // namespace wsserver
