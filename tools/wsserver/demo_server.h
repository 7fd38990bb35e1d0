#pragma once
// The demo server: greets each client with its identifier, answers "mkinit" with the
// configured texts and prints what it receives.
#include <QObject>
#include <cstdio>
#include <memory>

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

 private:
  void accept();
  void received(QWebSocket* socket, const QString& text);

  TServerOptions options_;
  std::FILE* out_;
  std::unique_ptr<QWebSocketServer> server_;
  QObject context_;
};

// A line of received text: CR and LF written as \r and \n so a text stays one line.
std::string OneLine(const std::string& text);

}  // namespace wsserver
