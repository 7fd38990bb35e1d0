#pragma once
// The broker client of the logger: fills and sends log records, and answers the viewer's
// five commands (health check, logger information, live watches, memory usage, free-form
// command) on the protocol's worker thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cloudlog/log_records.h"
#include "cloudlog/zmq_protocol.h"

namespace cloudlog {

class TCloudLogger : public TZMQClientProtocol {
 public:
  // Handler of free-form commands: may change the reply text `r`.
  using tCommandInEvent = std::function<void(void* sender, const std::string& acmd, std::string& r)>;

  TCloudLogger();
  ~TCloudLogger() override;

  std::string Broker() const;
  // Connects (and waits, at most TIMEOUT_CONNECT) when the endpoint differs from the
  // current one; an equal endpoint does nothing.
  void SetBroker(const std::string& value);
  // The same, and remembers which setting of the facade's broker it applied (so a send
  // can tell without copying the endpoint).
  void SetBroker(const std::string& value, uint64_t version);
  uint64_t BrokerVersion() const { return FBrokerVersion.load(std::memory_order_acquire); }

  double clientID() const { return FClientID.load(); }
  void SetClientID(double value) { FClientID = value; }
  const std::string& AppName() const { return FAppName; }
  uint32_t ProcessId() const { return FProcessId; }

  // Set before commands can arrive; called on the worker thread.
  void SetOnQe5Cmd(tCommandInEvent handler);

  using TZMQClientProtocol::Send;
  // Fills one record and queues it for `service` (CloudLog's service when empty).
  void Send(const std::string& AService, const std::string& AMsg, int32_t ALevel, int32_t ADataFormat,
            const TBytes& AData, const std::string& ALogClass, const TBytes& AMessageData);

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

 private:
  mutable std::mutex FBrokerLock;  // held across the connection wait: first sends queue up behind it
  std::string FBroker;
  std::atomic<uint64_t> FBrokerVersion{0};
  std::string FAppName;
  uint32_t FProcessId;
  std::atomic<double> FClientID;
  std::mutex FHandlerLock;
  tCommandInEvent FonQe5Cmd;
};

}  // namespace cloudlog
