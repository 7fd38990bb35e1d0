/*
 * Builds the demo window; the constructor itself runs FormCreate, so the client exists and has
 * tried to connect before the window is first shown.
 */
#include "main_form.h"

#include "settings.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/rtti.h"

namespace app {

RTTI_CLASS(TuMF, rtl::TObject, "uMain", [](auto& c) { c.method("FormCreate", &TuMF::FormCreate); })

TuMF* uMF = nullptr;

TuMF::TuMF(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("WS Demo"));
  resize(640, 480);
  move(0, 0);
  FormCreate(this);
}

TuMF::~TuMF() = default;

void TuMF::FormCreate(rtl::TObject*) {
  wsc = std::make_unique<ws::tWSClient>();
  // 127.0.0.1:5420 with 200 ms to connect, unless the environment says otherwise.
  wsc->client->HostName = WsHost();
  wsc->client->Port = WsPort();
  wsc->client->ConnectTimeout = WsConnectTimeout();
  // Registered before connect so that the connect event, delivered later through the event loop,
  // finds its handler.
  wsc->EventWatch(ws::twcEvent(this, &TuMF::ClientEvent));
  wsc->connect();
}

void TuMF::ClientEvent(ws::twcEventType, ws::twsMessage* aMsg, const std::string& aString) {
  // aMsg is null for events that carry no message.
  vrid().Send(rtl::Variant("Client Event"), static_cast<const rtl::TObject*>(aMsg), applog::xNormal);
  vrid().Send(std::string("  String: "), rtl::Variant(aString), applog::xNormal);
}

}  // namespace app
