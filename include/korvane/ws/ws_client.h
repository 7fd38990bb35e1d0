#pragma once
// tWSClient: the messaging client over a WebSocket connection. It announces itself with an
// "mkinit" message carrying the logger's information string, sends every message as one
// JSON text, reads every received text back into a message, takes its identifier from the
// server's "mkGuid" message and reports what happens on the event bus, on the main thread.
//
// Ownership: the client owns its component; messages handed to handlers stay the caller's.
// Failure: the component's faults arrive as its events, not as exceptions.
#include <memory>
#include <string>

#include "korvane/ws/websocket_component.h"
#include "korvane/ws/ws_client_base.h"

#pragma GCC visibility push(default)  // what a shared build exports

class QWebSocket;

namespace ws {

inline constexpr const char* kDefaultWsHost = "127.0.0.1";
inline constexpr int kDefaultWsPort = 5420;
inline constexpr int kDefaultConnectTimeout = 200;  // milliseconds

class tWSClient : public twsClientBase {
  RTTI_DECLARE(tWSClient)

  // 127.0.0.1, port 5420, connect timeout 200 ms. Needs a Qt application object.
  tWSClient();
  explicit tWSClient(const std::string& ahost);
  ~tWSClient() override;

  // Opens the connection unless it is open; a failure is logged once (its message, at
  // xNormal) and raises no event.
  void connect() override;
  // Closes the connection when it is open.
  void disConnect() override;
  // The base steps, then the message's JSON text goes out as one text message.
  void Send(twsMessage& aMsg) override;
  // Sends an "mkinit" message carrying the information string of this client's logger.
  void DoInit();

  // Bound to the component's events.
  void ClientConnect(TWebSocketComponent* Sender, QWebSocket* AConnection);
  void ClientDisconnect(TWebSocketComponent* Sender, QWebSocket* AConnection);
  void CLientMessage(TWebSocketComponent* Sender, QWebSocket* AConnection, const std::string& aMessage);

  std::unique_ptr<TWebSocketComponent> client;
};

}  // namespace ws

#pragma GCC visibility pop
