#pragma once
// TBoundedQueue<T>: a queue between any number of producers and one or more consumers,
// bounded by a count and by bytes (each element's size from the function given at
// construction). A push that would pass either bound is refused and counted as dropped, so
// a producer never blocks on a full queue (nor a worker on its own output). Pop waits up to
// a timeout; Close wakes every waiter, refuses later pushes (counted too) and hands back
// what was left, so nothing is lost silently at shutdown. TakeBatch serves one consumer
// that writes in batches: it gathers for a while and takes everything queued at once.
//
// Ownership: the queue owns the queued elements; Pop and Close hand them to the caller.
// Threading: every operation may be called from any thread; the lock is held only while
// the deque changes, never across the wait (the condition releases it) nor a size call.
// Failure: nothing throws beyond what T's moves and the size function throw; a refusal is
// a result (TPushResult), not an error.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace rtl {

enum class TPushResult {
  Queued,
  DroppedFull,   // the count or the byte bound would have been passed
  DroppedClosed  // the queue was closed
};

template <class T>
class TBoundedQueue {
 public:
  using TSizeOf = std::function<size_t(const T&)>;

  // maxCount and maxBytes: the most the queue holds at once; an element bigger than
  // maxBytes on its own is always refused.
  TBoundedQueue(size_t maxCount, size_t maxBytes, TSizeOf sizeOf)
      : maxCount_(maxCount), maxBytes_(maxBytes), sizeOf_(std::move(sizeOf)) {}
  TBoundedQueue(const TBoundedQueue&) = delete;
  TBoundedQueue& operator=(const TBoundedQueue&) = delete;

  TPushResult Push(T value) {
    const size_t bytes = sizeOf_(value);  // outside the lock: it may be slow
    bool wake;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return drop(bytes, TPushResult::DroppedClosed);
      if (items_.size() >= maxCount_ || bytes > maxBytes_ - bytes_)  // bytes_ <= maxBytes_
        return drop(bytes, TPushResult::DroppedFull);
      items_.emplace_back(std::move(value), bytes);
      bytes_ += bytes;
      ++accepted_;
      // A gathering TakeBatch wants its first element and then its whole batch, no more.
      wake = wanted_ <= 1 || items_.size() == 1 || items_.size() == wanted_;
    }
    if (wake) ready_.notify_one();
    return TPushResult::Queued;
  }

  // The oldest element, waiting up to `timeout` for one; none when the time ran out or the
  // queue was closed.
  std::optional<T> Pop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return closed_ || !items_.empty(); });
    return takeLocked();
  }

  // The oldest element if there is one, without waiting.
  std::optional<T> TryPop() {
    std::lock_guard lock(mutex_);
    return takeLocked();
  }

  // Waits up to `idle` for a first element; once one is there, up to `gather` for `batch` of
  // them; then moves everything queued into `out` (appended, oldest first), so the queue's
  // room is free again at once. False once the queue is closed (Close hands back the rest).
  // For one consumer at a time.
  bool TakeBatch(std::vector<T>& out, size_t batch, std::chrono::microseconds gather,
                 std::chrono::microseconds idle) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, idle, [this] { return closed_ || !items_.empty(); });
    if (!closed_ && !items_.empty() && items_.size() < batch) {
      wanted_ = batch;
      ready_.wait_for(lock, gather, [&] { return closed_ || items_.size() >= batch; });
      wanted_ = 1;
    }
    if (closed_) return false;
    out.reserve(out.size() + items_.size());
    for (auto& [value, bytes] : items_) out.push_back(std::move(value));
    items_.clear();
    bytes_ = 0;
    return true;
  }

  // Refuses every later push, wakes every waiting Pop and hands back what was queued,
  // oldest first. A second Close hands back nothing.
  std::deque<T> Close() {
    std::deque<T> left;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      for (auto& [value, bytes] : items_) left.push_back(std::move(value));
      items_.clear();
      bytes_ = 0;
    }
    ready_.notify_all();
    return left;
  }

  size_t Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  size_t Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  bool Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Pushes queued since construction.
  uint64_t Accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Pushes refused since construction, and their bytes.
  uint64_t Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  uint64_t DroppedBytes() const {
    std::lock_guard lock(mutex_);
    return droppedBytes_;
  }
  size_t MaxCount() const { return maxCount_; }
  size_t MaxBytes() const { return maxBytes_; }

 private:
  TPushResult drop(size_t bytes, TPushResult why) {
    ++dropped_;
    droppedBytes_ += bytes;
    return why;
  }
  std::optional<T> takeLocked() {
    if (items_.empty()) return std::nullopt;
    auto [value, bytes] = std::move(items_.front());
    items_.pop_front();
    bytes_ -= bytes;
    return std::optional<T>(std::move(value));
  }

  const size_t maxCount_;
  const size_t maxBytes_;
  const TSizeOf sizeOf_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<T, size_t>> items_;
  size_t bytes_ = 0;
  size_t wanted_ = 1;  // the batch a gathering TakeBatch waits for
  uint64_t accepted_ = 0;
  uint64_t dropped_ = 0;
  uint64_t droppedBytes_ = 0;
  bool closed_ = false;
};

}  // namespace rtl
