#pragma once
// TWebSocketComponent: a WebSocket client connection (RFC 6455) over Qt WebSockets with the
// shape the messaging client needs: host, port and connect timeout settings, a Connect that
// waits at most the timeout and raises on failure, Send of one text message, and connect,
// disconnect and message events that always reach the main thread through the event
// loop, in the order they happened, after the call that caused them has returned.
// A message (or frame) bigger than MaxMessageBytes is refused as it starts to arrive: the
// connection is closed with "too much data" (the disconnect event follows) and an Error
// record says so; nothing of it is buffered past its header.
//
// Ownership: the component owns its socket; handlers are not owned.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "korvane/rtl/event.h"

#pragma GCC visibility push(default)  // what a shared build exports

class QWebSocket;

namespace ws {

class TWebSocketComponent;

inline constexpr uint64_t DEFAULT_MAX_MESSAGE_BYTES = uint64_t{16} << 20;  // 16 MiB

class EWebSocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// (Sender, AConnection)
using TWSConnectionEvent = rtl::TEvent<TWebSocketComponent*, QWebSocket*>;
// (Sender, AConnection, aMessage): the text as UTF-8.
using TWSMessageEvent = rtl::TEvent<TWebSocketComponent*, QWebSocket*, const std::string&>;

class TWebSocketComponent {
 public:
  // Needs a Qt application object on the calling (main) thread.
  TWebSocketComponent();
  ~TWebSocketComponent();
  TWebSocketComponent(const TWebSocketComponent&) = delete;
  TWebSocketComponent& operator=(const TWebSocketComponent&) = delete;

  // Opens ws://HostName:Port/ and completes the handshake; raises EWebSocketError with the
  // reason when that fails or takes longer than ConnectTimeout milliseconds. Does nothing
  // when the connection is open. Events keep waiting in their queue until it returns.
  void Connect();
  // Whether the connection is open.
  bool Active() const;
  // false closes the connection (the disconnect event follows); true connects.
  void SetActive(bool value);
  // Sends the text as one text message; false (and nothing sent) when not connected.
  bool Send(const std::string& text);

  std::string HostName = "localhost";
  int Port = 80;
  int ConnectTimeout = 5000;  // milliseconds
  uint64_t MaxMessageBytes = DEFAULT_MAX_MESSAGE_BYTES;  // taken at Connect

  TWSConnectionEvent OnConnect;
  TWSConnectionEvent OnDisconnect;
  TWSMessageEvent OnMessage;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace ws

#pragma GCC visibility pop
