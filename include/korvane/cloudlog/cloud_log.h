#pragma once
// CloudLog: the class-level facade the program logs through. It holds the broker address,
// the service name and the level filter, makes the one broker client on first use, turns
// values of many kinds into a message text or a data payload, and dumps objects as JSON.
// All of its state may be read and changed from any thread. A changed setting (broker,
// queue bound) reaches the live client at once. No call waits on the network: the client's
// worker connects, records wait meanwhile in its bounded queue (drops are counted).
//
// The end of the program (return from main, exit, ShutdownModules, Disconnect) sends what
// is queued first, for at most FlushTimeout; a crash (fatal signal, std::terminate) sends a
// report and flushes within the same time (crash_report.h in the sources). Records logged
// once exit handlers run are dropped.
// Ownership: CloudLog owns its one broker client (TCloudLogger), which lives until the end
// of the program; a dumped object is only read. Threading: as above, any thread. Failure:
// nothing on the send paths throws on the network's account; a record that finds the queue
// full is dropped and counted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/cloudlog/log_records.h"
#include "korvane/rtl/typeinfo.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {
class TObject;
class TStrings;
}  // namespace rtl

namespace cloudlog {

// The logger facade's latest information string, returned for LOG_FORMAT_REQINIT.
std::string LoggerInfoStr();
void SetLoggerInfoStr(const std::string& value);
// Debug capture of sent texts (off unless switched on).
bool vridDebugMode();
void SetVridDebugMode(bool value);
std::vector<std::string> VridLog();
void AddToVridLog(const std::string& text);

// One argument of a format pattern.
using TFormatArg = std::variant<std::string, const char*, int64_t, int32_t, uint64_t, double, bool>;
// Fills "%s", "%d", "%u", "%x", "%g", "%f" / "%.Nf" and "%%" from the arguments; numbers in
// US English form. A directive without an argument is kept as it is.
std::string FormatPattern(const std::string& pattern, std::initializer_list<TFormatArg> args);

namespace detail {
// The level filter, read inline by every filtered call (one relaxed load); set through
// CloudLog::SetLogLevel.
inline constinit std::atomic<int> gLogLevelFilter{static_cast<int>(TLogLevel::Warning)};
}  // namespace detail

class CloudLog {
 public:
  using tlogCreateEvent = std::function<void(void* sender, TCloudLogger* logger)>;
  using tlogsendevent = std::function<void(const std::string& msg, int32_t level, const std::string& service,
                                           int32_t dataFormat, const TBytes& data)>;

  CloudLog() = delete;

  // Stores both, moves the live client to the broker, and sends "connected" (level Error,
  // LOG_FORMAT_CONNECTED) unfiltered.
  static void Connect(const std::string& ABroker, const std::string& AService);
  // Frees the broker client after sending what it still had queued (FlushTimeout).
  static void Disconnect();
  static void SetLogLevel(TLogLevel ALevel);
  static TLogLevel LogLevel() {
    return static_cast<TLogLevel>(detail::gLogLevelFilter.load(std::memory_order_relaxed));
  }
  static double GetClientID();

  static std::string Broker();
  // Stores the endpoint and moves the live client to it (without waiting).
  static void SetBroker(const std::string& value);
  static std::string Service();
  static void SetService(const std::string& value);
  // The service without taking the lock: valid until the process ends, even after a change.
  static const std::string& ServiceName();
  // The broker client, or none.
  static std::shared_ptr<TCloudLogger> Logger();
  static void SetOnLoggerCreate(tlogCreateEvent handler);
  static void SetOnSend(tlogsendevent handler);
  // Bound of the outgoing queue, of the live client and of those made later.
  static void SetMaxQueuedMessages(size_t value);
  static size_t MaxQueuedMessages();
  // How long the end of the program, Disconnect and a crash report wait for queued records
  // to go out: KORVANE_FLUSH_SECONDS (0 to 3600), else 2 s; 0 drops them at once.
  static void SetFlushTimeout(std::chrono::milliseconds value);
  static std::chrono::milliseconds FlushTimeout();
  // The crash report: on unless KORVANE_CRASH_REPORT is 0, off or false.
  static void SetCrashReport(bool on);
  static bool CrashReport();

  // The unfiltered send.
  static void Send(const std::string& AMsg, int32_t ALevel, const std::string& AService, int32_t ADataFormat,
                   const TBytes& AData, const std::string& ALogClass = {}, const TBytes& AMessageData = {},
                   const rtl::TCallSite* ASite = nullptr);

  // The filtered sends: nothing happens when ALevel is below the filter.
  static void Send(const std::string& AMsg, TLogLevel ALevel, const std::string& AService = {},
                   const std::string& ALogClass = {}, const TBytes& AMessageData = {});
  static void SendFmt(const std::string& AMsg, std::initializer_list<TFormatArg> AArgs, TLogLevel ALevel,
                      const std::string& AService = {}, const std::string& ALogClass = {},
                      const TBytes& AMessageData = {});
  static void SendText(const std::string& AMsg, const std::string& AValue, TLogLevel ALevel,
                       const std::string& AService = {}, const std::string& ALogClass = {},
                       const TBytes& AMessageData = {});
  static void SendInteger(const std::string& AMsg, int32_t AValue, TLogLevel ALevel, const std::string& AService = {},
                          const std::string& ALogClass = {}, const TBytes& AMessageData = {});
  static void SendBoolean(const std::string& AMsg, bool AValue, TLogLevel ALevel, const std::string& AService = {},
                          const std::string& ALogClass = {}, const TBytes& AMessageData = {});
  static void SendFloat(const std::string& AMsg, double AValue, TLogLevel ALevel, const std::string& AService = {},
                        const std::string& ALogClass = {}, const TBytes& AMessageData = {});
  static void SendStrings(const std::string& AMsg, const rtl::TStrings* AValue, TLogLevel ALevel,
                          const std::string& AService = {}, const std::string& ALogClass = {},
                          const TBytes& AMessageData = {});
  static void SendBytes(const std::string& AMsg, const TBytes& AValue, TLogLevel ALevel,
                        const std::string& AService = {}, const std::string& ALogClass = {},
                        const TBytes& AMessageData = {});
  static void SendMemory(const std::string& AMsg, const void* AAddress, std::ptrdiff_t ASize, TLogLevel ALevel,
                         const std::string& AService = {}, const std::string& ALogClass = {},
                         const TBytes& AMessageData = {});
  static void SendObject(const std::string& AMsg, const rtl::TObject* AObject,
                         rtl::TMemberVisibility AMinFieldVisibility, int AMaxNesting, TLogLevel ALevel,
                         const std::string& AService = {}, const std::string& ALogClass = {},
                         const TBytes& AMessageData = {}, const rtl::TCallSite* ASite = nullptr);

  // Method entry and exit, whatever the filter; with an instance the name gets
  // "Class(Name)." (components) or "Class." in front.
  static void EnterMethod(const std::string& AMethodName, const std::string& AService = {});
  static void ExitMethod(const std::string& AMethodName, const std::string& AService = {});
  static void EnterMethod(const rtl::TObject* AInstance, const std::string& AMethodName,
                          const std::string& AService = {});
  static void ExitMethod(const rtl::TObject* AInstance, const std::string& AMethodName,
                         const std::string& AService = {});

  static std::string ObjectToJson(const rtl::TObject* AObject, rtl::TMemberVisibility AMinFieldVisibility,
                                  int AMaxNesting);
};

}  // namespace cloudlog

#pragma GCC visibility pop
