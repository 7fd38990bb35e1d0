#pragma once
// tLogTest: the code base's logger. One process-wide instance (vrid()) and one per class
// (rtl::TObject::vrid(), log_registry.h), each switchable by the configuration file. It turns
// values into text, maps the caller's level onto the wire level, applies the cloud logger's
// filter, counts, and hands records to CloudLog.
//
// Ownership: the loggers belong to the registry (log_registry.h) and live until the process
// ends; values handed to the send paths are copied. Threading: the send paths, the switch
// and the counters may be used from any thread (atomics, no lock on the send path); the
// handlers and the logger's own watches list are set on the main thread. Failure: the send
// paths do not throw on the network's account; a handler's exception reaches its caller.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "korvane/cloudlog/cloud_logger_fwd.h"
#include "korvane/cloudlog/log_records.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/log/thread_count.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/datetime.h"
#include "korvane/rtl/event.h"
#include "korvane/rtl/message_manager.h"
#include "korvane/rtl/object.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/variant.h"

#pragma GCC visibility push(default)  // what a shared build exports


namespace applog {

// The level a caller gives (declared with the logging edge every module sees).
using rtl::TLevel;
using rtl::xError;
using rtl::xinfo;
using rtl::xNormal;
using rtl::xWarn;

// xNormal -> FYI, xError -> Error, xWarn -> Warning, xinfo -> Info.
cloudlog::TLogLevel WireLevel(TLevel level);
// The text given to onAppLog: "", "Error", "Warning", "Info".
std::string AppLevelText(TLevel level);
// The text given to onLogSent: "Info", "", "Warning", "Error" (other levels: their number).
std::string WireLevelText(int32_t level);

class tLogClassCFG;

using tLogTestSend = rtl::TEvent<const std::string& /*AMsg*/, const std::string& /*ALevel*/,
                                 const std::string& /*AService*/, int32_t /*ADataFormat*/,
                                 const cloudlog::TBytes& /*AData*/>;
using tLogTestSendSimples = rtl::TEvent<const std::string& /*AMsg*/, const std::string& /*ALevel*/>;
using tEHEvent = rtl::TEvent<rtl::TObject* /*sender*/, const std::exception& /*E*/>;
using tAppLogEvent = rtl::TEvent<const rtl::Variant& /*v*/, const std::string& /*aLevel*/>;
using tWatchEvent = rtl::TEvent<rtl::TStringList& /*wl*/>;

class tLogTest : public rtl::TObject, public rtl::TClassLog {
  RTTI_DECLARE(tLogTest)

  explicit tLogTest(bool aenabled);
  ~tLogTest() override;

  // ---- connection
  void Init(const std::string& aserver, const std::string& aservice, int32_t aport);
  // Init with the second default broker host (KORVANE_BROKER_HOST2), "test" and 7337.
  void init();
  void init(const std::string& aserver) { Init(aserver, "test", 7337); }
  void disConnect();

  // ---- the switch: the configuration entry's when there is one, else the own one
  bool Enabled() const override;
  void SetEnabled(bool value) { setOwnSwitch(value); }

  // ---- send paths (each takes its caller's place through the defaulted last parameter)
  void Send(const rtl::Variant& v, TLevel aLevel = xNormal, rtl::TWhere where = rtl::TWhere::current()) override;
  void Send(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel,
            rtl::TWhere where = rtl::TWhere::current()) override;
  void Send(const std::string& s, const rtl::Variant& v, TLevel aLevel,
            rtl::TWhere where = rtl::TWhere::current()) override;
  void Send(const std::string& s, const rtl::TStrings* v, rtl::TWhere where = rtl::TWhere::current()) override;
  // The format calls' hand-over (format.h): counted once, sent at the wire level given.
  void SendFormatted(int32_t wireLevel, const std::string& text, const rtl::TCallSite& site) override;
  void SendBig(const rtl::Variant& v, const rtl::TObject* aobject);
  void error(const rtl::Variant& v, TLevel aLevel = xError, rtl::TWhere where = rtl::TWhere::current()) override;
  void error(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel,
             rtl::TWhere where = rtl::TWhere::current()) override;
  void error(const std::string& s, const rtl::Variant& v, TLevel aLevel,
             rtl::TWhere where = rtl::TWhere::current()) override;
  void warn(const rtl::Variant& v, TLevel aLevel = xWarn, rtl::TWhere where = rtl::TWhere::current()) override;
  void warn(const rtl::Variant& v, const rtl::TObject* aobject, TLevel aLevel,
            rtl::TWhere where = rtl::TWhere::current()) override;
  void warn(const std::string& s, const rtl::Variant& v, TLevel aLevel,
            rtl::TWhere where = rtl::TWhere::current()) override;
  void info(const rtl::Variant& v, rtl::TWhere where = rtl::TWhere::current()) override;
  void vs(const rtl::Variant& v);
  void vo(const rtl::TObject* aobject);
  void Log(const std::string& adesc, const rtl::Variant& aval, const std::string& acol,
           const rtl::TObject* aobject);
  void AppLog(const rtl::Variant& v, TLevel aLevel);

