#pragma once
// A thread object that owns one socket towards a message broker and runs the whole
// conversation on its worker thread, "TZMQProtocol": it connects (or binds, on the broker's
// side), polls, takes apart routing and command frames, hands received messages to DoRecv,
// and sends what other threads queued. Events are reported as TZMQLogMessage texts on the
// process-wide message manager.
//
// The outgoing queue is an rtl::TBoundedQueue bounded by count (MaxQueuedMessages, default
// 100,000) and bytes (TZMQProtocolOptions::MaxQueuedBytes, default 256 MiB): when it is
// full the oldest message is dropped and counted. Senders queue without a lock: a message
// is linked in with one atomic exchange; the sender that finds the queue over its bound
// drops the oldest only when no one else is taking from the queue at that moment (else the
// next sender does), so the bound may be passed for a moment by as many messages as threads
// send at once. The queue, its nodes and the worker's outbox are private to the
// implementation. The worker is signalled only when it is about to sleep: a stream of
// messages costs its senders no system call. A worker with nothing to send sleeps until it
// is signalled, input arrives or its idle wait ends (TZMQProtocolOptions::IdleWaitMs; long
// for clients, so a quiet client costs next to nothing). Records encoded in place
// (SendEncoded) travel in the queue's reused nodes and are framed by the worker. The worker
// never waits on libzmq's high-water mark: a message libzmq cannot take now stays first in
// line for the next turn. A connecting socket takes messages only once its peer is there,
// so until then they wait in this queue and follow a change of address. Callers never wait
// on the network unless they ask to (Connect, Bind); RequestConnect and Send return at
// once. The socket lives in the process's shared libzmq context (TZContext::ProcessShared):
// every protocol object in a process shares one I/O thread.
//
// Ending the worker may flush first (StopWorker with a time limit, or RequestFlushFromSignal
// on a crash): the worker sends what is queued until the queue is empty and libzmq has
// taken it all, or the limit has passed, then closes the socket with what remains of the
// limit as its linger, so that the end of the libzmq context waits for the last messages.
// What was not handed to libzmq by then is counted (Undelivered). Records encoded with a
// sequence slot (SendEncoded with an encoder that returns the slot's place) are numbered by
// the worker, 1, 2, 3, ... per protocol object, as libzmq takes them: a record dropped from
// the full queue was never numbered, and a number is only lost with its record.
//
// Ownership: the object owns its socket (made and closed on the worker) and every queued
// message; Send takes the message. Failure: socket errors on the worker become state
// changes and event texts, not exceptions; an exception from DoRecv is reported as a
// text and the worker goes on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "korvane/cloudlog/zcertificate.h"
#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zsocket.h"
#include "korvane/rtl/message_manager.h"
#include "korvane/rtl/thread.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

enum class TZMQState : uint8_t { Idle = 0, Bind = 1, Connect = 2, Connected = 3, Disconnect = 4, Disconnected = 5, Shutdown = 6 };
enum class TZMQCommand : uint8_t { Ready = 1, Heartbeat = 2, Disconnect = 3, WorkerMessage = 4, ClientMessage = 5 };
enum class TZMQAction : uint8_t { Discard = 1, Forward = 2, SendTo = 3 };

inline constexpr int HEARTBEAT_INTERVAL = 2500;
inline constexpr int HEARTBEAT_EXPIRES = 5000;
inline constexpr int POLLING_INTERVAL = 5;
inline constexpr int RECONNECT_DELAY = 500;
inline constexpr int TIMEOUT_CONNECT = 5000;
inline constexpr int TIMEOUT_BIND = 5000;

inline constexpr int ERR_TIMEOUT = 1;
inline constexpr int ERR_RECV_INTERRUPTED = 2;
inline constexpr int ERR_POLL_INTERRUPTED = 3;
inline constexpr int ERR_CONTEXT_INTERRUPTED = 4;
inline constexpr int ERR_INVALID_PAYLOAD = 5;

