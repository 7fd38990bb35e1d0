#pragma once
// The hand-off of received records from the broker's worker thread to the viewer's GUI
// thread: a bounded queue. Post never waits for the GUI: its lock is held only to push one
// record, and past the queue's capacity the record is dropped and counted (never blocks
// the ingest path); the same past a byte bound. Take moves a bounded number of records out at once, so the GUI thread
// drains it in slices. Records are posted into one array and taken from another: the taker
// swaps them under the lock when its own runs dry, so neither side allocates per record
// once the arrays have grown. The feed owns the queued records until they are taken; Post,
// the counters and Queued are for any thread, Take is for one consumer (the GUI thread).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "logstore/stored_record.h"

namespace vrid {

class TRecordFeed {
 public:
  static constexpr size_t DefaultMaxBytes = size_t(64) << 20;
  // At most `maxQueued` records, and no record is taken while those posted since the last
  // hand-over hold `maxBytes` (texts and data); so at most twice that is queued.
  explicit TRecordFeed(size_t maxQueued = 200000, size_t maxBytes = DefaultMaxBytes);
  TRecordFeed(const TRecordFeed&) = delete;
  TRecordFeed& operator=(const TRecordFeed&) = delete;

  // Queues the record; false (and counted as dropped) when the queue is full.
  bool Post(logstore::TReceivedRecord&& r);
  // Appends up to `max` of the oldest queued records to `out`; returns how many.
  size_t Take(std::vector<logstore::TReceivedRecord>& out, size_t max);

  uint64_t Posted() const { return FPosted.load(std::memory_order_relaxed); }
  uint64_t Dropped() const { return FDropped.load(std::memory_order_relaxed); }
  size_t Queued() const;
  size_t Capacity() const { return FMaxQueued; }

 private:
  const size_t FMaxQueued;
  const size_t FMaxBytes;
  size_t FPostingBytes = 0;  // guarded by FLock: bytes of the records in FPosting
  std::mutex FLock;
  std::vector<logstore::TReceivedRecord> FPosting;  // guarded by FLock
  std::vector<logstore::TReceivedRecord> FTaking;   // the taker's own
  size_t FTakeFrom = 0;                             // the taker's: next record in FTaking
  std::atomic<uint64_t> FPosted{0};                 // taken into the queue
  std::atomic<uint64_t> FTaken{0};                  // handed to the taker
  std::atomic<uint64_t> FDropped{0};                // refused: the queue was full
};

}  // namespace vrid
