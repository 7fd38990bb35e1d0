#pragma once
// The inside of TZMQProtocol that its public header does not show: the outgoing queue (an
// rtl::TBoundedQueue of payloads that drops the oldest when full), the worker's outbox and
// the eventfd that senders signal when the worker is about to sleep.
//
// Ownership: owned by its protocol object; owns the queued payloads and the eventfd.
// Threading: the queue is for any thread (see bounded_queue.h); the outbox, Sequence and
// SentLastTurn are the worker's alone; OutboxCount, LastSequence and DroppedReported are
// read by any thread. Wake is async-signal-safe (one write to the eventfd).
// Failure: a missing eventfd leaves the worker to its poll's timeout; nothing throws.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zsocket.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/rtl/bounded_queue.h"

namespace cloudlog {

struct TZMQProtocol::TImpl {
  // What one queued message holds: frames made by the sender (Msg), or an encoded record
  // whose frames the worker puts on the wire itself (delimiter when asked for, command
  // byte, service, payload), so the sender makes no frame and allocates nothing once its
  // buffers have room. The buffers keep their room as they go round the queue.
  struct TPayload {
    std::unique_ptr<TZMessage> Msg;  // made on a node's first message of frames, then kept
    bool IsRecord = false;
    bool Delimiter = false;
    uint8_t Command = 0;
    std::string Service;
    TBytes Record;
    size_t SequenceAt = kNotNumbered;  // place of the record's sequence slot
  };
  using TQueue = rtl::TBoundedQueue<TPayload>;

  // A record buffer keeps its room between messages up to this much; a larger one is
  // freed. With a ring of the default size full of such buffers that is 256 MB at most;
  // the usual record of a few hundred bytes keeps a few MB after the largest burst.
  static constexpr size_t kRecordRoomKept = 16 * 1024;
  static constexpr size_t kTakeBatch = 256;  // messages the worker takes from the queue at once

  explicit TImpl(const TZMQProtocolOptions& options)
      : WakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        Queue(DEFAULT_MAX_QUEUED_MESSAGES, options.MaxQueuedBytes, nullptr,
              rtl::TBoundedQueueOptions<TPayload>{.WhenFull = rtl::TWhenFull::DropOldest,
                                                  .SpareNodes = options.SpareNodes,
                                                  .Recycle = Recycle,
                                                  .Wake = [this] { Wake(); }}),
        Outbox(kTakeBatch) {}
  ~TImpl() {
    if (WakeFd >= 0) ::close(WakeFd);
  }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  // What a value keeps as its node goes round: no frames, and no more room than kRecordRoomKept.
  static void Recycle(TPayload& p) {
    if (p.Msg) p.Msg->Clear();
    if (p.Record.capacity() > kRecordRoomKept) TBytes().swap(p.Record);
  }
  // Moves a queued payload into an outbox entry; the buffers are swapped, so both keep their room.
  static void TakeInto(TPayload& out, TPayload& in) {
    out.IsRecord = in.IsRecord;
    if (in.IsRecord) {
      out.Delimiter = in.Delimiter;
      out.Command = in.Command;
      out.SequenceAt = in.SequenceAt;
      out.Service.swap(in.Service);
      out.Record.swap(in.Record);
    } else {
      out.Msg.swap(in.Msg);  // no frame is moved
    }
  }
  static size_t BytesOf(const TZMessage& msg) {
    size_t bytes = 0;
    for (size_t i = 0; i < msg.Count(); ++i) bytes += msg.Frame(i).GetSize();
    return bytes;
  }

  // Puts one taken message on the wire; WouldBlock leaves it whole for the next turn.
  // Records are numbered as libzmq takes them.
  TZSendResult SendPayload(TZSocket& socket, TPayload& p);
  static TZSendResult SendRecordParts(TZSocket& socket, const TPayload& p);

  void Wake() const {
    if (WakeFd < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd, &one, sizeof one);
  }
  void ClearWake() const {
    uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(WakeFd, &v, sizeof v);
  }
  bool OutboxEmpty() const { return OutFirst == OutEnd; }
  size_t Unsent() const {
    // In this order: the worker counts its batch before the batch leaves the queue's count.
    size_t queued = Queue.Count();
    return queued + OutboxCount.load();
  }

  const int WakeFd;  // eventfd that senders signal so the worker need not wait out its poll
  TQueue Queue;
  // Worker only: a batch taken from the queue, not yet accepted by libzmq, as
  // Outbox[OutFirst, OutEnd); its entries keep their buffers from batch to batch.
  std::vector<TPayload> Outbox;
  size_t OutFirst = 0;
  size_t OutEnd = 0;
  // What is left of the batch, for flushing threads: set before the batch leaves the queue.
  std::atomic<size_t> OutboxCount{0};
  uint64_t Sequence = 0;  // worker only: the last number given
  std::atomic<uint64_t> LastSequence{0};
  // The queue's drops already handed out by TakeDroppedCount.
  std::atomic<uint64_t> DroppedReported{0};
  bool SentLastTurn = false;  // worker only: the last turn sent something
};

}  // namespace cloudlog