inline constexpr size_t DEFAULT_MAX_QUEUED_MESSAGES = 100000;
inline constexpr size_t DEFAULT_MAX_QUEUED_BYTES = size_t{256} << 20;
// Several logging threads easily queue 10,000 records before the worker is through with
// them; nodes made and freed per record would cost the senders and the worker a quarter of
// their time.
inline constexpr size_t DEFAULT_SPARE_NODES = 16384;

// One event of the protocol, published on the process-wide message manager.
class TZMQLogMessage : public rtl::TMessageBase {
 public:
  explicit TZMQLogMessage(std::string text) : Text(std::move(text)) {}
  std::string Text;
};

// How a protocol object talks and handles what it receives. Only Heartbeats may change
// later (SetHeartbeats); the rest is fixed for the object's lifetime.
struct TZMQProtocolOptions {
  // Call DoHeartbeat every HEARTBEAT_INTERVAL, and reconnect when no heartbeat arrived for
  // HEARTBEAT_EXPIRES.
  bool Heartbeats = false;
  // Received messages carry a routing frame in front of the payload; DoRecv gets it.
  bool ExpectReplyRoutingFrames = false;
  // Hand received messages to a pool of threads instead of running DoRecv on the worker.
  bool UseThreadPool = false;
  // Threads of that pool: 0 for one per core; never fewer than 2.
  int PollThreads = 0;
  // How long a worker with nothing to send waits for input, a queued message or a request
  // before its next turn (DoIdle) when heartbeats are off; with heartbeats POLLING_INTERVAL.
  // Senders, requests and StopWorker wake it early.
  int IdleWaitMs = POLLING_INTERVAL;
  // After a turn that sent, let the next records gather for one POLLING_INTERVAL, woken only
  // by a request or StopWorker, and look at input after it: for clients, whose traffic is
  // mostly outgoing. Otherwise input ends that wait at once.
  bool GatherOutgoing = false;
  // Queue nodes kept, with their buffers, for the next messages (rounded up to a power of
  // two): a burst of up to this many queued messages allocates nothing once the first one
  // is through. Each costs 16 bytes of room while unused.
  size_t SpareNodes = DEFAULT_SPARE_NODES;
  // The bytes the queue holds at most (records and services, or frames); past it the
  // oldest messages are dropped and counted like those past MaxQueuedMessages.
  size_t MaxQueuedBytes = DEFAULT_MAX_QUEUED_BYTES;
  // For sockets that take outside input: the largest frame libzmq takes (ZMQ_MAXMSGSIZE; a
  // peer that sends a bigger one is disconnected), 0 for no limit; and the most frames a
  // message may have, 0 for no limit: the frames past it are read and freed one by one, and
  // the message is dropped and counted (OversizedDropped).
  int64_t MaxFrameBytes = 0;
  size_t MaxFrames = 0;
};

// The clients' idle wait: many clients in one process cost next to nothing while quiet.
inline constexpr int CLIENT_IDLE_WAIT = 250;

// Whether a Bind makes the socket a CURVE server.
enum class TZMQBindSecurity : uint8_t { Plain = 0, Curve = 1 };

class TZMQProtocol;

// A pool thread: pulls received messages from "inproc://workers" and hands them on. Its
// poll wakes every POLLING_INTERVAL to look at the stop request; made as
// rtl::TJoined<TZMQPollThread>, so it is joined before its references go.
class TZMQPollThread : public rtl::TThread {
 public:
  TZMQPollThread(TZMQProtocol& parent, TZContext& context);

 protected:
  void Execute() override;

 private:
  TZMQProtocol& FParent;
  TZContext& FContext;
};

// Stopping: the worker calls virtual operations (DoRecv and the rest) until it has ended,
// so it ends while the whole object exists: a class that overrides them is made as
// rtl::TJoined<Class> (TZMQClientProtocol and TCloudLogger name such wrappers), whose
// destructor stops through TThread::Stop, flushing for FlushAtStop() first; or it calls
// StopWorker first in its own destructor. This class's destructor stops a worker still
// running (without a flush, as a last resort) before it frees the socket and the queue.
class TZMQProtocol : public rtl::TThread {
 public:
  static constexpr size_t kNotNumbered = static_cast<size_t>(-1);

