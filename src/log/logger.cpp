#include "korvane/log/logger.h"

#include <cstdlib>
#include <mutex>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/watch_messages.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/log_info.h"
#include "korvane/log/log_registry.h"
#include "variant_format.h"
#include "korvane/log/watch.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/platform.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace applog {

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

// The cloud logger's two hooks are single process-wide slots; remember which logger holds
// each so a logger that goes away can clear what it installed.
std::atomic<tLogTest*> gCreateHookOwner{nullptr};
std::atomic<tLogTest*> gSentHookOwner{nullptr};
std::atomic<tLogTest*> gCommandOwner{nullptr};
thread_local bool tReportingSentFailure = false;

std::string settingOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}


}  // namespace

cloudlog::TLogLevel WireLevel(TLevel level) {
  switch (level) {
    case xError: return TLogLevel::Error;
    case xWarn: return TLogLevel::Warning;
    case xinfo: return TLogLevel::Info;
    case xNormal: break;
  }
  return TLogLevel::FYI;
}

std::string AppLevelText(TLevel level) {
  switch (level) {
    case xError: return "Error";
    case xWarn: return "Warning";
    case xinfo: return "Info";
    case xNormal: break;
  }
  return "";
}

std::string WireLevelText(int32_t level) {
  switch (level) {
    case 0: return "Info";
    case 1: return "";
    case 2: return "Warning";
    case 3: return "Error";
    default: return std::to_string(level);
  }
}

// ---- construction ------------------------------------------------------------------------

tLogTest::tLogTest(bool aenabled)
    : watches(std::make_unique<rtl::TStringList>()),
      Dev(std::make_unique<rtl::TStringList>()),
      LC(std::make_unique<rtl::TStringList>()),
      fEnabled(aenabled) {
  Dev->SetCommaText(settingOr("KORVANE_DEV_MACHINES", "KORVANE-DEV1,KORVANE-DEV2"));
  // The logger constructed last before the broker client exists receives the client.
  gCreateHookOwner = this;
  CloudLog::SetOnLoggerCreate([this](void* sender, cloudlog::TCloudLogger* logger) {
    AfterLoggerCreate(sender, logger);
  });
}

tLogTest::~tLogTest() {
  SetEnableWatches(false);
  tLogTest* self = this;
  if (gCreateHookOwner.compare_exchange_strong(self, nullptr)) CloudLog::SetOnLoggerCreate(nullptr);
  self = this;
  if (gSentHookOwner.compare_exchange_strong(self, nullptr)) CloudLog::SetOnSend(nullptr);
  self = this;
  if (gCommandOwner.compare_exchange_strong(self, nullptr))
    if (auto logger = CloudLog::Logger()) logger->SetOnQe5Cmd(nullptr);
}

void tLogTest::Init(const std::string& aserver, const std::string& aservice, int32_t aport) {
  std::string address = "tcp://" + aserver + ":" + std::to_string(aport);
  CloudLog::Connect(address, aservice);
  LogURI = address;
  server = aserver;
  service = aservice;
  CloudLog::SetLogLevel(TLogLevel::Info);
  fEnabled = true;
  Send(rtl::Variant(getInfoStr()), xNormal);
  if (TWatch* w = wm(); w && w->msgwatch) w->msgwatch->connected = rtl::Now();
}

void tLogTest::init() { Init(settingOr("KORVANE_BROKER_HOST2", "localhost"), "test", 7337); }

void tLogTest::disConnect() {
  CloudLog::Disconnect();
  SetInfoStr("");
  fEnabled = false;
}

bool tLogTest::Enabled() const {
  if (fMyCFG) return fMyCFG->enable();
  return fEnabled.load();
}

// ---- send paths --------------------------------------------------------------------------

void tLogTest::count() {
  ++fmsgcount;
  VridGlobalMsgCount.fetch_add(1, std::memory_order_relaxed);  // atomic arithmetic wraps
  if (TWatch* w = wm(); w && w->msgwatch) w->msgwatch->msg();
}

bool tLogTest::passes(TLevel aLevel) { return WireLevel(aLevel) >= CloudLog::LogLevel(); }

void tLogTest::sendText(const std::string& text, TLevel aLevel) {
  CloudLog::Send(text, static_cast<int32_t>(WireLevel(aLevel)), std::string(), 0, {}, fOwnerClass, {});
}

