// tLogTest: construction, the connection to the broker, the switch (own or the class
// configuration's) and the read-only state. The other concerns live beside it:
// logger_send.cpp, logger_hooks.cpp, logger_timers.cpp, logger_info.cpp and
// logger_watches.cpp.
#include "korvane/log/logger.h"

#include <cstdlib>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/watch.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"
#include "logger_hooks.h"

namespace applog {

// An entry with two accessors is written through its setter, so setting Enabled or EnableWatches
// by name has the same side effects as calling the method.
RTTI_CLASS(tLogTest, rtl::TObject, "liblogtest", [](auto& c) {
  c.published("service", &tLogTest::service)
      .published("server", &tLogTest::server)
      .published("Enabled", &tLogTest::Enabled, &tLogTest::SetEnabled)
      .published("logtoserver", &tLogTest::logtoserver)
      .published("loglocal", &tLogTest::loglocal)
      .published("logtodebug", &tLogTest::logtodebug)
      .published("LogURI", &tLogTest::LogURI)
      .published("onWatches", &tLogTest::onWatches)
      .published("OwnerClass", &tLogTest::OwnerClass, &tLogTest::SetOwnerClass)
      .published("msgcount", &tLogTest::msgcount)
      .published("EnableWatches", &tLogTest::EnableWatches, &tLogTest::SetEnableWatches)
      .published("EnableFullSTSend", &tLogTest::EnableFullSTSend)
      .published("EnableST", &tLogTest::EnableST)
      .published("Clientid", &tLogTest::Clientid)
      .published("Connected", &tLogTest::Connected)
      .published("AppVer", &tLogTest::AppVer)
      .published("DefaultTimer", &tLogTest::DefaultTimer)
      .field("service", &tLogTest::service, rtl::TMemberVisibility::mvPublic)
      .field("server", &tLogTest::server, rtl::TMemberVisibility::mvPublic)
      .field("fOwnerClass", &tLogTest::fOwnerClass)
      .field("DefaultTimer", &tLogTest::DefaultTimer, rtl::TMemberVisibility::mvPublic);
})

namespace {

using cloudlog::CloudLog;
using cloudlog::TLogLevel;

// A variable that is set but empty counts as unset, so the result is empty only if the fallback
// is.
std::string settingOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------

tLogTest::tLogTest(bool aenabled)
    : watches(std::make_unique<rtl::TStringList>()),
      Dev(std::make_unique<rtl::TStringList>()),
      LC(std::make_unique<rtl::TStringList>()) {
  setOwnSwitch(aenabled);
  Dev->SetCommaText(settingOr("KORVANE_DEV_MACHINES", "KORVANE-DEV1,KORVANE-DEV2"));
  ClaimCreateHook(*this);
}

// Both steps take back callbacks that captured this logger, so they must run while its members
// still exist.
tLogTest::~tLogTest() {
  SetEnableWatches(false);
  ReleaseHooks(*this);
}

// ---- connection --------------------------------------------------------------------------

void tLogTest::Init(const std::string& aserver, const std::string& aservice, int32_t aport) {
  std::string address = "tcp://" + aserver + ":" + std::to_string(aport);
  CloudLog::Connect(address, aservice);
  LogURI = address;
  server = aserver;
  service = aservice;
  CloudLog::SetLogLevel(TLogLevel::Info);
  setOwnSwitch(true);
  Send(rtl::Variant(getInfoStr()), xNormal);
  if (TWatch* w = wm(); w && w->msgwatch) w->msgwatch->connected = rtl::Now();
}

void tLogTest::init() { Init(settingOr("KORVANE_BROKER_HOST2", "localhost"), "test", 7337); }

void tLogTest::disConnect() {
  CloudLog::Disconnect();
  SetInfoStr("");
  setOwnSwitch(false);
}

// ---- the switch (Enabled is with the send paths, which read it inline) --------------------

void tLogTest::SetOwnerClass(const std::string& value) {
  fOwnerClass = value;
  if (value.empty()) {
    // Detaching leaves fEnabled as it was, so the logger goes on with the last value it had.
    SetMyCFG(nullptr);
    return;
  }
  tLogCFG* cfg = oLog();
  // Without a global configuration the logger is detached too and falls back on its own switch.
  SetMyCFG(cfg ? cfg->GetClass(value) : nullptr);
}

void tLogTest::SetMyCFG(tLogClassCFG* value) {
  fMyCFG = value;
  SetGateSource(value ? &value->GateValue() : &fOwnGate);
}

void tLogTest::setOwnSwitch(bool on) {
  fOwnGate.store(on ? 0 : rtl::kGateClosed, std::memory_order_relaxed);
  if (!fMyCFG) SetGateSource(&fOwnGate);
}

// Names are compared without regard to case, and the answer is false when there is no
// configuration or no object.
bool tLogTest::isMine(const rtl::TObject* aObject) const {
  if (!fMyCFG || !aObject) return false;
  return rtl::LowerCase(fMyCFG->OwnerClass()) == rtl::LowerCase(aObject->ClassName());
}

// ---- read-only state ---------------------------------------------------------------------

double tLogTest::Clientid() const { return CloudLog::GetClientID(); }
// True as soon as a broker client exists, whatever condition it is in; State gives the condition.
bool tLogTest::Connected() const { return CloudLog::Logger() != nullptr; }
// Idle also stands for having no client at all.
cloudlog::TZMQState tLogTest::State() const {
  auto logger = CloudLog::Logger();
  return logger ? logger->State() : cloudlog::TZMQState::Idle;
}

}  // namespace applog
