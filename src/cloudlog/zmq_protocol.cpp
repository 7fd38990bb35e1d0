#include "korvane/cloudlog/zmq_protocol.h"

#include "zmq_protocol_impl.h"

#include <poll.h>
#include <unistd.h>
#include <zmq.h>

#include <time.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <thread>
#include <utility>

#include "korvane/rtl/main_thread.h"
#include "murmur_hash.h"

namespace cloudlog {

namespace {
using Clock = std::chrono::steady_clock;
constexpr const char* PoolEndpoint = "inproc://workers";
// Messages received in one turn before the worker sends, beats and idles again: a stream
// then costs one poll per batch, and a flood cannot hold back the worker's other duties.
constexpr size_t MaxReceivesPerTurn = 256;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The flush deadlines are kept as plain numbers of this clock: a crash handler reads it too.
int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepNs(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  ::nanosleep(&ts, nullptr);
}

void StampSequence(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// --- pool threads ----------------------------------------------------------------------

TZMQPollThread::TZMQPollThread(TZMQProtocol& parent, TZContext& context)
    : TThread(true), FParent(parent), FContext(context) {}

void TZMQPollThread::Execute() {
  SetName("TZMQPollThread");
  TZSocket socket(FContext, TZSocketType::Pull);
  socket.SetLinger(0);
  socket.Connect(PoolEndpoint);
  while (!Terminated()) {
    TZSocketPollResult r = socket.Poll(TZSocketPoll::Input, POLLING_INTERVAL);
    if (r == TZSocketPollResult::Interrupted) {
      if (zmq_errno() == EINTR) continue;
      FParent.LogMessage("Error! Poll interrupted, shutting down");
      return;
    }
    if (r != TZSocketPollResult::Available) continue;
    std::unique_ptr<TZMessage> msg = socket.Receive();
    if (!msg) {
      FParent.LogMessage("Error! Recv error");
      continue;
    }
    try {
      auto command = static_cast<TZMQCommand>(msg->PopEnum(1));
      FParent.HandOn(command, *msg);
    } catch (const std::exception& e) {
      FParent.LogMessage(std::string("Error! Recv exception [") + e.what() + "]");
    }
  }
}

// --- protocol --------------------------------------------------------------------------

TZMQProtocol::TZMQProtocol(const TZMQProtocolOptions& options)
    : TThread(true),
      FContext(TZContext::ProcessShared()),
      FHeartbeats(options.Heartbeats),
      FImpl(std::make_unique<TImpl>(options)),
      FExpectReplyRoutingFrames(options.ExpectReplyRoutingFrames),
      FUseThreadPool(options.UseThreadPool),
      FIdleWaitMs(options.IdleWaitMs > 0 ? options.IdleWaitMs : POLLING_INTERVAL),
      FGatherOutgoing(options.GatherOutgoing),
      FMaxFrameBytes(options.MaxFrameBytes > 0 ? options.MaxFrameBytes : 0),
      FMaxFrames(options.MaxFrames) {
  if (FUseThreadPool) {
    FPollThreadCount =
        options.PollThreads > 0 ? options.PollThreads : static_cast<int>(std::thread::hardware_concurrency());
    if (FPollThreadCount < 2) FPollThreadCount = 2;
    FPollThreadsContext = std::make_unique<TZContext>();
    FPollThreadsSocket = std::make_unique<TZSocket>(*FPollThreadsContext, TZSocketType::Push);
    FPollThreadsSocket->SetLinger(0);
    FPollThreadsSocket->Bind(PoolEndpoint);
  }
}

TZMQProtocol::~TZMQProtocol() {
  // The last resort for a subclass made without the wrapper: no worker may outlive the
  // socket and queue freed below (a stopped worker makes this a no-op).
  Stop();
  FSocket.reset();
  FPollThreadsSocket.reset();
  FPollThreadsContext.reset();
  FContext.reset();
}

void TZMQProtocol::StopWorker(std::chrono::milliseconds flush) {
  ArmFlush(flush);
  // A worker waiting for the main thread (live watches) is served while the main thread
  // waits (TThread::WaitFor).
  Stop();
}

void TZMQProtocol::BeforeStop() { ArmFlush(FlushAtStop()); }

void TZMQProtocol::ArmFlush(std::chrono::milliseconds flush) {
  // The first deadline stays: a later, longer one does not hold up a stop under way.
  if (flush.count() <= 0 || !Started() || Finished()) return;
  int64_t none = 0;
  FFlushUntil.compare_exchange_strong(none, MonotonicNs() + flush.count() * 1000000);
}

void TZMQProtocol::AfterStop() {
  FPollThreads.clear();
  // Without a flush by the worker, whatever it did not send is counted here.
  if (!FFlushed.load()) FUndelivered = UnsentMessages() + DroppedCount();
}

void TZMQProtocol::WakeForStop() { WakeWorker(); }  // out of a long idle wait

size_t TZMQProtocol::UnsentMessages() const { return FImpl->Unsent(); }

void TZMQProtocol::RequestFlushFromSignal(int64_t deadlineNs) {
  if (OnWorkerThread() || !Started() || Finished()) return;
  int64_t none = 0;
  FFlushUntil.compare_exchange_strong(none, deadlineNs);
  FEndNow.store(true);
  WakeWorker();
}

bool TZMQProtocol::WaitFlushedFromSignal(int64_t deadlineNs) const {
  if (OnWorkerThread()) return false;
  while (!FFlushed.load() && Started() && !Finished() && MonotonicNs() < deadlineNs) SleepNs(1000000);
  return FFlushed.load() && FUndelivered.load() == 0;
}

void TZMQProtocol::EnsureStarted() {
  // Started on first need rather than in the constructor, so the worker never sees a
  // half-constructed derived object.
  std::call_once(FStarted, [this] {
    for (int i = 0; i < FPollThreadCount; ++i) {
      FPollThreads.push_back(std::make_unique<rtl::TJoined<TZMQPollThread>>(*this, *FPollThreadsContext));
      FPollThreads.back()->Start();
    }
    Start();
  });
}

bool TZMQProtocol::OnWorkerThread() const {
  return std::this_thread::get_id() == FWorkerId.load();
}

void TZMQProtocol::LogMessage(const std::string& text) {
  TZMQLogMessage m(text);
  rtl::TMessageManager::DefaultManager().SendMessage(this, m);
}

std::string TZMQProtocol::SelfId() const {
  std::lock_guard lock(FConfigLock);
  return FSelfId;
}

std::string TZMQProtocol::BoundEndpoint() const {
  std::lock_guard lock(FConfigLock);
  return FBoundEndpoint;
}

TZSocketType TZMQProtocol::SocketType() const { return FSocketType.load(std::memory_order_acquire); }

TZMQProtocol::TEndpoint TZMQProtocol::Endpoint() const {
  std::lock_guard lock(FConfigLock);
  return FEndpoint;
}

Clock::time_point TZMQProtocol::LastHeartbeatRecv() const { return FLastHeartbeatRecv.load(); }

void TZMQProtocol::SetCertificate(std::unique_ptr<TZCertificate> certificate) {
  std::lock_guard lock(FConfigLock);
  FCertificate = std::move(certificate);
}

std::string TZMQProtocol::CertificatePublicTxt() const {
  std::lock_guard lock(FConfigLock);
  return FCertificate ? FCertificate->PublicTxt() : std::string();
}

size_t TZMQProtocol::QueuedMessages() const { return FImpl->Queue.Count(); }
size_t TZMQProtocol::MaxQueuedMessages() const { return FImpl->Queue.MaxCount(); }
void TZMQProtocol::SetMaxQueuedMessages(size_t value) { FImpl->Queue.SetMaxCount(value); }
size_t TZMQProtocol::MaxQueuedBytes() const { return FImpl->Queue.MaxBytes(); }
uint64_t TZMQProtocol::DroppedCount() const {
  // In this order: what was reported never passes what the queue dropped, read after it.
  const uint64_t reported = FImpl->DroppedReported.load();
  return FImpl->Queue.Dropped() - reported;
}
uint64_t TZMQProtocol::LastSequence() const { return FImpl->LastSequence.load(std::memory_order_relaxed); }
bool TZMQProtocol::OutboxEmpty() const { return FImpl->OutboxEmpty(); }

uint64_t TZMQProtocol::TakeDroppedCount() {
  uint64_t reported = FImpl->DroppedReported.load();
  uint64_t now;
  do {
    now = FImpl->Queue.Dropped();
  } while (!FImpl->DroppedReported.compare_exchange_weak(reported, now));
  return now - reported;
}

bool TZMQProtocol::WaitForState(int timeoutMs) {
  auto start = Clock::now();
  for (;;) {
    TZMQState s = FState.load();
    if (s == TZMQState::Connected) return true;
    if (s == TZMQState::Idle || s == TZMQState::Shutdown) return false;
    if (MsSince(start) >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(POLLING_INTERVAL));
  }
}

void TZMQProtocol::RequestConnect(const std::string& brokerAddress, const std::string& brokerPublicKey,
                                  TZSocketType socketType) {
  {
    std::lock_guard lock(FConfigLock);
    FEndpoint.Address = brokerAddress;
    FEndpoint.PublicKey = brokerPublicKey;
    FEndpoint.SocketType = socketType;
    FSocketType.store(socketType, std::memory_order_release);
  }
  Request(TZMQState::Connect);
  if (!OnWorkerThread()) EnsureStarted();
  // A worker waiting in its poll would see the request only when the poll times out.
  WakeWorker();
}

bool TZMQProtocol::Connect(const std::string& brokerAddress, const std::string& brokerPublicKey,
                           TZSocketType socketType) {
  RequestConnect(brokerAddress, brokerPublicKey, socketType);
  // The worker cannot wait for itself: it connects in its next turn.
  if (OnWorkerThread()) return false;
  return WaitForState(TIMEOUT_CONNECT);
}

bool TZMQProtocol::Bind(const std::string& brokerAddress, TZSocketType socketType, TZMQBindSecurity security) {
  {
    std::lock_guard lock(FConfigLock);
    FEndpoint.Address = brokerAddress;
    FEndpoint.SocketType = socketType;
    FEndpoint.Security = security;
    FSocketType.store(socketType, std::memory_order_release);
  }
  Request(TZMQState::Bind);
  if (OnWorkerThread()) return false;
  EnsureStarted();
  WakeWorker();
  return WaitForState(TIMEOUT_BIND);
}

void TZMQProtocol::Request(TZMQState next) {
  // Under the queue lock: a message queued after a request is never taken for the old
  // socket (SendQueued looks at the state under the same lock), and a worker finishing
  // an older request cannot overwrite this one (Settle).
  std::lock_guard lock(FMessageQueueLock);
  FRequest.fetch_add(1);
  FState = next;
}

void TZMQProtocol::Settle(uint64_t request, TZMQState next) {
  std::lock_guard lock(FMessageQueueLock);
  if (FRequest.load() == request) FState = next;
}

void TZMQProtocol::RequestReconnect() {
  // The stored address, key and type are the latest a caller gave: nothing is copied, so
  // a caller's new address cannot be overwritten by an older copy.
  std::lock_guard lock(FMessageQueueLock);
  TZMQState s = FState.load();
  if (s != TZMQState::Connected && s != TZMQState::Disconnected) return;  // a caller asked for more
  FRequest.fetch_add(1);
  FState = TZMQState::Connect;
}

void TZMQProtocol::Disconnect() {
  if (FSocket) {
    FSocket->Disconnect(Endpoint().Address);
    FSocket.reset();
  }
  std::lock_guard lock(FConfigLock);
  // A certificate given for binding stays; the one made for a connection goes.
  if (FEndpoint.Security != TZMQBindSecurity::Curve) FCertificate.reset();
}

void TZMQProtocol::WakeWorker() { FImpl->Wake(); }

bool TZMQProtocol::WantsDelimiter() const {
  TZSocketType type = SocketType();
  return type == TZSocketType::Dealer || type == TZSocketType::Router;
}

void TZMQProtocol::Enqueue(TZMessage& msg) {
  TImpl::TQueue& queue = FImpl->Queue;
  TImpl::TQueue::TNode* node = queue.Acquire();
  TImpl::TPayload& p = node->Value;
  p.IsRecord = false;
  if (!p.Msg) p.Msg = std::make_unique<TZMessage>();
  *p.Msg = std::move(msg);
  queue.Push(node, TImpl::BytesOf(*p.Msg));
}

TZMQProtocol::TRecordSlot TZMQProtocol::BeginRecord(uint8_t command, std::string_view service) {
  TImpl::TQueue::TNode* node = FImpl->Queue.Acquire();
  TImpl::TPayload& p = node->Value;
  p.IsRecord = true;
  p.Delimiter = WantsDelimiter();
  p.Command = command;
  p.Service.assign(service);
  p.Record.clear();
  return {node, &p.Record};
}

void TZMQProtocol::CommitRecord(TRecordSlot slot, size_t sequenceAt) {
  auto* node = static_cast<TImpl::TQueue::TNode*>(slot.Node);
  node->Value.SequenceAt = sequenceAt;
  FImpl->Queue.Push(node, node->Value.Record.size() + node->Value.Service.size());
}

void TZMQProtocol::AbandonRecord(TRecordSlot slot) {
  FImpl->Queue.Release(static_cast<TImpl::TQueue::TNode*>(slot.Node));
}

void TZMQProtocol::Send(TZMessage& msg) {
  if (msg.Empty()) return;
  TZSocketType type = SocketType();
  if (type == TZSocketType::Dealer || type == TZSocketType::Router) msg.PushEmptyFrame();
  Enqueue(msg);
}

void TZMQProtocol::Send(TZMessage& msg, TZFrame& routingFrame) {
  if (msg.Empty()) return;
  // The delimiter goes in front of the payload, the routing frame in front of both.
  TZSocketType type = SocketType();
  if (type == TZSocketType::Dealer || type == TZSocketType::Router) msg.PushEmptyFrame();
  msg.Push(std::move(routingFrame));
  Enqueue(msg);
}

// --- worker ----------------------------------------------------------------------------

void TZMQProtocol::Execute() {
  FWorkerId = std::this_thread::get_id();
  SetName("TZMQProtocol");
  try {
    while (!Terminated() && !FEndNow.load()) {
      switch (FState.load()) {
        case TZMQState::Idle:
          SleepUnlessTerminated(std::chrono::milliseconds(POLLING_INTERVAL));
          break;
        case TZMQState::Bind:
          StepBind();
          break;
        case TZMQState::Connect:
          StepConnect();
          break;
        case TZMQState::Connected:
          StepConnected();
          break;
        case TZMQState::Disconnect:
          Disconnect();
          FState = TZMQState::Disconnected;
          break;
        case TZMQState::Disconnected:
          // Only if nobody asked for something else meanwhile.
          if (SleepUnlessTerminated(std::chrono::milliseconds(RECONNECT_DELAY))) RequestReconnect();
          break;
        case TZMQState::Shutdown:
          Terminate();
          break;
      }
    }
  } catch (const std::exception& e) {
    LogMessage(std::string("Error! Exception [") + e.what() + "]");
  }
  if (int64_t until = FFlushUntil.load()) {
    try {
      DrainAndClose(until);
    } catch (const std::exception& e) {
      LogMessage(std::string("Error! Exception [") + e.what() + "]");
    }
  }
  FState = TZMQState::Shutdown;
}

void TZMQProtocol::DrainAndClose(int64_t until) {
  while (UnsentMessages() > 0 && MonotonicNs() < until) {
    switch (FState.load()) {
      case TZMQState::Connected:
        if (!FSocket) return;
        StepDrain(until);
        break;
      case TZMQState::Connect:
        StepConnect();
        break;
      case TZMQState::Disconnect:
        Disconnect();
        FState = TZMQState::Disconnected;
        break;
      case TZMQState::Disconnected:
        RequestReconnect();  // at once: the deadline is shorter than the usual delay
        break;
      default:
        // Idle after a failed connect, or a bound socket: nothing will take the rest.
        until = 0;
        break;
    }
  }
  FUndelivered = UnsentMessages() + DroppedCount();
  if (FSocket) {
    // libzmq goes on sending what it took for the rest of the deadline; the context's end
    // (below, when this is its last holder) waits for that, and no longer.
    int64_t leftMs = (until - MonotonicNs()) / 1000000;
    FSocket->Close(static_cast<int>(std::clamp<int64_t>(leftMs, 0, 1 << 30)));
    FSocket.reset();
  }
  FContext.reset();
  FFlushed = true;
}

void TZMQProtocol::StepDrain(int64_t until) {
  SendQueued();
  if (UnsentMessages() == 0) return;
  int64_t leftMs = std::clamp<int64_t>((until - MonotonicNs()) / 1000000, 1, POLLING_INTERVAL);
  if (OutboxEmpty()) {
    // Counted but not linked in yet by its sender: a moment.
    SleepNs(100000);
    return;
  }
  // libzmq could not take the next message: wait until it can, or the broker appears.
  zmq_pollitem_t item{FSocket->Handle(), 0, ZMQ_POLLOUT, 0};
  zmq_poll(&item, 1, static_cast<long>(leftMs));
}

void TZMQProtocol::StepConnect() {
  Disconnect();
  // A request made while this one is carried out is seen at the next turn.
  uint64_t request = FRequest.load();
  const TEndpoint endpoint = Endpoint();
  const std::string& address = endpoint.Address;
  bool ok = false;
  try {
    FSocket = std::make_unique<TZSocket>(*FContext, endpoint.SocketType);
    FSocket->SetLinger(0);
    // libzmq takes a message only once the peer is there: until then it stays in our
    // bounded queue, where a later change of broker still carries it to the new one.
    FSocket->SetIntOption(ZMQ_IMMEDIATE, 1);
    if (!endpoint.PublicKey.empty()) {
      auto cert = std::make_unique<TZCertificate>();
      cert->Apply(*FSocket);
      FSocket->SetCurveServerKey(endpoint.PublicKey);
      std::lock_guard lock(FConfigLock);
      FCertificate = std::move(cert);
    }
    LogMessage("Connecting to broker at " + address);
    ok = FSocket->Connect(address);
  } catch (const EZMQError&) {
    ok = false;
  }
  LogMessage((ok ? "Connected to broker at " : "Error! Unable to connect to broker at ") + address);
  if (FHeartbeats) {
    FLastHeartbeatSent = Clock::now();
    FLastHeartbeatRecv = Clock::now();
  }
  if (ok) {
    DoConnected();
  } else {
    FSocket.reset();
  }
  Settle(request, ok ? TZMQState::Connected : TZMQState::Idle);
}

void TZMQProtocol::StepBind() {
  Disconnect();
  // A request made while this one is carried out is seen at the next turn.
  uint64_t request = FRequest.load();
  const TEndpoint endpoint = Endpoint();
  const std::string& address = endpoint.Address;
  bool ok = false;
  try {
    FSocket = std::make_unique<TZSocket>(*FContext, endpoint.SocketType);
    FSocket->SetLinger(0);
    if (FMaxFrameBytes > 0) FSocket->SetInt64Option(ZMQ_MAXMSGSIZE, FMaxFrameBytes);
    if (endpoint.Security == TZMQBindSecurity::Curve) {
      std::lock_guard lock(FConfigLock);
      if (!FCertificate) FCertificate = std::make_unique<TZCertificate>();
      FCertificate->Apply(*FSocket);
      FSocket->SetIsCurveServer(true);
    }
    int port = FSocket->Bind(address);
    ok = port >= 0;
    if (ok) {
      FBoundPort = port;
      std::lock_guard lock(FConfigLock);
      // The endpoint as asked for, with the port a ":*" ended on.
      FBoundEndpoint = address.ends_with(":*") ? address.substr(0, address.size() - 1) + std::to_string(port) : address;
    }
  } catch (const EZMQError&) {
    ok = false;
  }
  if (ok) {
    LogMessage("Broker is active at " + address);
  } else {
    LogMessage("Error! Unable to start broker at " + address);
    FSocket.reset();
  }
  Settle(request, ok ? TZMQState::Connected : TZMQState::Idle);
}

void TZMQProtocol::StepConnected() {
  // 1. Receive: wait for input on the socket, for room when a send is held back, or for
  //    the wake signal of a new queued message.
  zmq_pollitem_t items[2];
  items[0] = {FSocket->Handle(), 0, static_cast<short>(ZMQ_POLLIN | (OutboxEmpty() ? 0 : ZMQ_POLLOUT)), 0};
  const int wakeFd = FImpl->WakeFd;
  items[1] = {nullptr, wakeFd, ZMQ_POLLIN, 0};
  int nitems = wakeFd >= 0 ? 2 : 1;
  bool endAfterTurn = false;
  int rc;
  // With messages waiting to go out, only look for input. After a turn that sent something,
  // look again after one polling interval without asking senders for a signal: a stream of
  // records then costs its senders no system call, and the worker wakes once per interval
  // for a batch rather than once per record (what lets many clients in one process share
  // the machine). Otherwise wait for input, for room when a send is
  // held back, or for the signal of a newly queued message (the flag is raised before the
  // queue is looked at, so a sender that queued meanwhile is seen either way).
  bool busy = OutboxEmpty() && FImpl->Queue.Count() > 0;
  bool sentLastTurn = std::exchange(FImpl->SentLastTurn, false);
  int waitMs = POLLING_INTERVAL;
  if (!busy && !sentLastTurn && OutboxEmpty()) {
    busy = !FImpl->Queue.ArmWake();
    // Nothing to send: wait until something happens, turning over only as often as the
    // heartbeats need (a sender, a request or StopWorker wakes the worker).
    if (!FHeartbeats && wakeFd >= 0) waitMs = FIdleWaitMs;
  }
  if (FGatherOutgoing && !busy && sentLastTurn && OutboxEmpty() && wakeFd >= 0) {
    // In a stream: records gather for one interval. Only the wake signal (a request,
    // StopWorker) cuts it short; input waits for the look at the socket's events below,
    // so libzmq's notices about the socket do not wake the worker on their own. No
    // longer than one interval: a record waits at most that long in its program, which
    // may end (and drop its queue) at any moment.
    pollfd wake{wakeFd, POLLIN, 0};
    if (::poll(&wake, 1, POLLING_INTERVAL) > 0) FImpl->ClearWake();
    busy = true;
  }
  if (busy) {
    int events = 0;
    size_t len = sizeof events;
    if (zmq_getsockopt(FSocket->Handle(), ZMQ_EVENTS, &events, &len) != 0) events = 0;
    items[0].revents = static_cast<short>(events & ZMQ_POLLIN);
    items[1].revents = 0;
    rc = items[0].revents ? 1 : 0;
  } else {
    rc = zmq_poll(items, nitems, waitMs);
    FImpl->Queue.DisarmWake();
  }
  if (rc < 0) {
    // A signal is not a reason to stop logging; anything else is.
    if (zmq_errno() != EINTR) {
      FLastError = ERR_POLL_INTERRUPTED;
      LogMessage("Error! Poll interrupted, shutting down");
      endAfterTurn = true;
    }
  } else if (rc == 0) {
    FLastError = ERR_TIMEOUT;
  }
  if (rc > 0 && nitems == 2 && (items[1].revents & ZMQ_POLLIN)) FImpl->ClearWake();
  // 2. Receive and dispatch what is waiting, a bounded number of messages per turn.
  if (rc > 0 && (items[0].revents & ZMQ_POLLIN)) ReceiveWaiting();
  // The socket may have gone (a Disconnect command) or be replaced (a new Connect).
  if (FSocket && FState.load() == TZMQState::Connected) {
    // 3. Send.
    SendQueued();
    // 4. Heartbeats.
    if (FHeartbeats) {
      if (MsSince(FLastHeartbeatSent) > HEARTBEAT_INTERVAL) {
        DoHeartbeat();
        FLastHeartbeatSent = Clock::now();
      }
      if (MsSince(FLastHeartbeatRecv.load()) > HEARTBEAT_EXPIRES) {
        LogMessage("Error! Disconnected from broker - retrying");
        SleepUnlessTerminated(std::chrono::milliseconds(RECONNECT_DELAY));
        RequestReconnect();
      }
    }
  }
  if (FUseThreadPool) CheckPool();
  // 5. Idle.
  DoIdle();
  if (endAfterTurn) Terminate();
}

void TZMQProtocol::ReceiveWaiting() {
  TZMessage msg;
  for (size_t n = 0; n < MaxReceivesPerTurn && FSocket; ++n) {
    // The first is there (the poll said so); the rest are taken while they are.
    TZRecvResult r = msg.TryReceive(*FSocket, n > 0, FMaxFrames);
    if (r == TZRecvResult::WouldBlock) return;
    if (r == TZRecvResult::TooManyFrames) {
      ++FOversizedDropped;
      continue;
    }
    if (r == TZRecvResult::Failed) {
      FLastError = ERR_RECV_INTERRUPTED;
      LogMessage("Error! Recv error");
      return;
    }
    try {
      Dispatch(msg);
    } catch (const std::exception& e) {
      LogMessage(std::string("Error! Recv exception [") + e.what() + "]");
    }
    // A command may have closed or replaced the socket.
    if (FState.load() != TZMQState::Connected) return;
  }
}

void TZMQProtocol::SendQueued() {
  TImpl& in = *FImpl;
  if (in.OutboxEmpty()) {
    std::lock_guard lock(FMessageQueueLock);
    if (FState.load() != TZMQState::Connected) return;  // a new address was asked for
    // A batch at a time: senders that find the queue over its bound meanwhile get the
    // queue's lock between batches to drop the oldest. The outbox is counted as it fills,
    // before the batch leaves the queue's count.
    in.OutFirst = in.OutEnd = 0;
    in.Queue.TakeUpTo(in.Outbox.size(), [&in](TImpl::TPayload& p) {
      TImpl::TakeInto(in.Outbox[in.OutEnd], p);
      in.OutboxCount.store(++in.OutEnd, std::memory_order_relaxed);
    });
  }
  while (!in.OutboxEmpty()) {
    // A message libzmq cannot take now waits, first in line, for the next turn.
    if (in.SendPayload(*FSocket, in.Outbox[in.OutFirst]) == TZSendResult::WouldBlock) {
      in.OutboxCount.store(in.OutEnd - in.OutFirst);
      return;
    }
    ++in.OutFirst;
    in.SentLastTurn = true;
  }
  if (in.OutEnd > 0) in.OutboxCount.store(0);
}

TZSendResult TZMQProtocol::TImpl::SendPayload(TZSocket& socket, TPayload& p) {
  if (!p.IsRecord) return p.Msg->TrySend(socket, true);
  // Numbered as libzmq takes it: a record held back keeps its number for the next try.
  const bool numbered = p.SequenceAt != kNotNumbered && p.SequenceAt + 8 <= p.Record.size();
  if (numbered) StampSequence(p.Record.data() + p.SequenceAt, Sequence + 1);
  TZSendResult r = SendRecordParts(socket, p);
  if (numbered && r != TZSendResult::WouldBlock) LastSequence.store(++Sequence, std::memory_order_relaxed);
  return r;
}

TZSendResult TZMQProtocol::TImpl::SendRecordParts(TZSocket& socket, const TPayload& p) {
  // The frames and checksum TZMessage::TrySend would send for the same message.
  struct TPart {
    const void* Data;
    size_t Size;
  };
  TPart parts[4];
  size_t n = 0;
  if (p.Delimiter) parts[n++] = {"", 0};
  parts[n++] = {&p.Command, 1};
  parts[n++] = {p.Service.data(), p.Service.size()};
  parts[n++] = {p.Record.data(), p.Record.size()};
  TMurmurHash2A sum;
  for (size_t i = TZMessage::FirstChecksummedFrame(socket.SocketType(), n); i < n; ++i)
    sum.Add(parts[i].Data, parts[i].Size);
  const std::array<uint8_t, 4> trailer = ChecksumTrailer(sum.Finish());
  void* h = socket.Handle();
  for (size_t i = 0; i < n; ++i) {
    if (zmq_send(h, parts[i].Data, parts[i].Size, ZMQ_SNDMORE | ZMQ_DONTWAIT) < 0)
      return i == 0 && zmq_errno() == EAGAIN ? TZSendResult::WouldBlock : TZSendResult::Failed;
  }
  return zmq_send(h, trailer.data(), trailer.size(), 0) < 0 ? TZSendResult::Failed : TZSendResult::Sent;
}

void TZMQProtocol::Dispatch(TZMessage& msg) {
  TZSocketType type = FSocket->SocketType();
  if (type == TZSocketType::Dealer) {
    if (msg.Count() < 2) {
      FLastError = ERR_INVALID_PAYLOAD;
      return;
    }
    msg.Pop();  // delimiter
    auto command = static_cast<TZMQCommand>(msg.PopEnum(1));
    switch (command) {
      case TZMQCommand::Ready: {
        std::string id = msg.PopString();
        std::lock_guard lock(FConfigLock);
        FSelfId = std::move(id);
        break;
      }
      case TZMQCommand::Heartbeat:
        FLastHeartbeatRecv = Clock::now();
        break;
      case TZMQCommand::Disconnect:
        FState = TZMQState::Disconnect;
        break;
      default:
        if (FUseThreadPool && FPollThreadsSocket) {
          msg.PushEnum(static_cast<uint8_t>(command), 1);
          FPollThreadsSocket->Send(msg);
        } else {
          HandOn(command, msg);
        }
        break;
    }
    return;
  }
  if (type == TZSocketType::Router && msg.Count() >= 3) {
    std::optional<TZFrame> identity = msg.Pop();
    msg.Pop();  // delimiter
    auto command = static_cast<TZMQCommand>(msg.PopEnum(1));
    DoRecv(command, msg, identity);
    return;
  }
  FLastError = ERR_INVALID_PAYLOAD;
}

void TZMQProtocol::HandOn(TZMQCommand command, TZMessage& msg) {
  std::optional<TZFrame> sentFrom;
  if (FExpectReplyRoutingFrames) {
    if (msg.Count() < 2) return;
    sentFrom = msg.Unwrap();
  }
  DoRecv(command, msg, sentFrom);
}

void TZMQProtocol::CheckPool() {
  for (auto& t : FPollThreads) {
    if (t->Finished() && !Terminated()) {
      std::string error = t->FatalError();
      LogMessage("Error! Exception [" + (error.empty() ? std::string("pool thread ended") : error) + "]");
      t = std::make_unique<rtl::TJoined<TZMQPollThread>>(*this, *FPollThreadsContext);
      t->Start();
    }
  }
}

// --- client ----------------------------------------------------------------------------

TZMQClient::TZMQClient(size_t spareNodes)
    : TZMQProtocol(
          TZMQProtocolOptions{.IdleWaitMs = CLIENT_IDLE_WAIT, .GatherOutgoing = true, .SpareNodes = spareNodes}) {}

void TZMQClient::Send(const std::string& service, TZMessage& msg) {
  msg.PushString(service);
  msg.PushEnum(static_cast<uint8_t>(TZMQCommand::ClientMessage), 1);
  TZMQProtocol::Send(msg);
}

void TZMQClient::DoRecv(TZMQCommand, TZMessage& msg, std::optional<TZFrame>&) {
  std::string service = msg.PopString();
  if (FOnRecv) FOnRecv(service, msg);
}

}  // namespace cloudlog
