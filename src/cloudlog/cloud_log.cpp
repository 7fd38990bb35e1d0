#include "korvane/cloudlog/cloud_log.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "crash_report.h"

#include "korvane/cloudlog/object_dump.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/component.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/format_settings.h"
#include "korvane/rtl/object.h"
#include "korvane/rtl/strings.h"

namespace cloudlog {

namespace {

// KORVANE_FLUSH_SECONDS: 0 to 3600, fractions allowed; anything else keeps the default.
int64_t FlushMsFromEnvironment() {
  constexpr int64_t kDefaultMs = 2000;
  const char* text = std::getenv("KORVANE_FLUSH_SECONDS");
  if (text == nullptr || *text == 0) return kDefaultMs;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  if (end == text || *end != 0 || !std::isfinite(seconds) || seconds < 0 || seconds > 3600) return kDefaultMs;
  return static_cast<int64_t>(seconds * 1000.0);
}

// KORVANE_CRASH_REPORT=0 (or "off", "false") turns the crash report off.
bool CrashReportFromEnvironment() {
  const char* text = std::getenv("KORVANE_CRASH_REPORT");
  if (text == nullptr) return true;
  std::string_view v(text);
  return !(v == "0" || v == "off" || v == "false");
}

// The facade's class state. The client pointer, texts and hooks are guarded by one lock,
// held only to copy them or to hand a changed setting to the live client (which never
// waits); the filter is atomic.
struct TState {
  std::mutex Lock;
  std::string Broker = "tcp://127.0.0.1:7337";
  std::string Service = "Default";
  // The service as senders read it, without the lock: a text that is never changed once
  // published. Texts replaced by a later change stay (a sender may still read one); services
  // change a handful of times in a process.
  std::atomic<const std::string*> ServiceText{new std::string("Default")};
  std::vector<std::unique_ptr<const std::string>> FormerServices;
  std::shared_ptr<TCloudLogger> Logger;
  // The client as senders use it, without the lock or a reference count: published when
  // made, cleared before it is let go. A sender counts itself in the senders of the current
  // era while it uses the client; letting go of a client starts a new era and waits until
  // the senders of the old one are done (sends never wait, so that is short).
  std::atomic<TCloudLogger*> Live{nullptr};
  std::atomic<uint64_t> Era{0};
  std::atomic<int64_t> Senders[2] = {};
  std::mutex EraLock;  // one era change at a time
  std::shared_ptr<const CloudLog::tlogCreateEvent> OnCreate;
  std::shared_ptr<const CloudLog::tlogsendevent> OnSend;
  // Sends read this without the lock: whether a send hook is set.
  std::atomic<bool> HasOnSend{false};
  std::mutex CreateLock;  // one first send creates the client
  std::atomic<size_t> MaxQueued{DEFAULT_MAX_QUEUED_MESSAGES};
  std::atomic<int64_t> FlushMs{FlushMsFromEnvironment()};
  // The program is ending (exit handlers run): no new client, later records are dropped.
  std::atomic<bool> Ended{false};

