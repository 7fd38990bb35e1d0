#pragma once
// The demo server: greets each client with its identifier, answers "mkinit" with the
// configured texts and prints what it receives; with a flood rate it then sends every
// client that many "mktext" messages a second. Runs on the Qt event loop of its thread.
// Bounded per client: a message bigger than maxMessage closes the connection (Qt refuses it
// at its frame header), and a client with more than maxSendBuffer bytes waiting to be sent
// is disconnected with a line on standard error rather than buffered for. Both say so on
// standard error.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "server_options.h"

class QWebSocketServer;
class QWebSocket;

namespace wsserver {

class TDemoServer {
 public:
  TDemoServer(TServerOptions options, std::FILE* out);
  ~TDemoServer();
  TDemoServer(const TDemoServer&) = delete;
  TDemoServer& operator=(const TDemoServer&) = delete;

  // Listens on 127.0.0.1; false with `error` filled when that fails.
  bool Listen(std::string& error);
  int Port() const;
  // Flood messages sent so far, over all clients.
  uint64_t Flooded() const { return flooded_; }
  // Clients disconnected for reading too slowly.
  uint64_t SlowDisconnected() const { return slowDisconnected_; }

 private:
  void accept();
  void received(QWebSocket* socket, const QString& text);
  void floodTick();
  // Sends unless the client's waiting bytes would pass the bound; false when it was
  // marked for disconnecting instead.
  bool sendBounded(QWebSocket* socket, const QString& text);
  void disconnectSlow();

  TServerOptions options_;
  std::FILE* out_;
  std::unique_ptr<QWebSocketServer> server_;
  QObject context_;
  std::vector<QWebSocket*> flooding_;  // greeted clients still connected
  QTimer floodTimer_;
  QElapsedTimer floodClock_;
  uint64_t slowDisconnected_ = 0;
  uint64_t floodTicks_ = 0;  // per-client messages due so far
  uint64_t flooded_ = 0;
  std::vector<QWebSocket*> slow_;  // to disconnect once the sending loop is through
};

// A line of received text: CR and LF written as \r and \n so a text stays one line.
std::string OneLine(const std::string& text);

}  // namespace wsserver
