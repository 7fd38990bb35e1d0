#pragma once
// twsClientBase: the transport-independent half of a messaging client: the identifier the
// server assigns, an event bus on which handlers register, and the common steps of
// sending. The concrete client over a WebSocket is tWSClient (ws_client.h).
//
// Ownership: handlers on the bus are not owned; a message handed to them is not released by the
// client. Threading: the main thread only (events arrive there). Failure: what a handler throws
// reaches the event's raiser; a text that does not load gives an empty message, logged.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/rtl/event.h"
#include "korvane/rtl/object.h"
#include "korvane/ws/ws_message.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace ws {

enum twcEventType : int32_t { CeCon = 0, ceDisCon = 1, ceError = 2, ceMsg = 3, ceGotGuid = 4 };

// (aEvent, aMsg or nullptr, aString). Two handlers are equal when both the method and the
// object it is bound to are the same.
using twcEvent = rtl::TEvent<twcEventType, twsMessage*, const std::string&>;
using twsClientMessageEvent = rtl::TEvent<twsMessage*>;

// The identifier most recently set on any client; emptied at start and at shutdown.
std::string WsCurGuid();
void SetWsCurGuid(const std::string& value);

class twsClientBase : public rtl::TObject {
  RTTI_DECLARE(twsClientBase)

  twsClientBase() = default;
  ~twsClientBase() override;

  // Appends the handler unless an equal one is registered (empty handlers are ignored).
  void EventWatch(const twcEvent& aProc);
  // Removes the first equal handler, if any.
  void EventRemove(const twcEvent& aproc);
  // Logs "DoEvent = n", then calls the handlers in registration order. An exception from
  // a handler stops the rest and reaches the caller. Handlers may register and remove
  // handlers meanwhile: the call goes to the list as it was when the event began.
  void DoEvent(twcEventType aEvent, twsMessage* aMsg, const std::string& aString);

  const std::string& guid() const { return fguid; }
  // Stores the identifier here and in WsCurGuid.
  void setGuid(const std::string& Value);
  // The first 4 characters of guid when it is longer, else guid itself.
  std::string guidShort() const;

  virtual void doInit() {}
  // Connects first when AutoConnect is on, then stamps aMsg.guid with the client's guid.
  virtual void Send(twsMessage& aMsg);
  virtual void connect() {}
  virtual void disConnect() {}
  // A "mktext" message with the text, sent and then released.
  void sendText(const std::string& atext);

  // The handlers now; the reference holds until the bus next changes.
  const std::vector<twcEvent>& EventBus() const { return *fEventBus; }

  twsClientMessageEvent onMsgIn;
  bool AutoConnect = false;
  bool AutoDisConnect = false;  // stored only

 private:
  // The bus to change: the shared list itself, or a fresh copy while an event holds it.
  std::vector<twcEvent>& writableBus();

  std::string fguid;
  // Shared with the events under way, which keep the list they began with.
  std::shared_ptr<std::vector<twcEvent>> fEventBus = std::make_shared<std::vector<twcEvent>>();
};

}  // namespace ws

#pragma GCC visibility pop