  std::mutex InfoLock;
  std::string InfoStr;
  std::atomic<bool> DebugMode{false};
  std::vector<std::string> DebugLog;
};

TState& State() {
  // Kept until the process ends: logging may go on from other threads during shutdown.
  static TState* s = [] {
    SetCrashReportOn(CrashReportFromEnvironment());
    return new TState();
  }();
  return *s;
}

// Counts the calling sender in the current era until it calls LeaveEra with the index.
size_t EnterEra(TState& s) {
  for (;;) {
    uint64_t era = s.Era.load();
    size_t i = era & 1;
    s.Senders[i].fetch_add(1);
    if (s.Era.load() == era) return i;  // an era change after this waits for us
    s.Senders[i].fetch_sub(1);
  }
}

void LeaveEra(TState& s, size_t i) { s.Senders[i].fetch_sub(1, std::memory_order_release); }

// Starts a new era and waits until every sender of the old one is done: none of them can
// still use a client cleared before the call.
void WaitForSendersOfThisEra(TState& s) {
  std::lock_guard lock(s.EraLock);
  size_t old = s.Era.fetch_add(1) & 1;
  while (s.Senders[old].load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

// The calling sender counted in the current era for its lifetime.
class TEraGuard {
 public:
  explicit TEraGuard(TState& s) : s_(s), era_(EnterEra(s)) {}
  ~TEraGuard() { LeaveEra(s_, era_); }
  TEraGuard(const TEraGuard&) = delete;
  TEraGuard& operator=(const TEraGuard&) = delete;

 private:
  TState& s_;
  size_t era_;
};

// Hands the record to the published client; false when there is none yet.
bool SendToLive(const std::string& msg, int32_t level, const std::string& service, int32_t dataFormat,
                const TBytes& data, const std::string& logClass, const TBytes& messageData,
                const rtl::TCallSite* site) {
  TState& s = State();
  TEraGuard inEra(s);
  TCloudLogger* live = s.Live.load();
  if (!live) return false;
  live->Send(service, msg, level, dataFormat, data, logClass, messageData, site);
  return true;
}

bool Filtered(TLogLevel level) { return level < CloudLog::LogLevel(); }

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

// At the program's end (return from main, exit) the client goes as Disconnect lets it go:
// what is queued is flushed first. Registered when the first client is made, after the
// process-wide objects the flush uses, so that they are still there when it runs.
void FlushAtExit() {
  State().Ended.store(true);
  CloudLog::Disconnect();
}

void PrepareForTheEnd() {
  static std::once_flag once;
  std::call_once(once, [] {
    rtl::TMessageManager::DefaultManager();
    TZContext::ProcessShared();
    std::atexit(FlushAtExit);
    if (CrashReportOn()) InstallCrashReport();
  });
}

std::shared_ptr<TCloudLogger> EnsureLogger() {
  TState& s = State();
  {
    std::lock_guard lock(s.Lock);
    if (s.Logger || s.Ended.load()) return s.Logger;
  }
  PrepareForTheEnd();
  std::shared_ptr<TCloudLogger> made;
  std::shared_ptr<const CloudLog::tlogCreateEvent> hook;
  {
    std::lock_guard create(s.CreateLock);
    {
      std::lock_guard lock(s.Lock);
      if (s.Logger || s.Ended.load()) return s.Logger;
    }
    made = std::make_shared<TCloudLogger>();
    // Starting the worker is kept out of the state lock; a broker changed meanwhile is
    // applied below, when the client is published.
    made->SetBroker(CloudLog::Broker());
    std::lock_guard lock(s.Lock);
    made->SetBroker(s.Broker);
    made->SetMaxQueuedMessages(s.MaxQueued.load());
    s.Logger = made;
    s.Live.store(made.get());
    hook = s.OnCreate;
  }
  if (hook && *hook) (*hook)(nullptr, made.get());
  return made;
}

void Append(std::string& out, double v, char conv, int precision) {
  char buf[400];
  std::to_chars_result r;
  if (!std::isfinite(v)) {
    out += std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
    return;
  }
  if (conv == 'f')
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision < 0 ? 6 : precision);
  else if (conv == 'e')
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision < 0 ? 6 : precision);
  else {
    out += rtl::FloatToStr(v, rtl::InvariantFormatSettings());
    return;
  }
  out.append(buf, r.ptr);
}

void AppendArg(std::string& out, const TFormatArg& a, char conv, int precision) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          out += v;
        } else if constexpr (std::is_same_v<T, const char*>) {
          out += v ? v : "";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "True" : "False";
        } else if constexpr (std::is_same_v<T, double>) {
          Append(out, v, conv, precision);
        } else {
          if (conv == 'f' || conv == 'e' || conv == 'g') {
            Append(out, static_cast<double>(v), conv, precision);
          } else {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, v, conv == 'x' ? 16 : 10);
            std::string digits(buf, r.ptr);
            if (conv == 'x')
              for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out += digits;
          }
        }
      },
      a);
}

}  // namespace

