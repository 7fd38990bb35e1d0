/*
 * Turns the callbacks of a WebSocket component into events on the base class's bus. On connection
 * it sends an mkinit message before announcing CeCon. Received text is parsed into a message that
 * goes to onMsgIn, then out as ceMsg.
 */
#include "korvane/ws/ws_client.h"

#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/rtti.h"

namespace ws {

RTTI_CLASS(tWSClient, twsClientBase, "x.ws.client", [](auto&) {})

tWSClient::tWSClient() : client(std::make_unique<TWebSocketComponent>()) {
  client->OnConnect = TWSConnectionEvent(this, &tWSClient::ClientConnect);
  client->OnDisconnect = TWSConnectionEvent(this, &tWSClient::ClientDisconnect);
  client->OnMessage = TWSMessageEvent(this, &tWSClient::CLientMessage);
  client->Port = kDefaultWsPort;
  client->HostName = kDefaultWsHost;
  client->ConnectTimeout = kDefaultConnectTimeout;
}

// The delegated constructor sets the default host first, so the assignment must follow it; port
// and timeout keep their defaults.
tWSClient::tWSClient(const std::string& ahost) : tWSClient() { client->HostName = ahost; }

tWSClient::~tWSClient() = default;

void tWSClient::connect() {
  twsClientBase::connect();
  if (client->Active()) return;
  try {
    client->Connect();
  } catch (const std::exception& e) {
    // A failed connection is only logged, so the caller sees a normal return.
    vrid().Send(rtl::Variant(std::string(e.what())), applog::xNormal);
  }
}

void tWSClient::disConnect() {
  twsClientBase::disConnect();
  if (client->Active()) client->SetActive(false);
}

void tWSClient::Send(twsMessage& aMsg) {
  twsClientBase::Send(aMsg);
  // The base call stamps guid into aMsg, so it must precede GetJson.
  client->Send(aMsg.GetJson());
}

void tWSClient::DoInit() {
  auto m = twsMessage::New(std::string(mkinit));
  m->DataString = applog::ClassLogger(*this).InfoStr();
  Send(*m);
}

void tWSClient::ClientConnect(TWebSocketComponent*, QWebSocket*) {
  DoInit();
  DoEvent(CeCon, nullptr, std::string());
}

void tWSClient::ClientDisconnect(TWebSocketComponent*, QWebSocket*) { DoEvent(ceDisCon, nullptr, std::string()); }

void tWSClient::CLientMessage(TWebSocketComponent*, QWebSocket*, const std::string& aMessage) {
  // Released when the last handler has returned; handlers must not keep it.
  twsMessage m(aMessage);
  // No return here: a mkGuid message raises ceGotGuid, then ceMsg as well. The guid is stored
  // before either handler runs.
  if (m.Kind == mkGuid) {
    setGuid(m.DataString);
    DoEvent(ceGotGuid, &m, std::string());
  }
  if (onMsgIn) onMsgIn(&m);
  DoEvent(ceMsg, &m, std::string());
}

}  // namespace ws