void tLogTest::sendObject(const std::string& text, const rtl::TObject* aobject, TLogLevel level,
                          rtl::TMemberVisibility vis, int depth) {
  CloudLog::SendObject(text, aobject, vis, depth, level, std::string(), fOwnerClass);
}

void tLogTest::Send(const rtl::Variant& v, TLevel aLevel) {
  if (!Enabled()) return;
  if (passes(aLevel)) sendText(rtl::VarToStr(v), aLevel);  // text only for what is sent
  count();
}

void tLogTest::Send(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel) {
  if (!Enabled()) return;
  sendObject(rtl::VarToStr(v), aobject, WireLevel(aLevel), rtl::TMemberVisibility::mvPublished, 5);
  count();
}

void tLogTest::Send(const std::string& s, const rtl::Variant& v, TLevel aLevel) {
  if (!Enabled()) return;
  if (passes(aLevel)) sendText(s + " = " + VariantToStr(v, false), aLevel);
  count();
}

void tLogTest::Send(const std::string& s, const rtl::TStrings* v) {
  if (!Enabled()) return;
  if (v && CloudLog::LogLevel() == TLogLevel::Info) {
    std::string text = v->CommaText();
    CloudLog::Send(s + " (" + std::to_string(v->Count()) + ")", static_cast<int32_t>(TLogLevel::Info),
                   std::string(), cloudlog::LOG_FORMAT_TSTRINGS, cloudlog::TBytes(text.begin(), text.end()),
                   fOwnerClass, {});
  }
  count();
}

void tLogTest::SendBig(const rtl::Variant& v, const rtl::TObject* aobject) {
  if (!Enabled()) return;
  sendObject(rtl::VarToStr(v), aobject, TLogLevel::Info, rtl::TMemberVisibility::mvPrivate, 10);
  count();
}

void tLogTest::error(const rtl::Variant& v, TLevel aLevel) {
  if (!Enabled()) return;
  Send(v, aLevel);
  count();
}

void tLogTest::error(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel) {
  if (!Enabled()) return;
  Send(v, aobject, aLevel);
  count();
}

void tLogTest::error(const std::string& s, const rtl::Variant& v, TLevel aLevel) {
  if (!Enabled()) return;
  Send(s, v, aLevel);
  count();
}

void tLogTest::warn(const rtl::Variant& v, TLevel aLevel) { error(v, aLevel); }
void tLogTest::warn(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel) { error(v, aobject, aLevel); }
void tLogTest::warn(const std::string& s, const rtl::Variant& v, TLevel aLevel) { error(s, v, aLevel); }

void tLogTest::info(const rtl::Variant& v) {
  if (!Enabled()) return;
  Send(v, xinfo);
  count();
}

void tLogTest::vs(const rtl::Variant& v) { Send(v, xNormal); }

void tLogTest::vo(const rtl::TObject* aobject) {
  if (!Enabled() || !aobject) return;
  SendBig(rtl::Variant(aobject->ClassName()), aobject);
}

void tLogTest::Log(const std::string& adesc, const rtl::Variant& aval, const std::string& acol,
                   const rtl::TObject*) {
  if (!Enabled()) return;
  std::string value = rtl::VarToStr(aval);
  if (logtoserver) {
    TLogLevel level = acol == "red" ? TLogLevel::Error : acol == "blue" ? TLogLevel::Warning : TLogLevel::Info;
    if (level >= CloudLog::LogLevel())
      CloudLog::Send(adesc + " = " + value, static_cast<int32_t>(level), std::string(), 0, {}, fOwnerClass, {});
  }
  if (logtodebug) rtl::Platform().DebugOutput(adesc + " " + value);
}

void tLogTest::AppLog(const rtl::Variant& v, TLevel aLevel) {
  tLogTest* f = flog();
  if (f && f->fonAppLog) f->fonAppLog(v, AppLevelText(aLevel));
}

// ---- information and commands ------------------------------------------------------------

namespace {
std::mutex gInfoStrLock;  // the stored text is read by the broker worker (init command)
}

void tLogTest::SetInfoStr(const std::string& value) {
  std::lock_guard lock(gInfoStrLock);
  fInfoStr = value;
}