std::string FormatPattern(const std::string& pattern, std::initializer_list<TFormatArg> args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  auto arg = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    int precision = -1;
    if (pattern[j] == '.') {
      precision = 0;
      ++j;
      while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && precision < 100)
        precision = precision * 10 + (pattern[j++] - '0');
    }
    if (j >= pattern.size() || std::string_view("sdufgex").find(pattern[j]) == std::string_view::npos ||
        arg == args.end()) {
      out += c;
      continue;
    }
    AppendArg(out, *arg++, pattern[j], precision);
    i = j;
  }
  return out;
}

std::string LoggerInfoStr() {
  std::lock_guard lock(State().InfoLock);
  return State().InfoStr;
}
void SetLoggerInfoStr(const std::string& value) {
  std::lock_guard lock(State().InfoLock);
  State().InfoStr = value;
}
bool vridDebugMode() { return State().DebugMode.load(); }
void SetVridDebugMode(bool value) { State().DebugMode = value; }
std::vector<std::string> VridLog() {
  std::lock_guard lock(State().InfoLock);
  return State().DebugLog;
}
void AddToVridLog(const std::string& text) {
  std::lock_guard lock(State().InfoLock);
  State().DebugLog.push_back(text);
}

// --- state -----------------------------------------------------------------------------

namespace {
// Every change of the broker goes through here: the stored address and the live client
// move together, so no change waits for a later send to notice it. Called with the state
// lock held; the client's setter only hands the address to its worker.
void RetargetLocked(TState& s, const std::string& broker) {
  s.Broker = broker;
  if (s.Logger) s.Logger->SetBroker(broker);
}
// The same for the service: the stored text and the one senders read move together.
void PublishServiceLocked(TState& s, const std::string& service) {
  s.Service = service;
  if (*s.ServiceText.load() == service) return;
  s.FormerServices.emplace_back(s.ServiceText.exchange(new std::string(service)));
}
}  // namespace

void CloudLog::Connect(const std::string& ABroker, const std::string& AService) {
  {
    std::lock_guard lock(State().Lock);
    RetargetLocked(State(), ABroker);
    PublishServiceLocked(State(), AService);
  }
  Send("connected", static_cast<int32_t>(TLogLevel::Error), AService, LOG_FORMAT_CONNECTED, TBytes());
}

void CloudLog::Disconnect() {
  TState& s = State();
  std::shared_ptr<TCloudLogger> old;
  {
    std::lock_guard lock(s.Lock);
    old.swap(s.Logger);
    s.Live.store(nullptr);
  }
  WaitForSendersOfThisEra(s);
  // Freed here unless another thread still holds it (Logger()); then when that one lets go.
}

void CloudLog::SetLogLevel(TLogLevel ALevel) { detail::gLogLevelFilter.store(static_cast<int>(ALevel)); }

double CloudLog::GetClientID() {
  auto l = Logger();
  return l ? l->clientID() : 0.0;
}

std::string CloudLog::Broker() {
  std::lock_guard lock(State().Lock);
  return State().Broker;
}
void CloudLog::SetBroker(const std::string& value) {
  std::lock_guard lock(State().Lock);
  RetargetLocked(State(), value);
}
std::string CloudLog::Service() {
  std::lock_guard lock(State().Lock);
  return State().Service;
}
void CloudLog::SetService(const std::string& value) {
  std::lock_guard lock(State().Lock);
  PublishServiceLocked(State(), value);
}
const std::string& CloudLog::ServiceName() { return *State().ServiceText.load(std::memory_order_acquire); }
std::shared_ptr<TCloudLogger> CloudLog::Logger() {
  std::lock_guard lock(State().Lock);
  return State().Logger;
}
void CloudLog::SetOnLoggerCreate(tlogCreateEvent handler) {
  auto p = handler ? std::make_shared<const tlogCreateEvent>(std::move(handler)) : nullptr;
  std::lock_guard lock(State().Lock);
  State().OnCreate = std::move(p);
}
void CloudLog::SetOnSend(tlogsendevent handler) {
  auto p = handler ? std::make_shared<const tlogsendevent>(std::move(handler)) : nullptr;
  std::lock_guard lock(State().Lock);
  State().HasOnSend.store(p != nullptr);
  State().OnSend = std::move(p);
}
void CloudLog::SetMaxQueuedMessages(size_t value) {
  std::lock_guard lock(State().Lock);
  State().MaxQueued = value > 0 ? value : 1;
  if (State().Logger) State().Logger->SetMaxQueuedMessages(State().MaxQueued.load());
}
size_t CloudLog::MaxQueuedMessages() { return State().MaxQueued.load(); }

