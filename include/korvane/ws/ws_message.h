#pragma once
// twsMessage: the envelope that clients and server of the messaging layer exchange, one
// compact JSON object per message: its published properties as xj / xjtoObject write and
// read them. The usual envelope (no attached object, none of the persistence engine's hooks
// or traces switched on) is written and read directly, to the same text and the same
// values, without the engine's document walk and records; every other case goes through
// the engine. Needs nothing of Qt, so the server tool and the fuzz and bench programs use
// it as it is.
// Ownership: "data" is not owned, and a received text never makes an object for it.
// Threading: a message belongs to one thread; messages on different threads are made and
// read independently (nothing here changes anything process-wide).
// Failure: reading never raises (see the constructor); writing raises only what the
// engine's writer raises for an attached object.
#include <memory>
#include <string>
#include <string_view>

#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace ws {

// Message kinds (compared with case).
inline constexpr std::string_view mkinit = "mkinit";
inline constexpr std::string_view mkGuid = "mkGuid";
inline constexpr std::string_view mktext = "mktext";
inline constexpr std::string_view mkfn = "mkfn";

class twsMessage : public rtl::TObject {
  RTTI_DECLARE(twsMessage)

  // All properties at their defaults; MsgGuid from the current time.
  twsMessage();
  // The JSON text read into a new message. Text that does not load leaves what was read
  // before the failure plus the defaults; the load error is logged, nothing is raised.
  explicit twsMessage(const std::string& aFromJson);

  static std::unique_ptr<twsMessage> New(const std::string& akind);
  static std::unique_ptr<twsMessage> New(const std::string& akind, const std::string& afn,
                                         rtl::TObject* aData, const std::string& aDataString);
  static std::unique_ptr<twsMessage> newText(const std::string& atext, rtl::TObject* adata);
  static std::unique_ptr<twsMessage> newFN(const std::string& afn, rtl::TObject* adata,
                                           const std::string& aDataString);

  // The compact JSON text (xj's text for this message).
  std::string GetJson();

  std::string guid;
  std::string Kind;
  std::string fn;
  rtl::TObject* data = nullptr;  // not owned
  std::string DataString;
  std::string MsgGuid;
  std::string ReplyGuid;
};

// The current local date-time in the general float form with the process's decimal
// separator, which only the program sets (no JSON run switches it); equal for messages made
// within one clock tick.
std::string NewMsgGuid();

}  // namespace ws

#pragma GCC visibility pop