std::string tLogTest::getInfoStr() {
  std::string result;
  {
    std::lock_guard lock(gInfoStrLock);
    result = fInfoStr;
  }
  if (result.empty()) {
    StartTimer("GetInfoIf");
    tLogInfo* info = logInfo();
    info->GetInfoIf();
    EndTimer("GetInfoIf");
    rtl::IPlatform& p = rtl::Platform();
    result += "!n=" + p.DeviceName() + " (" + p.UserName() + ")\r\n";
    result += "cpu=" + p.DeviceName() + "\r\n";
    result += "user=" + p.UserName() + "\r\n";
    result += "exe=" + rtl::ExePath() + "\r\n";
    result += info->LinesText();
  }
  cloudlog::SetLoggerInfoStr(result);
  return result;
}

void tLogTest::qe5CmdIn(void*, const std::string& acmd, std::string&) {
  Send(rtl::Variant("CommandIn " + acmd), xNormal);
  std::string lower = rtl::LowerCase(acmd);
  if (lower == "quit") return;
  if (lower == "init") Send(rtl::Variant(getInfoStr()), xNormal);
}

void tLogTest::AfterLoggerCreate(void*, cloudlog::TCloudLogger* logger) {
  if (!logger) return;
  gCommandOwner = this;
  logger->SetOnQe5Cmd([this](void* sender, const std::string& acmd, std::string& r) { qe5CmdIn(sender, acmd, r); });
}

void tLogTest::hookSent() {
  gSentHookOwner = this;
  CloudLog::SetOnSend([this](const std::string& msg, int32_t level, const std::string& svc, int32_t fmt,
                             const cloudlog::TBytes& data) { gSent(msg, level, svc, fmt, data); });
}

void tLogTest::SetOnLogSent(tLogTestSend handler) {
  fonLogSent = std::move(handler);
  hookSent();
}

void tLogTest::SetOnLogSentSimples(tLogTestSendSimples handler) {
  fonLogSentSimples = std::move(handler);
  hookSent();
}

void tLogTest::gSent(const std::string& AMsg, int32_t ALevel, const std::string& AService, int32_t ADataFormat,
                     const cloudlog::TBytes& AData) {
  // The failure report below is a sent record itself; while it is on its way the handlers
  // are not asked again, so a handler that always fails cannot loop.
  if (tReportingSentFailure) return;
  std::string text = WireLevelText(ALevel);
  try {
    if (fonLogSent) fonLogSent(AMsg, text, AService, ADataFormat, AData);
    if (fonLogSentSimples) fonLogSentSimples(AMsg, text);
  } catch (const std::exception& e) {
    tReportingSentFailure = true;
    try {
      vrid().error("gsent", rtl::Variant(std::string(e.what())), xError);
    } catch (...) {
    }
    tReportingSentFailure = false;
  }
}

void tLogTest::SetOnEH(tEHEvent handler) {
  if (this == flog()) {
    for (tLogTest* l : RegisteredLoggers()) l->fonEH = handler;
  }
  fonEH = std::move(handler);
}

void tLogTest::SetOnAppLog(tAppLogEvent handler) {
  if (this == flog()) {
    for (tLogTest* l : RegisteredLoggers()) l->fonAppLog = handler;
  }
  fonAppLog = std::move(handler);
}

// ---- timers, unhandled exceptions, viewer, device line -----------------------------------

void tLogTest::StartTimer(const std::string& aName) {
  DefaultTimer = rtl::Now();
  Send(rtl::Variant("Timer Started [" + aName + "]"), xNormal);
}

void tLogTest::EndTimer(const std::string& aname) {
  constexpr double kMsPerDay = 86400000.0;
  auto elapsedMs = [&] { return static_cast<int64_t>((rtl::Now().value - DefaultTimer.value) * kMsPerDay); };
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  auto text = [&](int64_t v) { return rtl::FloatToStrFixed(static_cast<double>(v), 2, fs); };
  std::string ms = text(elapsedMs());
  std::string s = text(elapsedMs() / 1000);
  std::string m = text(elapsedMs() / 60000);
  Send(rtl::Variant("TIMER ENDED [" + aname + "] ms: " + ms + " s: " + s + " m: " + m), xNormal);
}