void CloudLog::SetFlushTimeout(std::chrono::milliseconds value) {
  std::lock_guard lock(State().Lock);
  State().FlushMs = value.count() > 0 ? value.count() : 0;
  if (State().Logger) State().Logger->SetFlushTimeout(value);
}
std::chrono::milliseconds CloudLog::FlushTimeout() { return std::chrono::milliseconds(State().FlushMs.load()); }

void CloudLog::SetCrashReport(bool on) {
  SetCrashReportOn(on);
  // Installed with the first client; switched on later, it is installed now if one exists.
  if (on && State().Live.load() != nullptr) InstallCrashReport();
}
bool CloudLog::CrashReport() { return CrashReportOn(); }

// What the crash report uses: the published client as it is (the process is dying, nothing
// lets it go any more) and the flush timeout.
TCloudLogger* CrashReportClient() { return State().Live.load(); }
std::chrono::milliseconds CrashReportDeadline() { return CloudLog::FlushTimeout(); }

// --- sends -----------------------------------------------------------------------------

void CloudLog::Send(const std::string& AMsg, int32_t ALevel, const std::string& AService, int32_t ADataFormat,
                    const TBytes& AData, const std::string& ALogClass, const TBytes& AMessageData,
                    const rtl::TCallSite* ASite) {
  if (!SendToLive(AMsg, ALevel, AService, ADataFormat, AData, ALogClass, AMessageData, ASite)) {
    std::shared_ptr<TCloudLogger> logger = EnsureLogger();
    if (!logger) return;  // the program's end has begun
    logger->Send(AService, AMsg, ALevel, ADataFormat, AData, ALogClass, AMessageData, ASite);
  }
  if (!State().HasOnSend.load()) return;
  std::shared_ptr<const tlogsendevent> hook;
  {
    std::lock_guard lock(State().Lock);
    hook = State().OnSend;
  }
  if (hook && *hook) (*hook)(AMsg, ALevel, AService, ADataFormat, AData);
}

#define KV_FILTER(level) \
  if (Filtered(level)) return
#define KV_LEVEL(level) static_cast<int32_t>(level)

void CloudLog::Send(const std::string& AMsg, TLogLevel ALevel, const std::string& AService,
                    const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  Send(AMsg, KV_LEVEL(ALevel), AService, LOG_FORMAT_NONE, TBytes(), ALogClass, AMessageData);
}

void CloudLog::SendFmt(const std::string& AMsg, std::initializer_list<TFormatArg> AArgs, TLogLevel ALevel,
                       const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  Send(FormatPattern(AMsg, AArgs), KV_LEVEL(ALevel), AService, LOG_FORMAT_NONE, TBytes(), ALogClass, AMessageData);
}

void CloudLog::SendText(const std::string& AMsg, const std::string& AValue, TLogLevel ALevel,
                        const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  Send(AMsg + " = " + AValue, KV_LEVEL(ALevel), AService, LOG_FORMAT_NONE, TBytes(), ALogClass, AMessageData);
}

void CloudLog::SendInteger(const std::string& AMsg, int32_t AValue, TLogLevel ALevel, const std::string& AService,
                           const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  Send(AMsg + " = " + std::to_string(AValue), KV_LEVEL(ALevel), AService, LOG_FORMAT_NONE, TBytes(), ALogClass,
       AMessageData);
}

