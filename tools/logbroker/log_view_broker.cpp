#include "log_view_broker.h"

#include <sstream>
#include <string_view>
#include <nlohmann/json.hpp>

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/utf.h"

namespace logview {

using namespace cloudlog;

// "class NAME on|off [LEVEL] [save]": one class's switch and lowest level in the program.
bool ParseClassCommand(const std::string& line, TViewCommand& cmd) {
  std::istringstream words(line);
  std::string word, name, state;
  words >> word >> name >> state;
  if (name.empty() || (state != "on" && state != "off")) return false;
  nlohmann::json args = {{"class", name}, {"on", state == "on"}};
  for (std::string more; words >> more;) {
    if (more == "save") args["save"] = true;
    else if (!args.contains("level")) args["level"] = more;
    else return false;
  }
  cmd.Code = LOG_FORMAT_SET_CLASS_LOGGER;
  const std::string text = args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  cmd.Args.assign(text.begin(), text.end());
  return true;
}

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
  else if (word == "classes") cmd.Code = LOG_FORMAT_CLASS_LOGGERS;
  else if (word == "class") return ParseClassCommand(line, cmd);
  else if (word == "qe5") {
    cmd.Code = LOG_FORMAT_QE5;
    std::string text = line.size() > 4 ? line.substr(4) : std::string();
    cmd.Args = ZCompress(text);
  } else {
    return false;
  }
  return word == "qe5" || word == line;
}

namespace {

// Keeps `kept` as the capped form of `text`, cutting only when the capped form changed:
// a program whose name is over the cap sends it with every record.
void KeepCapped(std::string& kept, const std::string& text, size_t maxBytes) {
  const std::string_view capped =
      text.size() <= maxBytes ? std::string_view(text)
                              : std::string_view(text).substr(0, rtl::Utf8PrefixLength(text, maxBytes));
  if (kept != capped) kept.assign(capped);
}

}  // namespace

namespace {

TZMQProtocolOptions RouterOptions(const TBrokerLimits& limits) {
  TZMQProtocolOptions o;
  o.MaxFrameBytes = limits.MaxFrameBytes;
  o.MaxFrames = limits.MaxFrames;
  return o;
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

TLogViewBrokerBody::TLogViewBrokerBody(bool json, std::vector<TViewCommand> initial,
                                       std::function<void(const std::string&)> print, std::function<void()> flush,
                                       const TBrokerLimits& limits)
    : TZMQProtocol(RouterOptions(limits)),
      FJson(json),
      FInitial(std::move(initial)),
      FPrint(std::move(print)),
      FFlush(std::move(flush)),
      FLimits(limits),
      FGaps(limits.Gaps),
      FClients(limits.MaxClients, limits.ForgetClientAfterUs) {}

void TLogViewBrokerBody::SetRecordSink(TRecordSink sink) {
  if (!sink) {
    FSink = nullptr;
    return;
  }
  FSink = [sink = std::move(sink)](TLogMessageProtocol&& r, const std::string& service, const TBytes& identity, uint64_t) {
    sink(std::move(r), service, identity);
  };
}

void TLogViewBrokerBody::SendTo(const TClientSeen& client, const TViewCommand& cmd) {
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

size_t TLogViewBrokerBody::SendToAll(const TViewCommand& cmd) {
  std::lock_guard lock(FClientsLock);
  for (const auto& [id, entry] : FClients.Entries()) SendTo(entry.value, cmd);
  return FClients.Size();
}

bool TLogViewBrokerBody::SendTo(const std::string& key, const TViewCommand& cmd) {
  std::lock_guard lock(FClientsLock);
  const TClientSeen* client = FClients.Find(key);
  if (!client) return false;
  SendTo(*client, cmd);
  return true;
}

std::vector<TClientSeen> TLogViewBrokerBody::Clients() const {
  std::lock_guard lock(FClientsLock);
  std::vector<TClientSeen> out;
  out.reserve(FClients.Size());
  for (const auto& [key, entry] : FClients.Entries()) out.push_back(entry.value);
  return out;
}

uint64_t TLogViewBrokerBody::ClientsForgotten() const {
  std::lock_guard lock(FClientsLock);
  return FClients.Forgotten();
}

void TLogViewBrokerBody::PrintLoss(const TClientSeen& client, uint64_t lost) {
  std::string line;
  if (FJson) {
    const nlohmann::json j = {{"lost", lost}, {"appName", client.AppName}, {"processId", client.ProcessId}};
    line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    line = std::to_string(lost) + " records lost: " + (client.AppName.empty() ? std::string("-") : client.AppName) +
           " (process " + std::to_string(client.ProcessId) + ")";
  }
  FPrint(line);
}

void TLogViewBrokerBody::DoRecv(TZMQCommand command, TZMessage& msg, std::optional<TZFrame>& sentFrom) {
  FReceivedThisTurn = true;
  if (command != TZMQCommand::ClientMessage || !sentFrom) return;
  std::string service = msg.PopString();
  TLogMessageProtocol r;
  if (!msg.PopProtocolBuffer(r)) return;
  TBytes identity = sentFrom->ToBytes();
  const std::string key(identity.begin(), identity.end());
  const int64_t now = NowUs();
  const uint64_t lost = FGaps.Take(TProgramIdentity{r.AppName, r.ProcessId, r.ClientID}, r.Sequence, now);
  bool added;
  TClientSeen seen;  // a copy for printing outside the lock, only when needed
  {
    // Known before its record is shown, so a command typed in answer reaches it.
    std::lock_guard lock(FClientsLock);
    TClientSeen& c = FClients.Touch(key, now, added);
    if (added) {
      c.Key = key;
      c.Identity = identity;
      c.FirstHeardUs = now;
    }
    KeepCapped(c.Service, service, FLimits.MaxTextBytes);
    if (!r.AppName.empty()) KeepCapped(c.AppName, r.AppName, FLimits.MaxTextBytes);
    if (r.ProcessId) c.ProcessId = r.ProcessId;
    c.LastHeardUs = now;
    ++c.Records;
    c.Lost += lost;
    if (lost && FPrint) seen = c;
  }
  if (FPrint) {
    if (lost) PrintLoss(seen, lost);
    std::string line = FFormat ? FFormat(r, service, identity)
                       : FJson ? RecordJson(r, service, sentFrom->ToHexString())
                               : RecordLine(r, service);
    FPrint(line);
    FUnflushed = true;
  }
  uint64_t dropped = DroppedRecordsReported(r);
  // Kept before it is counted: whoever sees the count finds the record in the sink.
  if (FSink) FSink(std::move(r), service, identity, lost);
  ++FRecords;
  if (dropped) FReportedDrops += dropped;
  if (added) {
    std::lock_guard lock(FClientsLock);
    if (const TClientSeen* c = FClients.Find(key))
      for (const auto& cmd : FInitial) SendTo(*c, cmd);
  }
}

void TLogViewBrokerBody::DoIdle() {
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

uint64_t TLogViewBrokerBody::Drain(std::chrono::milliseconds limit) {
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
