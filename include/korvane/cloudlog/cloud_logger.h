#pragma once
// The broker client of the logger: fills and sends log records, and answers the viewer's
// five commands (health check, logger information, live watches, memory usage, free-form
// command) on the protocol's worker thread. Any thread may send or change the broker; both
// return without waiting on the network (the worker connects, records wait in the bounded
// queue). Owned by CloudLog. Freeing it first sends what is still queued, for at most the
// flush timeout (CloudLog::FlushTimeout when it was made); what did not go out in time is
// counted on stderr. TCloudLogger is the made form, rtl::TJoined<TCloudLoggerBody>: it
// stops the worker (with that flush) while the whole client exists. Every record carries the sending thread's system id and name, and a
// sequence number (1, 2, 3, ... per client) that the worker stamps as libzmq takes it.
//
// Threading: see above; the command answers run on the worker. Failure: a command without
// a record is not answered; one whose record does not decode raises EProtocolBufferError,
// which the worker reports as a text; the send paths do not throw on the network's account.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "korvane/cloudlog/cloud_logger_fwd.h"
#include "korvane/cloudlog/log_records.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/rtl/class_log.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

class TCloudLoggerBody : public TZMQClient {
 public:
  // Handler of free-form commands: may change the reply text `r`.
  using tCommandInEvent = std::function<void(void* sender, const std::string& acmd, std::string& r)>;

  TCloudLoggerBody();
  // Reports on stderr what the flush at stop could not deliver.
  ~TCloudLoggerBody() override;

  std::string Broker() const;
  // Asks the worker to connect to the endpoint when it differs from the current one, or
  // when the last attempt failed (state Idle); returns at once, records sent meanwhile
  // wait in the queue. An equal endpoint on a live connection does nothing.
  void SetBroker(const std::string& value);

  double clientID() const { return FClientID.load(); }
  void SetClientID(double value) { FClientID = value; }
  const std::string& AppName() const { return FAppName; }
  uint32_t ProcessId() const { return FProcessId; }

  // Set before commands can arrive; called on the worker thread.
  void SetOnQe5Cmd(tCommandInEvent handler);
  // Answers the class-logger commands (LOG_FORMAT_CLASS_LOGGERS, LOG_FORMAT_SET_CLASS_LOGGER)
  // on the worker thread: true with the reply bytes, false for no answer. None set: no answer.
  using TClassCommandHandler = std::function<bool(int32_t command, const TBytes& args, TBytes& reply)>;
  void SetOnClassCommand(TClassCommandHandler handler);

  // How long freeing the client may wait for queued records to go out; 0 drops them.
  std::chrono::milliseconds FlushTimeout() const { return std::chrono::milliseconds(FFlushTimeout.load()); }
  void SetFlushTimeout(std::chrono::milliseconds value) { FFlushTimeout = value.count() > 0 ? value.count() : 0; }

  using TZMQClient::Send;
  // Fills one record and queues it for `service` (CloudLog's service when empty).
  // `ASite`, when given, fills the record's source file, line and function.
  void Send(const std::string& AService, const std::string& AMsg, int32_t ALevel, int32_t ADataFormat,
            const TBytes& AData, const std::string& ALogClass, const TBytes& AMessageData,
            const rtl::TCallSite* ASite = nullptr);

  // Takes a command message apart after its command byte: the service name, then the
  // command record. False when there is no record frame; raises on a record that does
  // not decode.
  static bool ParseCommand(TZMessage& msg, std::string& service, TLogCommandProtocol& cmd);

  // Reply bytes of three commands.
  TBytes GetMemoryUsage(const TBytes& Args);
  TBytes GetLiveWatches();
  TBytes QE5CMD(const TBytes& Args);

 protected:
  void DoRecv(TZMQCommand command, TZMessage& msg, std::optional<TZFrame>& sentFrom) override;
  std::chrono::milliseconds FlushAtStop() const override { return FlushTimeout(); }

 private:
  mutable std::mutex FBrokerLock;  // orders broker changes; never held across a wait
  std::string FBroker;
  std::string FAppName;
  uint32_t FProcessId;
  std::atomic<double> FClientID;
  std::mutex FHandlerLock;
  tCommandInEvent FonQe5Cmd;
  TClassCommandHandler FOnClassCommand;  // guarded by FHandlerLock
  std::atomic<int64_t> FFlushTimeout;
};

// TCloudLogger, the made form: rtl::TJoined<TCloudLoggerBody> (cloud_logger_fwd.h).

// The calling thread's name as records carry it: "main" for the main thread.
std::string CurrentThreadName();

}  // namespace cloudlog

#pragma GCC visibility pop
