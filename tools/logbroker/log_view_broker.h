#pragma once
// The viewer's broker: a Router bound where programs send their records. It prints every
// record (when given a printer), remembers every client it has heard from, and sends viewer
// commands to them. Records are printed on the protocol's worker thread; SendToAll, SendTo,
// Clients and Drain are for any other thread. Bad records are shown as such, never thrown.
// A record sink, when set, gets every decoded record after it was printed, on the worker
// thread: it must not wait.
//
// Numbered records go through a gap tracker (TSequenceGaps): a gap is printed as a line
// "N records lost: APP (process P)" before the record after it, added to the program's
// TClientSeen::Lost and handed to the sink with the record. Bounded (TBrokerLimits): the
// Router takes frames up to MaxFrameBytes and messages up to MaxFrames frames (bigger ones
// are dropped and counted, OversizedDropped); the texts kept per client are cut at
// MaxTextBytes; clients not heard from for ForgetClientAfterUs, and the least recently
// heard past MaxClients, are forgotten.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/cloudlog/log_records.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "logbroker/recent_map.h"
#include "logbroker/sequence_gaps.h"

namespace logview {

struct TViewCommand {
  int32_t Code = 0;
  cloudlog::TBytes Args;
};

// A program the broker has heard from, as last seen. Key is its routing identity's bytes
// as text (what SendTo takes).
struct TClientSeen {
  std::string Key;
  cloudlog::TBytes Identity;
  std::string Service;
  std::string AppName;
  uint32_t ProcessId = 0;
  int64_t FirstHeardUs = 0;  // Unix time, microseconds
  int64_t LastHeardUs = 0;
  uint64_t Records = 0;
  uint64_t Lost = 0;  // records its sequence numbers show missing (gaps), not its own drop reports
};

struct TBrokerLimits {
  int64_t MaxFrameBytes = int64_t{16} << 20;  // a record and its data: 16 MiB
  size_t MaxFrames = 64;                      // a record needs 5 with its routing frame
  size_t MaxClients = 10000;
  int64_t ForgetClientAfterUs = int64_t{3600} * 1000000;  // an hour
  size_t MaxTextBytes = 1024;                 // service and application name, each
  TSequenceGapLimits Gaps;
};


// Parses "alive", "init", "qe5 TEXT", "watches", "memory", "classes" and
// "class NAME on|off [LEVEL] [save]"; false for anything else.
bool ParseViewCommand(const std::string& line, TViewCommand& cmd);

// The broker's body; the made form is TLogViewBroker below, which stops the worker while
// the whole broker exists.
class TLogViewBrokerBody : public cloudlog::TZMQProtocol {
 public:
  // `print` gets every output line (none: records are not formatted at all); `initial` goes
  // to each client after its first record;
  // `flush` is called once a worker turn finds nothing more to read after lines were
  // printed, so a burst of records is written out together (none: no call).
  TLogViewBrokerBody(bool json, std::vector<TViewCommand> initial, std::function<void(const std::string&)> print,
                     std::function<void()> flush = {}, const TBrokerLimits& limits = {});

  // Takes each record after it was printed, with its service and sender's identity. Set
  // before Bind; none: records are only printed.
  using TRecordSink =
      std::function<void(cloudlog::TLogMessageProtocol&& record, const std::string& service, const cloudlog::TBytes& identity)>;
  void SetRecordSink(TRecordSink sink);
  // The same with the records missing right before this one (what TSequenceGaps::Take said).
  using TNumberedRecordSink = std::function<void(cloudlog::TLogMessageProtocol&& record, const std::string& service,
                                                 const cloudlog::TBytes& identity, uint64_t lostBefore)>;
  void SetRecordSink(TNumberedRecordSink sink) { FSink = std::move(sink); }
  // Makes each record's printed line instead of the built-in text or JSON form, on the
  // worker thread. Set before Bind; none: the built-in form.
  using TRecordFormat = std::function<std::string(const cloudlog::TLogMessageProtocol& record,
                                                  const std::string& service, const cloudlog::TBytes& identity)>;
  void SetRecordFormat(TRecordFormat format) { FFormat = std::move(format); }
  // Where the counts of lost records stand; Prime it (from a store) before Bind.
  TSequenceGaps& Gaps() { return FGaps; }

  // Sends the command to every client seen so far; returns how many.
  size_t SendToAll(const TViewCommand& cmd);
  // Sends the command to the client with that key; false when none was heard from.
  bool SendTo(const std::string& key, const TViewCommand& cmd);
  // Every client heard from, in key order.
  std::vector<TClientSeen> Clients() const;
  uint64_t Records() const { return FRecords.load(); }
  // The sum of the drops the senders reported in their records.
  uint64_t ReportedDrops() const { return FReportedDrops.load(); }
  // Clients forgotten so far (quiet too long, or past MaxClients).
  uint64_t ClientsForgotten() const;

  // For a graceful stop: lets the worker go on reading and printing what already arrived
  // until it finds nothing more for a few turns in a row, or `limit` has passed. Returns
  // the records printed meanwhile.
  uint64_t Drain(std::chrono::milliseconds limit);
  // Stop() (the thread's) ends the worker: nothing is received, printed or handed to the
  // sink after it returns.

 protected:
  void DoRecv(cloudlog::TZMQCommand command, cloudlog::TZMessage& msg,
              std::optional<cloudlog::TZFrame>& sentFrom) override;
  void DoIdle() override;

 private:
  void SendTo(const TClientSeen& client, const TViewCommand& cmd);
  void PrintLoss(const TClientSeen& client, uint64_t lost);

  bool FJson;
  std::vector<TViewCommand> FInitial;
  std::function<void(const std::string&)> FPrint;
  std::function<void()> FFlush;
  const TBrokerLimits FLimits;
  TNumberedRecordSink FSink;
  TRecordFormat FFormat;
  TSequenceGaps FGaps;
  mutable std::mutex FClientsLock;
  TRecentMap<std::string, TClientSeen> FClients;  // by Key, guarded by FClientsLock
  std::atomic<uint64_t> FRecords{0};
  std::atomic<uint64_t> FReportedDrops{0};

  // Worker turns in a row that received nothing, for Drain.
  bool FReceivedThisTurn = false;  // worker only
  bool FUnflushed = false;         // worker only
  std::mutex FTurnLock;
  std::condition_variable FTurnDone;
  uint64_t FEmptyTurns = 0;  // guarded by FTurnLock
};

using TLogViewBroker = rtl::TJoined<TLogViewBrokerBody>;

}  // namespace logview
