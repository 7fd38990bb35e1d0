#include "korvane/ws/ws_client_base.h"

#include <mutex>

#include "korvane/log/logger.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/utf.h"

namespace ws {

RTTI_ENUM(twcEventType, "x.ws.shared", "CeCon", "ceDisCon", "ceError", "ceMsg", "ceGotGuid")

RTTI_CLASS(twsClientBase, rtl::TObject, "x.ws.shared", [](auto& c) {
  c.published("guid", &twsClientBase::guid, &twsClientBase::setGuid)
      .published("onMsgIn", &twsClientBase::onMsgIn)
      .published("AutoConnect", &twsClientBase::AutoConnect)
      .published("AutoDisConnect", &twsClientBase::AutoDisConnect)
      .published("guidShort", &twsClientBase::guidShort)
      .field("fguid", &twsClientBase::fguid);
})

namespace {
std::mutex gCurGuidLock;
std::string gCurGuid;
}  // namespace

std::string WsCurGuid() {
  std::lock_guard lock(gCurGuidLock);
  return gCurGuid;
}

void SetWsCurGuid(const std::string& value) {
  std::lock_guard lock(gCurGuidLock);
  gCurGuid = value;
}

twsClientBase::~twsClientBase() = default;

std::vector<twcEvent>& twsClientBase::writableBus() {
  // An event under way holds the list it began with; a change goes to a copy of it.
  if (fEventBus.use_count() > 1) fEventBus = std::make_shared<std::vector<twcEvent>>(*fEventBus);
  return *fEventBus;
}

void twsClientBase::EventWatch(const twcEvent& aProc) {
  if (!aProc) return;
  for (const twcEvent& e : *fEventBus)
    if (e.SameMethod(aProc)) return;
  writableBus().push_back(aProc);
}

void twsClientBase::EventRemove(const twcEvent& aproc) {
  const std::vector<twcEvent>& bus = *fEventBus;
  for (size_t i = 0; i < bus.size(); ++i) {
    if (bus[i].SameMethod(aproc)) {
      std::vector<twcEvent>& target = writableBus();
      target.erase(target.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void twsClientBase::DoEvent(twcEventType aEvent, twsMessage* aMsg, const std::string& aString) {
  if (rtl::TClassLog& log = vrid(); log.Enabled())
    log.Send(std::string("DoEvent"), rtl::Variant(static_cast<int32_t>(fEventBus->size())), applog::xNormal);
  // The list as it is now, shared rather than copied: a handler may change the bus (which
  // then copies it), or release this client, while it runs.
  const std::shared_ptr<const std::vector<twcEvent>> handlers = fEventBus;
  for (const twcEvent& h : *handlers) h(aEvent, aMsg, aString);
}

void twsClientBase::setGuid(const std::string& Value) {
  fguid = Value;
  SetWsCurGuid(Value);
}

std::string twsClientBase::guidShort() const {
  // Counted in UTF-16 units like every text length here, so a multi-byte character is
  // never cut in half.
  const std::u16string units = rtl::Utf8ToUtf16(fguid);
  if (units.size() <= 4) return fguid;
  return rtl::Utf16ToUtf8(std::u16string_view(units).substr(0, 4));
}

void twsClientBase::Send(twsMessage& aMsg) {
  if (AutoConnect) connect();
  aMsg.guid = fguid;
}

void twsClientBase::sendText(const std::string& atext) {
  twsMessage m;  // what newText makes, without a trip to the heap
  m.Kind = mktext;
  m.DataString = atext;
  Send(m);
}

}  // namespace ws
