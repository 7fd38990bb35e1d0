#pragma once
// The viewer's broker: a Router bound where programs send their records. It prints every
// record, remembers every client it has heard from, and sends viewer commands to them.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cloudlog/log_records.h"
#include "cloudlog/zmq_protocol.h"

namespace logview {

struct TViewCommand {
  int32_t Code = 0;
  cloudlog::TBytes Args;
};

// Parses "alive", "init", "qe5 TEXT", "watches", "memory"; false for anything else.
bool ParseViewCommand(const std::string& line, TViewCommand& cmd);

class TLogViewBroker : public cloudlog::TZMQProtocol {
 public:
  // `print` gets every output line; `initial` goes to each client after its first record.
  TLogViewBroker(bool json, std::vector<TViewCommand> initial, std::function<void(const std::string&)> print);
  ~TLogViewBroker() override;

  // Sends the command to every client seen so far; returns how many.
  size_t SendToAll(const TViewCommand& cmd);
  uint64_t Records() const { return FRecords.load(); }

 protected:
  void DoRecv(cloudlog::TZMQCommand command, cloudlog::TZMessage& msg,
              std::optional<cloudlog::TZFrame>& sentFrom) override;

 private:
  struct TClient {
    cloudlog::TBytes Identity;
    std::string Service;
  };
  void SendTo(const TClient& client, const TViewCommand& cmd);

  bool FJson;
  std::vector<TViewCommand> FInitial;
  std::function<void(const std::string&)> FPrint;
  std::mutex FClientsLock;
  std::map<cloudlog::TBytes, TClient> FClients;
  std::atomic<uint64_t> FRecords{0};
};

}  // namespace logview
