#include "record_feed.h"

#include <algorithm>
#include <iterator>

namespace vrid {

TRecordFeed::TRecordFeed(size_t maxQueued, size_t maxBytes)
    : FMaxQueued(std::max<size_t>(maxQueued, 1)), FMaxBytes(maxBytes) {}

namespace {

size_t BytesOf(const logstore::TReceivedRecord& r) {
  return r.Record.MessageText.size() + r.Record.Data.size() + r.Record.MessageData.size() + r.Record.AppName.size() +
         r.Record.LogClass.size() + r.Host.size() + r.Service.size() + sizeof(r);
}

}  // namespace

bool TRecordFeed::Post(logstore::TReceivedRecord&& r) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Posted and taken only change under the lock (the taker counts while it swaps), so
    // their difference here is exact.
    const size_t bytes = BytesOf(r);
    if (FPosted.load(std::memory_order_relaxed) - FTaken.load(std::memory_order_relaxed) < FMaxQueued &&
        (FPostingBytes == 0 || FPostingBytes + bytes <= FMaxBytes)) {
      FPostingBytes += bytes;
      FPosting.push_back(std::move(r));
      FPosted.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
  }
  FDropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}

size_t TRecordFeed::Take(std::vector<logstore::TReceivedRecord>& out, size_t max) {
  size_t n = 0;
  while (n < max) {
    if (FTakeFrom == FTaking.size()) {
      FTaking.clear();  // keeps its room for the next swap
      FTakeFrom = 0;
      std::lock_guard<std::mutex> lock(FLock);
      FPosting.swap(FTaking);
      FPostingBytes = 0;
      if (FTaking.empty()) break;
    }
    const size_t k = std::min(max - n, FTaking.size() - FTakeFrom);
    const auto from = FTaking.begin() + static_cast<std::ptrdiff_t>(FTakeFrom);
    out.insert(out.end(), std::make_move_iterator(from), std::make_move_iterator(from + static_cast<std::ptrdiff_t>(k)));
    FTakeFrom += k;
    n += k;
  }
  if (n) {
    std::lock_guard<std::mutex> lock(FLock);
    FTaken.fetch_add(n, std::memory_order_relaxed);
  }
  return n;
}

size_t TRecordFeed::Queued() const {
  return static_cast<size_t>(FPosted.load(std::memory_order_relaxed) - FTaken.load(std::memory_order_relaxed));
}

}  // namespace vrid