  explicit TZMQProtocol(const TZMQProtocolOptions& options = {});
  ~TZMQProtocol() override;

  // Hands the address, key and socket type to the worker and returns at once: the worker
  // connects in its next turn, and messages queued meanwhile wait in the bounded queue.
  // The form for callers that must not wait on the network (every log call).
  void RequestConnect(const std::string& brokerAddress, const std::string& brokerPublicKey,
                      TZSocketType socketType);
  // RequestConnect, then waits until the worker has connected (true), failed (false), or
  // TIMEOUT_CONNECT has passed. On the worker thread itself it only asks for the
  // connection, which the next turn makes, and returns false.
  virtual bool Connect(const std::string& brokerAddress, const std::string& brokerPublicKey,
                       TZSocketType socketType);
  // The same for the broker's side: bind, as a CURVE server when asked.
  bool Bind(const std::string& brokerAddress, TZSocketType socketType,
            TZMQBindSecurity security = TZMQBindSecurity::Plain);
  // The worker's step for state Disconnect: disconnects and frees the socket and the
  // certificate. Not for other threads while the worker runs.
  void Disconnect();

  // Queues a message with frames (an empty delimiter in front on Dealer and Router
  // sockets); the caller's message is left empty. A message without frames is ignored.
  void Send(TZMessage& msg);
  // The same with a routing frame in front of the delimiter.
  void Send(TZMessage& msg, TZFrame& routingFrame);
  // Queues the message [command byte][service][record] (with the delimiter in front as
  // Send would put it) without making frames: `encode(bytes)` appends the record to an
  // empty buffer that keeps its room from earlier messages. The same bytes on the wire as
  // Send of those frames. An exception from `encode` queues nothing.
  // When `encode` returns a size_t, that is the place in the record of an eight-byte
  // sequence slot, which the worker fills with the record's number as it sends it.
  template <class Encode>
  void SendEncoded(uint8_t command, std::string_view service, Encode&& encode) {
    TRecordSlot slot = BeginRecord(command, service);
    size_t sequenceAt = kNotNumbered;
    try {
      if constexpr (std::is_same_v<decltype(encode(*slot.Record)), size_t>) {
        sequenceAt = encode(*slot.Record);
      } else {
        encode(*slot.Record);
      }
    } catch (...) {
      AbandonRecord(slot);
      throw;
    }
    CommitRecord(slot, sequenceAt);
  }

  TZMQState State() const { return FState.load(); }
  int LastError() const { return FLastError.load(); }
  bool Heartbeats() const { return FHeartbeats.load(); }
  void SetHeartbeats(bool value) { FHeartbeats = value; }
  std::string SelfId() const;
  int NextMessageId() { return FMessageId.fetch_add(1) + 1; }
  std::chrono::steady_clock::time_point LastHeartbeatRecv() const;

  // The port and endpoint a Bind ended on (for ":*" endpoints).
  int BoundPort() const { return FBoundPort.load(); }
  std::string BoundEndpoint() const;

  // The certificate a CURVE bind uses; a fresh one is made when none is set.
  void SetCertificate(std::unique_ptr<TZCertificate> certificate);
  // The public key text of the certificate in use, empty when none.
  std::string CertificatePublicTxt() const;

  size_t MaxQueuedMessages() const;
  // Received messages dropped for having more than TZMQProtocolOptions::MaxFrames frames.
  uint64_t OversizedDropped() const { return FOversizedDropped.load(); }
  void SetMaxQueuedMessages(size_t value);
  // The byte bound of the queue (TZMQProtocolOptions::MaxQueuedBytes).
  size_t MaxQueuedBytes() const;
  size_t QueuedMessages() const;
  // Messages dropped from the full queue since the last call; resets the count.
  uint64_t TakeDroppedCount();
  uint64_t DroppedCount() const;

