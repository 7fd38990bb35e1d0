#include "record_feed.h"

#include <algorithm>

namespace vrid {

TRecordFeed::TRecordFeed(size_t maxQueued) : FMaxQueued(std::max<size_t>(maxQueued, 1)) {}

bool TRecordFeed::Post(logstore::TReceivedRecord&& r) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FQueue.size() < FMaxQueued) {
      FQueue.push_back(std::move(r));
      FPosted.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
  }
  FDropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}

size_t TRecordFeed::Take(std::vector<logstore::TReceivedRecord>& out, size_t max) {
  std::lock_guard<std::mutex> lock(FLock);
  const size_t n = std::min(max, FQueue.size());
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(std::move(FQueue.front()));
    FQueue.pop_front();
  }
  return n;
}

size_t TRecordFeed::Queued() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FQueue.size();
}

}  // namespace vrid
