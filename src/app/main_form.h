#pragma once
// TuMF: the program's only window. It shows nothing of its own; it makes the WebSocket
// client, registers ClientEvent on its event bus, connects, and from then on writes every
// client event to its class logger.
#include <QWidget>
#include <memory>
#include <string>

#include "korvane/rtl/object.h"
#include "korvane/ws/ws_client.h"

namespace app {

class TuMF : public QWidget, public rtl::TObject {
  RTTI_DECLARE(TuMF)

  // Caption "WS Demo", client size 640 by 480 at 0, 0; FormCreate runs before the event
  // loop handles input.
  explicit TuMF(QWidget* parent = nullptr);
  ~TuMF() override;

  void FormCreate(rtl::TObject* Sender);
  void ClientEvent(ws::twcEventType aEvent, ws::twsMessage* aMsg, const std::string& aString);

  std::unique_ptr<ws::tWSClient> wsc;
};

// The main window while the event loop runs.
extern TuMF* uMF;

}  // namespace app