void CloudLog::SendBoolean(const std::string& AMsg, bool AValue, TLogLevel ALevel, const std::string& AService,
                           const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  Send(AMsg + " = " + (AValue ? "True" : "False"), KV_LEVEL(ALevel), AService, LOG_FORMAT_NONE, TBytes(),
       ALogClass, AMessageData);
}

void CloudLog::SendFloat(const std::string& AMsg, double AValue, TLogLevel ALevel, const std::string& AService,
                         const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  Send(AMsg + " = " + rtl::FloatToStr(AValue, rtl::InvariantFormatSettings()), KV_LEVEL(ALevel), AService,
       LOG_FORMAT_NONE, TBytes(), ALogClass, AMessageData);
}

void CloudLog::SendStrings(const std::string& AMsg, const rtl::TStrings* AValue, TLogLevel ALevel,
                           const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  if (AValue == nullptr) return;
  Send(AMsg, KV_LEVEL(ALevel), AService, LOG_FORMAT_TSTRINGS, ToBytes(AValue->CommaText()), ALogClass,
       AMessageData);
}

void CloudLog::SendBytes(const std::string& AMsg, const TBytes& AValue, TLogLevel ALevel,
                         const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  Send(AMsg, KV_LEVEL(ALevel), AService, LOG_FORMAT_MEMORY, AValue, ALogClass, AMessageData);
}

void CloudLog::SendMemory(const std::string& AMsg, const void* AAddress, std::ptrdiff_t ASize, TLogLevel ALevel,
                          const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData) {
  KV_FILTER(ALevel);
  if (AAddress == nullptr || ASize <= 0) return;
  const auto* p = static_cast<const uint8_t*>(AAddress);
  Send(AMsg, KV_LEVEL(ALevel), AService, LOG_FORMAT_MEMORY, TBytes(p, p + ASize), ALogClass, AMessageData);
}

void CloudLog::SendObject(const std::string& AMsg, const rtl::TObject* AObject,
                          rtl::TMemberVisibility AMinFieldVisibility, int AMaxNesting, TLogLevel ALevel,
                          const std::string& AService, const std::string& ALogClass, const TBytes& AMessageData,
                          const rtl::TCallSite* ASite) {
  KV_FILTER(ALevel);
  if (AObject == nullptr) return;
  std::string json = ObjectToJson(AObject, AMinFieldVisibility, AMaxNesting);
  TBytes data = json.empty() ? TBytes() : ZCompress(json);
  Send(AMsg, KV_LEVEL(ALevel), AService, LOG_FORMAT_OBJECT, data, ALogClass, AMessageData, ASite);
}

#undef KV_FILTER
#undef KV_LEVEL

namespace {
std::string InstancePrefix(const rtl::TObject* instance) {
  if (instance == nullptr) return {};
  if (const auto* c = dynamic_cast<const rtl::TComponent*>(instance))
    return c->ClassName() + "(" + c->Name() + ").";
  return instance->ClassName() + ".";
}
}  // namespace

void CloudLog::EnterMethod(const std::string& AMethodName, const std::string& AService) {
  Send(AMethodName, LOG_LEVEL_ENTER_METHOD, AService, LOG_FORMAT_NONE, TBytes());
}
void CloudLog::ExitMethod(const std::string& AMethodName, const std::string& AService) {
  Send(AMethodName, LOG_LEVEL_EXIT_METHOD, AService, LOG_FORMAT_NONE, TBytes());
}
void CloudLog::EnterMethod(const rtl::TObject* AInstance, const std::string& AMethodName, const std::string& AService) {
  EnterMethod(InstancePrefix(AInstance) + AMethodName, AService);
}
void CloudLog::ExitMethod(const rtl::TObject* AInstance, const std::string& AMethodName, const std::string& AService) {
  ExitMethod(InstancePrefix(AInstance) + AMethodName, AService);
}

std::string CloudLog::ObjectToJson(const rtl::TObject* AObject, rtl::TMemberVisibility AMinFieldVisibility,
                                   int AMaxNesting) {
  return cloudlog::ObjectToJson(AObject, AMinFieldVisibility, AMaxNesting);
}

}  // namespace cloudlog