  // Publishes one event text on the process-wide message manager.
  void LogMessage(const std::string& text);

  // Messages queued or taken by the worker and not yet handed to libzmq.
  size_t UnsentMessages() const;
  // The last sequence number the worker gave a record (0: none yet).
  uint64_t LastSequence() const;
  // After a flush: the messages that were not handed to libzmq in time.
  uint64_t Undelivered() const { return FUndelivered.load(); }

  // For a crash handler, async-signal-safe: asks the worker to flush until `deadline`
  // (CLOCK_MONOTONIC nanoseconds), close and end. WaitFlushedFromSignal then waits, with
  // nanosleep, until it has or the deadline passed; true when everything was handed on.
  // Neither works on the worker thread itself (false at once).
  void RequestFlushFromSignal(int64_t deadlineNs);
  bool WaitFlushedFromSignal(int64_t deadlineNs) const;

 protected:
  void Execute() override;
  // Ends the worker (and the pool) and waits: TThread::Stop with a flush of `flush` when
  // that is above 0 (else FlushAtStop()): the worker first sends what is queued, for at
  // most that long (see the top); the call returns within about that time.
  void StopWorker(std::chrono::milliseconds flush = std::chrono::milliseconds(0));
  // How long stopping flushes the queue first; the base: 0, no flush.
  virtual std::chrono::milliseconds FlushAtStop() const { return std::chrono::milliseconds(0); }
  void BeforeStop() override;
  void WakeForStop() override;
  // Ends the pool and counts what was not handed to libzmq when the worker did not flush.
  void AfterStop() override;

  virtual void DoConnected() {}
  virtual void DoHeartbeat() {}
  virtual void DoIdle() {}
  // A received message with its command and, when routing frames are expected (or on a
  // Router), the frame it came from.
  virtual void DoRecv(TZMQCommand command, TZMessage& msg, std::optional<TZFrame>& sentFrom) {}

  TZSocketType SocketType() const;
  bool OnWorkerThread() const;

 private:
  friend class TZMQPollThread;

  // What callers asked for last: where to connect or bind, and how. Kept under FConfigLock
  // and copied out whole by Endpoint(), so the worker never sees half of a change.
  struct TEndpoint {
    std::string Address;
    std::string PublicKey;  // the broker's key for a CURVE connection; empty: plain
    TZSocketType SocketType = TZSocketType::Dealer;
    TZMQBindSecurity Security = TZMQBindSecurity::Plain;  // of a Bind
  };
  TEndpoint Endpoint() const;

  bool WaitForState(int timeoutMs);
  // A caller's request for state Connect or Bind.
  void Request(TZMQState next);
  // The worker's outcome of a request, unless a newer request came meanwhile.
  void Settle(uint64_t request, TZMQState next);
  // The worker's own reconnect to the stored address, unless a caller asked for more.
  void RequestReconnect();
  void EnsureStarted();
  void StepConnect();
  void StepBind();
  void StepConnected();
  void Dispatch(TZMessage& msg);
  // Hands a message of another command on to DoRecv (also run by pool threads).
  void HandOn(TZMQCommand command, TZMessage& msg);
  void ReceiveWaiting();
  void SendQueued();
  // The end of the worker when a flush was asked for: sends until nothing is unsent or
  // the deadline, then closes the socket lingering for the rest of it.
  void DrainAndClose(int64_t deadlineNs);
  void StepDrain(int64_t deadlineNs);
  void WakeWorker();
  // Sets the flush deadline `flush` from now for a running worker, unless one is set.
  void ArmFlush(std::chrono::milliseconds flush);
  void Enqueue(TZMessage& msg);
  void CheckPool();

  std::atomic<TZMQState> FState{TZMQState::Idle};
  std::unique_ptr<TZContext> FContext;
  std::unique_ptr<TZSocket> FSocket;
  std::unique_ptr<TZCertificate> FCertificate;