  // ---- information and commands
  std::string getInfoStr();
  std::string InfoStr() { return getInfoStr(); }
  void SetInfoStr(const std::string& value);
  void qe5CmdIn(void* sender, const std::string& acmd, std::string& r);
  void AfterLoggerCreate(void* sender, cloudlog::TCloudLogger* logger);
  void gSent(const std::string& AMsg, int32_t ALevel, const std::string& AService, int32_t ADataFormat,
             const cloudlog::TBytes& AData);

  // ---- timers, unhandled exceptions, viewer, device line
  void StartTimer(const std::string& aName);
  void EndTimer(const std::string& aname);
  void EH(rtl::TObject* sender, const std::exception& E);
  void RunClient();
  std::string GetDeviceInfo();
  void SendDeviceInfo();
  std::string NewInfo();
  std::string cpu() const;
  bool isDev() const;

  // ---- watches of the logger
  void W(const std::string& aname, const std::string& aval);
  void W(const std::string& aname, const char* aval) { W(aname, std::string(aval)); }
  void W(const std::string& aname, bool aval);
  void W(const std::string& aname, int32_t aval);
  void W(const std::string& aname, double aval);
  bool EnableWatches() const { return fEnableWatches; }
  void SetEnableWatches(bool value);
  void HandleLiveWatches(const void* sender, rtl::TMessageBase& M);

  // ---- the class switch
  const std::string& OwnerClass() const { return fOwnerClass; }
  void SetOwnerClass(const std::string& value);
  tLogClassCFG* MyCFG() const { return fMyCFG; }
  void SetMyCFG(tLogClassCFG* value);
  bool isMine(const rtl::TObject* aObject) const;

  // ---- handlers (setting them follows the copying rules)
  const tLogTestSend& onLogSent() const { return fonLogSent; }
  void SetOnLogSent(tLogTestSend handler);
  const tLogTestSendSimples& onLogSentSimples() const { return fonLogSentSimples; }
  void SetOnLogSentSimples(tLogTestSendSimples handler);
  const tEHEvent& onEH() const { return fonEH; }
  void SetOnEH(tEHEvent handler);
  const tAppLogEvent& onAppLog() const { return fonAppLog; }
  void SetOnAppLog(tAppLogEvent handler);

  // ---- read-only state
  double Clientid() const;
  bool Connected() const;
  cloudlog::TZMQState State() const;  // Idle when there is no broker client
  std::string AppVer() const { return {}; }
  int64_t msgcount() const { return fmsgcount.load(); }

  std::string service;
  std::string server;
  std::string LogURI;
  bool logtoserver = true;
  bool loglocal = false;
  bool logtodebug = false;
  bool EnableFullSTSend = true;
  bool EnableST = true;
  rtl::TDateTime DefaultTimer;
  tWatchEvent onWatches;
  std::unique_ptr<rtl::TStringList> watches;
  std::unique_ptr<rtl::TStringList> Dev;
  std::unique_ptr<rtl::TStringList> LC;

 private:
  // The helpers of the send paths are not exported, so the library's own calls to them are
  // inlined rather than made through the symbol table.
  // The switch as Enabled() answers it, without the virtual call.
  [[gnu::visibility("hidden")]] bool isOn() const;
  // Counts one message: this logger, the process, the message statistics.
  [[gnu::visibility("hidden")]] void count();
  // Whether the level passes the cloud logger's filter; sendText hands a text record over.
  // The class's level (the gate) and the cloud logger's filter both let the wire level pass.
  [[gnu::visibility("hidden")]] bool passes(int32_t wireLevel) const;
  void sendText(const std::string& text, TLevel aLevel, const rtl::TCallSite& site);
  void sendObject(const rtl::Variant& v, const rtl::TObject* aobject, cloudlog::TLogLevel level,
                  rtl::TMemberVisibility vis, int depth, const rtl::TCallSite& site);
  // Every record of this logger leaves through here: the one place where the call site
  // goes on to the cloud logger once its record carries one.
  void handOver(const std::string& text, int32_t wireLevel, int32_t dataFormat, const cloudlog::TBytes& data,
                const rtl::TCallSite& site);
  // The own switch, and the gate of a logger without a configuration entry.
  void setOwnSwitch(bool on);
  // Installs gSent as the cloud logger's sent hook.
  void hookSent();

  std::atomic<int32_t> fOwnGate{rtl::kGateClosed};  // the gate while there is no entry
  std::string fOwnerClass;
  tLogClassCFG* fMyCFG = nullptr;  // not owned
  TThreadCount fmsgcount;  // every sending thread adds to its own slot
  std::string fInfoStr;
  bool fEnableWatches = false;
  int fLiveWatchesSubscription = 0;
  tLogTestSend fonLogSent;
  tLogTestSendSimples fonLogSentSimples;
  tEHEvent fonEH;
  tAppLogEvent fonAppLog;
};

}  // namespace applog

#pragma GCC visibility pop
