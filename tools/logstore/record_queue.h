#pragma once
// The bounded queue between the threads that hand records to the store and its writer:
// at most MaxRecords records and MaxBytes bytes (QueuedBytes) wait; what does not fit is
// refused at once and counted, so a producer never waits for the disk. Any number of
// producers, one consumer. The lock is held only to move records in or out. Close wakes
// the consumer; records still queued are taken after it as before.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "stored_record.h"

namespace logstore {

class TRecordQueue {
 public:
  TRecordQueue(size_t maxRecords, size_t maxBytes);

  // Queues the record; false (and counted as dropped) when it does not fit.
  bool Push(TReceivedRecord&& record);

  // Waits at most `idle` for a first record (or Close); once one waits, waits at most
  // `gather` for `batch` of them; then moves every queued record into `out` (which must be
  // empty), freeing the queue's room at once: the consumer holds at most one queue's worth
  // more. False once closed and empty.
  bool Take(std::vector<TReceivedRecord>& out, size_t batch, std::chrono::microseconds gather,
            std::chrono::microseconds idle);
  // Wakes a waiting Take; later Pushes are still taken (the owner stops producing first).
  void Close();

  uint64_t Accepted() const;  // records queued so far
  uint64_t Dropped() const;   // records refused so far

 private:
  const size_t FMaxRecords;
  const size_t FMaxBytes;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::vector<TReceivedRecord> FRecords;  // guarded by FLock, and the counts below
  size_t FBytes = 0;
  size_t FWanted = 1;  // the batch a gathering Take waits for
  uint64_t FAccepted = 0;
  uint64_t FDropped = 0;
  bool FClosed = false;
};

}  // namespace logstore