  mutable std::mutex FConfigLock;  // guards the endpoint, the certificate, SelfId, bound endpoint
  TEndpoint FEndpoint;
  std::string FSelfId;
  std::string FBoundEndpoint;
  std::atomic<int> FBoundPort{-1};

  std::atomic<bool> FHeartbeats;
  std::chrono::steady_clock::time_point FLastHeartbeatSent{};
  std::atomic<std::chrono::steady_clock::time_point> FLastHeartbeatRecv{};
  std::atomic<int> FLastError{0};
  std::atomic<int> FMessageId{0};

  // The queue, the worker's outbox and its wake-up (zmq_protocol_impl.h).
  struct TImpl;
  // A queue node being filled in place by SendEncoded.
  struct TRecordSlot {
    void* Node;
    TBytes* Record;
  };
  TRecordSlot BeginRecord(uint8_t command, std::string_view service);
  void CommitRecord(TRecordSlot slot, size_t sequenceAt);
  void AbandonRecord(TRecordSlot slot);
  bool WantsDelimiter() const;
  bool OutboxEmpty() const;
  mutable std::mutex FMessageQueueLock;  // orders the worker's taking and state changes; senders never wait on it
  const std::unique_ptr<TImpl> FImpl;
  // A flush asked for: its deadline (CLOCK_MONOTONIC ns; 0: none), whether it ends the
  // worker now (a crash) and whether it is done.
  std::atomic<int64_t> FFlushUntil{0};
  std::atomic<bool> FEndNow{false};
  std::atomic<bool> FFlushed{false};
  std::atomic<uint64_t> FUndelivered{0};
  std::atomic<TZSocketType> FSocketType{TZSocketType::Dealer};  // FEndpoint's, for senders

  const bool FExpectReplyRoutingFrames;
  const bool FUseThreadPool;
  const int FIdleWaitMs;
  const bool FGatherOutgoing;
  const int64_t FMaxFrameBytes;
  const size_t FMaxFrames;
  std::atomic<uint64_t> FOversizedDropped{0};
  int FPollThreadCount = 0;
  std::unique_ptr<TZContext> FPollThreadsContext;
  std::unique_ptr<TZSocket> FPollThreadsSocket;
  std::vector<std::unique_ptr<rtl::TJoined<TZMQPollThread>>> FPollThreads;
  std::once_flag FStarted;
  std::atomic<std::thread::id> FWorkerId{};
  // Counts Connect and Bind requests, so a request made while the worker is busy with
  // an older one is not mistaken for done.
  std::atomic<uint64_t> FRequest{0};
};

// The client flavour: a Dealer that addresses every message to a named service and hands
// every incoming message to OnRecv with the service it came for. Made as
// TZMQClientProtocol, which stops it while it is whole; derived classes derive from
// TZMQClient and are made as rtl::TJoined<> in their turn.
class TZMQClient : public TZMQProtocol {
 public:
  using TOnRecv = std::function<void(const std::string& service, TZMessage& msg)>;

  explicit TZMQClient(size_t spareNodes = DEFAULT_SPARE_NODES);

  using TZMQProtocol::Send;
  // Pushes the service name and the ClientMessage byte, then queues the message.
  virtual void Send(const std::string& service, TZMessage& msg);
  // The same for a record made in place: `encode(bytes)` appends the record to an empty
  // buffer (SendEncoded); the wire carries what Send would with the record as one frame.
  template <class Encode>
  void SendRecord(std::string_view service, Encode&& encode) {
    SendEncoded(static_cast<uint8_t>(TZMQCommand::ClientMessage), service, std::forward<Encode>(encode));
  }

  // Set before connecting; called on the worker thread.
  void SetOnRecv(TOnRecv handler) { FOnRecv = std::move(handler); }

 protected:
  void DoRecv(TZMQCommand command, TZMessage& msg, std::optional<TZFrame>& sentFrom) override;

 private:
  TOnRecv FOnRecv;
};

using TZMQClientProtocol = rtl::TJoined<TZMQClient>;

}  // namespace cloudlog

#pragma GCC visibility pop