void tLogTest::EH(rtl::TObject* sender, const std::exception& E) {
  if (!Enabled()) return;
  std::string text = E.what();
  if (sender) text += "(" + sender->ClassName() + ")";
  Send(rtl::Variant("UNHANDLED EXCEPTION " + text), xNormal);
  tLogTest* f = flog();
  if (f && f->fonEH) f->fonEH(sender, E);
}

void tLogTest::RunClient() {
  // The viewer is only looked for, never started.
  if (rtl::FileExists(rtl::ExeFolder() + "/vrid")) return;
  if (rtl::FileExists("/opt/vrid/vrid")) return;
  rtl::Platform().MessageBox("Cannot find client");
}

std::string tLogTest::GetDeviceInfo() {
  rtl::IPlatform& p = rtl::Platform();
  return "Ver: " + AppVer() + " " + p.UserName() + " " + p.DeviceSummary();
}

void tLogTest::SendDeviceInfo() {
  if (Enabled()) Send(rtl::Variant(GetDeviceInfo()), xNormal);
}

std::string tLogTest::NewInfo() {
  try {
    tLogInfo* info = logInfo();
    info->GetInfo();
    Send(rtl::Variant(info->JsonText()), xNormal);
  } catch (const std::exception& e) {
    error(rtl::Variant(std::string(e.what())), xError);
  }
  return std::string();
}

std::string tLogTest::cpu() const { return rtl::UpperCase(rtl::Platform().DeviceName()); }

bool tLogTest::isDev() const { return Dev->IndexOf(cpu()) >= 0; }

// ---- the logger's own watches ------------------------------------------------------------

void tLogTest::W(const std::string& aname, const std::string& aval) {
  std::string line = aname + "=" + aval;
  int i = watches->IndexOfName(aname);
  if (i < 0) watches->Add(line);
  else watches->Put(i, line);
}

void tLogTest::W(const std::string& aname, bool aval) { W(aname, std::string(aval ? "True" : "False")); }
void tLogTest::W(const std::string& aname, int32_t aval) { W(aname, std::to_string(aval)); }
void tLogTest::W(const std::string& aname, double aval) { W(aname, rtl::FloatToStr(aval)); }

void tLogTest::SetEnableWatches(bool value) {
  fEnableWatches = value;
  auto& mm = rtl::TMessageManager::DefaultManager();
  if (fLiveWatchesSubscription) {
    mm.Unsubscribe(fLiveWatchesSubscription);
    fLiveWatchesSubscription = 0;
  }
  if (value)
    fLiveWatchesSubscription = mm.Subscribe<cloudlog::TLiveWatchesMessage>(
        [this](const void* sender, cloudlog::TLiveWatchesMessage& m) { HandleLiveWatches(sender, m); });
}

void tLogTest::HandleLiveWatches(const void*, rtl::TMessageBase& M) {
  auto* msg = dynamic_cast<cloudlog::TLiveWatchesMessage*>(&M);
  TWatch* w = wm();
  if (!msg || !Enabled() || !w || !w->Started()) return;
  if (onWatches) onWatches(*watches);
  for (const auto& [name, value] : w->AllValuesSnapshot()) msg->Add(name, value, cloudlog::TWatchAlign::Left);
}

// ---- the class switch --------------------------------------------------------------------

void tLogTest::SetOwnerClass(const std::string& value) {
  fOwnerClass = value;
  if (value.empty()) {
    SetMyCFG(nullptr);
    return;
  }
  tLogCFG* cfg = oLog();
  SetMyCFG(cfg ? cfg->GetClass(value) : nullptr);
}

void tLogTest::SetMyCFG(tLogClassCFG* value) {
  fMyCFG = value;
  if (value) fEnabled = value->enable();
}

bool tLogTest::isMine(const rtl::TObject* aObject) const {
  if (!fMyCFG || !aObject) return false;
  return rtl::LowerCase(fMyCFG->OwnerClass()) == rtl::LowerCase(aObject->ClassName());
}

// ---- read-only state ---------------------------------------------------------------------

double tLogTest::Clientid() const { return CloudLog::GetClientID(); }
bool tLogTest::Connected() const { return CloudLog::Logger() != nullptr; }
cloudlog::TZMQState tLogTest::State() const {
  auto logger = CloudLog::Logger();
  return logger ? logger->State() : cloudlog::TZMQState::Idle;
}

}  // namespace applog
