#include "korvane/ws/ws_message.h"

#include "korvane/json/xj_ops.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/rtti.h"

namespace ws {

RTTI_CLASS(twsMessage, rtl::TObject, "x.ws.shared", [](auto& c) {
  c.published("guid", &twsMessage::guid)
      .published("Kind", &twsMessage::Kind)
      .published("fn", &twsMessage::fn)
      .published("data", &twsMessage::data)
      .published("DataString", &twsMessage::DataString)
      .published("MsgGuid", &twsMessage::MsgGuid)
      .published("ReplyGuid", &twsMessage::ReplyGuid)
      .creatable();
})

std::string NewMsgGuid() { return rtl::FloatToStr(rtl::Now().value); }

twsMessage::twsMessage() : MsgGuid(NewMsgGuid()) {}

twsMessage::twsMessage(const std::string& aFromJson) : twsMessage() {
  // A failed load was logged by xjtoObject; the message keeps what it has.
  (void)xjson::xjtoObject(aFromJson, this);
}

std::unique_ptr<twsMessage> twsMessage::New(const std::string& akind) { return New(akind, {}, nullptr, {}); }

std::unique_ptr<twsMessage> twsMessage::New(const std::string& akind, const std::string& afn, rtl::TObject* aData,
                                            const std::string& aDataString) {
  auto m = std::make_unique<twsMessage>();
  m->Kind = akind;
  m->fn = afn;
  m->data = aData;
  m->DataString = aDataString;
  return m;
}

std::unique_ptr<twsMessage> twsMessage::newText(const std::string& atext, rtl::TObject* adata) {
  return New(std::string(mktext), {}, adata, atext);
}

std::unique_ptr<twsMessage> twsMessage::newFN(const std::string& afn, rtl::TObject* adata,
                                              const std::string& aDataString) {
  return New(std::string(mkfn), afn, adata, aDataString);
}

std::string twsMessage::GetJson() { return xjson::xj(this); }

}  // namespace ws
