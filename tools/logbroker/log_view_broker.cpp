#include "log_view_broker.h"

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zlib_codec.h"

namespace logview {

using namespace cloudlog;

bool ParseViewCommand(const std::string& raw, TViewCommand& cmd) {
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  line.erase(0, start);
  std::string word = line.substr(0, line.find(' '));
  cmd = TViewCommand{};
  if (word == "alive") cmd.Code = LOG_FORMAT_ALIVE;
  else if (word == "init") cmd.Code = LOG_FORMAT_REQINIT;
  else if (word == "watches") cmd.Code = LOG_FORMAT_LIVE_WATCHES;
  else if (word == "memory") cmd.Code = LOG_FORMAT_MEMORY_USAGE;
  else if (word == "qe5") {
    cmd.Code = LOG_FORMAT_QE5;
    std::string text = line.size() > 4 ? line.substr(4) : std::string();
    cmd.Args = ZCompress(text);
  } else {
    return false;
  }
  return word == "qe5" || word == line;
}

TLogViewBroker::TLogViewBroker(bool json, std::vector<TViewCommand> initial, std::function<void(const std::string&)> print,
                               std::function<void()> flush)
    : FJson(json),
      FInitial(std::move(initial)),
      FPrint(std::move(print)),
      FFlush(std::move(flush)) {}

TLogViewBroker::~TLogViewBroker() { StopWorker(); }

void TLogViewBroker::SendTo(const TClientSeen& client, const TViewCommand& cmd) {
  TLogCommandProtocol record;
  record.Command = cmd.Code;
  record.Args = cmd.Args;
  TZMessage m;
  m.PushProtocolBuffer(record);
  m.PushString(client.Service);
  m.PushEnum(static_cast<uint8_t>(TZMQCommand::ClientMessage), 1);
  TZFrame route(client.Identity);
  Send(m, route);
}

size_t TLogViewBroker::SendToAll(const TViewCommand& cmd) {
  std::lock_guard lock(FClientsLock);
  for (const auto& [id, client] : FClients) SendTo(client, cmd);
  return FClients.size();
}

bool TLogViewBroker::SendTo(const std::string& key, const TViewCommand& cmd) {
  std::lock_guard lock(FClientsLock);
  auto it = FClients.find(key);
  if (it == FClients.end()) return false;
  SendTo(it->second, cmd);
  return true;
}

std::vector<TClientSeen> TLogViewBroker::Clients() const {
  std::lock_guard lock(FClientsLock);
  std::vector<TClientSeen> out;
  out.reserve(FClients.size());
  for (const auto& [key, client] : FClients) out.push_back(client);
  return out;
}

void TLogViewBroker::DoRecv(TZMQCommand command, TZMessage& msg, std::optional<TZFrame>& sentFrom) {
  FReceivedThisTurn = true;
  if (command != TZMQCommand::ClientMessage || !sentFrom) return;
  std::string service = msg.PopString();
  TLogMessageProtocol r;
  if (!msg.PopProtocolBuffer(r)) return;
  TBytes identity = sentFrom->ToBytes();
  const std::string key(identity.begin(), identity.end());
  bool added;
  {
    // Known before its record is shown, so a command typed in answer reaches it.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard lock(FClientsLock);
    auto [it, isNew] = FClients.try_emplace(key);
    TClientSeen& c = it->second;
    if (isNew) {
      c.Key = key;
      c.Identity = identity;
      c.FirstHeardUs = now;
    }
    c.Service = service;
    if (!r.AppName.empty()) c.AppName = r.AppName;
    if (r.ProcessId) c.ProcessId = r.ProcessId;
    c.LastHeardUs = now;
    ++c.Records;
    added = isNew;
  }
  if (FPrint) {
    std::string line = FJson ? RecordJson(r, service, sentFrom->ToHexString()) : RecordLine(r, service);
    FPrint(line);
    FUnflushed = true;
  }
  uint64_t dropped = DroppedRecordsReported(r);
  // Kept before it is counted: whoever sees the count finds the record in the sink.
  if (FSink) FSink(std::move(r), service, identity);
  ++FRecords;
  if (dropped) FReportedDrops += dropped;
  if (added) {
    std::lock_guard lock(FClientsLock);
    for (const auto& cmd : FInitial) SendTo(FClients.at(key), cmd);
  }
}

void TLogViewBroker::DoIdle() {
  bool received = FReceivedThisTurn;
  FReceivedThisTurn = false;
  if (!received && FUnflushed) {
    FUnflushed = false;
    if (FFlush) FFlush();
  }
  {
    std::lock_guard lock(FTurnLock);
    FEmptyTurns = received ? 0 : FEmptyTurns + 1;
  }
  FTurnDone.notify_all();
}

uint64_t TLogViewBroker::Drain(std::chrono::milliseconds limit) {
  // A turn that finds the socket empty waits POLLING_INTERVAL for input: some of them in a
  // row, counted from now, mean nothing is queued any more. Turns rather than time, so a
  // worker that gets no CPU is not taken for an idle one; and enough of them (100 ms) that
  // libzmq's I/O thread, which moves what the system received into the socket, gets its
  // turn on a busy machine although the worker empties the socket a batch at a time.
  constexpr uint64_t QuietTurns = 20;
  uint64_t before = Records();
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(FTurnLock);
  FEmptyTurns = 0;
  FTurnDone.wait_until(lock, deadline, [&] { return FEmptyTurns >= QuietTurns || State() != TZMQState::Connected; });
  return Records() - before;
}

}  // namespace logview
