/*
 * Passes records from producers to one consumer in batches, under one lock and one condition
 * variable; Push wakes Take only at the sizes it waits for.
 */
#include "record_queue.h"

#include <algorithm>

#include "store_limits.h"

namespace logstore {

TRecordQueue::TRecordQueue(size_t maxRecords, size_t maxBytes)
    : FMaxRecords(std::max<size_t>(maxRecords, 1)), FMaxBytes(maxBytes) {}

bool TRecordQueue::Push(TReceivedRecord&& record) {
  const size_t bytes = QueuedBytes(record);
  bool wake;
  {
    std::lock_guard lock(FLock);
    // Room is found by subtraction, so no sum can overflow, and min keeps it from wrapping: with
    // 70 of 100 bytes used, a 30-byte record fits and a 31-byte one is refused.
    if (FRecords.size() >= FMaxRecords || bytes > FMaxBytes - std::min(FBytes, FMaxBytes)) {
      ++FDropped;
      return false;
    }
    FRecords.push_back(std::move(record));
    FBytes += bytes;
    ++FAccepted;
    // The consumer waits for a first record, then for a full batch: only those wake it.
    wake = FRecords.size() == 1 || FRecords.size() == FWanted;
  }
  if (wake) FWake.notify_one();
  return true;
}

bool TRecordQueue::Take(std::vector<TReceivedRecord>& out, size_t batch, std::chrono::microseconds gather,
                        std::chrono::microseconds idle) {
  std::unique_lock lock(FLock);
  FWake.wait_for(lock, idle, [&] { return FClosed || !FRecords.empty(); });
  if (!FClosed && !FRecords.empty() && FRecords.size() < batch) {
    FWanted = batch;
    FWake.wait_for(lock, gather, [&] { return FClosed || FRecords.size() >= batch; });
    FWanted = 1;
  }
  // The swap gives the queue whatever out held, so records left in it would be queued again while
  // FBytes says 0.
  out.swap(FRecords);
  FBytes = 0;
  // An idle timeout returns true with out empty, so the consumer must accept an empty batch.
  return !(FClosed && out.empty());
}

void TRecordQueue::Close() {
  {
    std::lock_guard lock(FLock);
    FClosed = true;
  }
  FWake.notify_all();
}

uint64_t TRecordQueue::Accepted() const {
  std::lock_guard lock(FLock);
  return FAccepted;
}

uint64_t TRecordQueue::Dropped() const {
  std::lock_guard lock(FLock);
  return FDropped;
}

}  // namespace logstore
