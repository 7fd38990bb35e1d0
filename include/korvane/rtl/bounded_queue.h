#pragma once
// TBoundedQueue<T>: the one queue between any number of producers and its consumers,
// bounded by a count and by bytes (each element's size from the function given at
// construction, or given with the node). Producers never take a lock and never wait: an
// element is linked in with one atomic exchange into a node kept from earlier elements (a
// bounded ring of spare nodes), so a steady stream allocates nothing. What would pass a
// bound is counted as dropped (DroppedFull), apart from what came after Close
// (DroppedClosed): by default the new element is refused; with TWhenFull::DropOldest the
// oldest queued ones go instead (the producer that finds the queue over its bound drops
// them when no consumer is taking at that moment, else the next producer does, so the
// bound may be passed for a moment by as many elements as threads push at once). An
// element bigger than the byte bound on its own is always refused.
//
// Consumers take under one lock that producers only ever try: one element (TryPop, Pop
// with a wait), a batch (TakeBatch, gathering for a while), or through a function that
// moves or swaps the value out of its node (Take, TakeUpTo: buffers then keep their room
// as nodes go round). A consumer that waits elsewhere (its own poll) arms the queue's wake
// (ArmWake) and is called back (TBoundedQueueOptions::Wake) by the first producer after it;
// otherwise Pop and TakeBatch wait on the queue's own condition. Close refuses later pushes,
// wakes every waiter and hands back what was left, so nothing is lost silently at close.
// A consumer whose taken elements should go on counting against the bounds until it is
// done with them (a batch in hand that is written again and again while a peer is away)
// makes the queue with HoldTaken: what it takes is then in hand (InHand, InHandBytes) until
// it gives the room back with Done.
//
// Ownership: the queue owns its nodes and the queued elements; the take functions and Close
// hand elements to the caller. A node from Acquire belongs to the caller until it is pushed
// or released. Threading: every function may be called from any thread; the take lock is
// never held across a wait, and the size function and Recycle run outside of producers'
// critical steps. Failure: nothing throws beyond T's moves, the size function and memory;
// a refusal is a result (TPushResult), not an error.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace rtl {

enum class TPushResult {
  Queued,
  DroppedFull,   // the count or the byte bound would have been passed
  DroppedClosed  // the queue was closed
};

enum class TWhenFull {
  RefuseNewest,  // the element pushed is dropped
  DropOldest     // the oldest queued elements are dropped to make room
};

inline constexpr size_t kDefaultSpareQueueNodes = 1024;

template <class T>
struct TBoundedQueueOptions {
  TWhenFull WhenFull = TWhenFull::RefuseNewest;
  // Free nodes kept for later elements (rounded up to a power of two); more are freed.
  size_t SpareNodes = kDefaultSpareQueueNodes;
  // Called on a value once it has left the queue (taken or dropped), before its node is
  // used again: frees what the value should not keep. None: the value stays as left.
  std::function<void(T&)> Recycle = {};
  // Called by the first producer after ArmWake instead of waking Pop and TakeBatch: for a
  // consumer that waits on something of its own. It must not throw.
  std::function<void()> Wake = {};
  // Elements taken (by any take function, Close's too) keep their room, as in hand, until
  // the consumer calls Done for them; false: their room is free once they are taken.
  bool HoldTaken = false;
};

namespace detail {

template <class T>
struct TQueueNode {
  T Value{};
  size_t Bytes = 0;
  std::atomic<TQueueNode*> Next{nullptr};
};

// A bounded ring of free nodes that many threads give to and take from without a lock:
// each cell carries a sequence number that says whether it holds a node for the current
// lap, so a slow thread can never take a cell twice (no ABA). A taker that finds the ring
// empty, or a cell not yet filled by a giver in the middle of its step, gets none (and
// allocates); a giver that finds it full gets false (and frees the node).
template <class Node>
class TSpareRing {
 public:
  explicit TSpareRing(size_t size) : size_(std::bit_ceil(std::max<size_t>(size, 2))), cells_(new Cell[size_]) {
    for (size_t i = 0; i < size_; ++i) cells_[i].Seq.store(i, std::memory_order_relaxed);
  }
  ~TSpareRing() {
    while (Node* node = Take()) delete node;
  }
  TSpareRing(const TSpareRing&) = delete;
  TSpareRing& operator=(const TSpareRing&) = delete;

  bool Give(Node* node) {
    size_t pos = give_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = cells_[pos & (size_ - 1)];
      const size_t seq = c.Seq.load(std::memory_order_acquire);
      const auto lap = static_cast<std::ptrdiff_t>(seq - pos);
      if (lap == 0) {
        if (give_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          c.Item = node;
          c.Seq.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (lap < 0) {
        return false;  // full
      } else {
        pos = give_.load(std::memory_order_relaxed);
      }
    }
  }

  Node* Take() {
    size_t pos = take_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = cells_[pos & (size_ - 1)];
      const size_t seq = c.Seq.load(std::memory_order_acquire);
      const auto lap = static_cast<std::ptrdiff_t>(seq - (pos + 1));
      if (lap == 0) {
        if (take_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          Node* node = c.Item;
          c.Seq.store(pos + size_, std::memory_order_release);
          return node;
        }
      } else if (lap < 0) {
        return nullptr;  // empty (or the giver of this cell is still at it)
      } else {
        pos = take_.load(std::memory_order_relaxed);
      }
    }
  }

 private:
  struct Cell {
    std::atomic<size_t> Seq{0};
    Node* Item = nullptr;
  };
  const size_t size_;
  const std::unique_ptr<Cell[]> cells_;
  alignas(64) std::atomic<size_t> give_{0};
  alignas(64) std::atomic<size_t> take_{0};
};

}  // namespace detail

template <class T>
class TBoundedQueue {
 public:
  using TSizeOf = std::function<size_t(const T&)>;
  using TNode = detail::TQueueNode<T>;

  // maxCount and maxBytes: the most the queue holds at once. sizeOf gives an element's
  // bytes for Push(T); it may be empty when only nodes are pushed (Push(node, bytes)).
  TBoundedQueue(size_t maxCount, size_t maxBytes, TSizeOf sizeOf, TBoundedQueueOptions<T> options = {})
      : sizeOf_(std::move(sizeOf)),
        whenFull_(options.WhenFull),
        recycle_(std::move(options.Recycle)),
        wake_(std::move(options.Wake)),
        holdTaken_(options.HoldTaken),
        spare_(options.SpareNodes),
        maxCount_(maxCount),
        maxBytes_(maxBytes) {
    TNode* stub = new TNode;
    head_ = stub;
    hot_.Tail.store(stub, std::memory_order_relaxed);
  }
  ~TBoundedQueue() {
    for (TNode* node = head_; node;) {
      TNode* next = node->Next.load(std::memory_order_relaxed);
      delete node;
      node = next;
    }
  }
  TBoundedQueue(const TBoundedQueue&) = delete;
  TBoundedQueue& operator=(const TBoundedQueue&) = delete;

  // ---- producers

  TPushResult Push(T value) {
    const size_t bytes = sizeOf_ ? sizeOf_(value) : 0;
    TNode* node = Acquire();
    node->Value = std::move(value);
    return Push(node, bytes);
  }

  // A free node, its value as Recycle left it (or new), for a producer that fills the value
  // in place; then Push(node, bytes) or Release(node).
  TNode* Acquire() {
    if (TNode* node = spare_.Take()) {
      node->Next.store(nullptr, std::memory_order_relaxed);
      return node;
    }
    return new TNode;
  }
  // Gives back a node taken with Acquire and not pushed; without Recycle its value is
  // reset, so a refused element is not kept in a spare node.
  void Release(TNode* node) {
    if (recycle_) {
      recycle_(node->Value);
    } else {
      node->Value = T();
    }
    giveBack(node);
  }
  // Links the filled node in; the queue owns it whatever the result.
  TPushResult Push(TNode* node, size_t bytes) {
    if (closed_.load()) return refuse(node, bytes, TPushResult::DroppedClosed);
    if (bytes > maxBytes_.load(std::memory_order_relaxed)) return refuse(node, bytes, TPushResult::DroppedFull);
    // Counted before the node is linked in: the count is never below what a consumer sees.
    const size_t count = hot_.Count.fetch_add(1) + 1;
    const size_t total = hot_.Bytes.fetch_add(bytes) + bytes;
    const bool over = overBound(count, total);
    if (closed_.load() || (over && whenFull_ == TWhenFull::RefuseNewest)) {
      hot_.Count.fetch_sub(1);
      hot_.Bytes.fetch_sub(bytes);
      return refuse(node, bytes, closed_.load() ? TPushResult::DroppedClosed : TPushResult::DroppedFull);
    }
    node->Bytes = bytes;
    hot_.Accepted.fetch_add(1, std::memory_order_relaxed);
    TNode* before = hot_.Tail.exchange(node, std::memory_order_acq_rel);
    before->Next.store(node, std::memory_order_release);
    if (over) dropOverBound();
    wakeIfWaiting(count);
    return TPushResult::Queued;
  }

  // ---- consumers

  // Hands the oldest visible value to take(T&), which moves or swaps out what it wants;
  // false when none is there (yet: a producer may be between its count and its link).
  template <class F>
  bool Take(F&& take) {
    return TakeUpTo(1, std::forward<F>(take)) == 1;
  }
  // The same for up to `most` values, oldest first, under one taking of the lock; the
  // count goes down once they are all taken. Returns how many were taken.
  template <class F>
  size_t TakeUpTo(size_t most, F&& take) {
    std::lock_guard lock(takeLock_);
    size_t n = 0, bytes = 0;
    while (n < most) {
      TNode* next = head_->Next.load(std::memory_order_acquire);
      if (!next) break;
      take(next->Value);
      bytes += next->Bytes;
      advanceTo(next);
      ++n;
    }
    if (n > 0) {
      // In hand before they leave the count: producers may see the room taken twice for a
      // moment, never free before it is.
      if (holdTaken_) {
        inHand_.Count.fetch_add(n);
        inHand_.Bytes.fetch_add(bytes);
      }
      hot_.Bytes.fetch_sub(bytes);
      hot_.Count.fetch_sub(n);
    }
    return n;
  }

  // With HoldTaken: gives back the room of `count` elements taken earlier, `bytes` in all
  // (their sizes as they were pushed).
  void Done(size_t count, size_t bytes) {
    inHand_.Bytes.fetch_sub(bytes);
    inHand_.Count.fetch_sub(count);
  }

  // The oldest element if there is one, without waiting.
  std::optional<T> TryPop() {
    std::optional<T> out;
    Take([&](T& v) { out.emplace(std::move(v)); });
    return out;
  }

  // The oldest element, waiting up to `timeout` for one; none when the time ran out or the
  // queue was closed.
  std::optional<T> Pop(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (std::optional<T> v = TryPop()) return v;
      if (closed_.load() || !waitFor(1, until)) return std::nullopt;
      if (Count() > 0) std::this_thread::yield();  // a producer between its count and its link
    }
  }

  // Waits up to `idle` for a first element; once one is there, up to `gather` for `batch` of
  // them; then moves everything queued, or the oldest `most`, into `out` (appended, oldest
  // first), so the queue's room is free again at once (unless HoldTaken). False once the
  // queue is closed (Close hands back the rest).
  bool TakeBatch(std::vector<T>& out, size_t batch, std::chrono::microseconds gather,
                 std::chrono::microseconds idle, size_t most = static_cast<size_t>(-1)) {
    const auto now = std::chrono::steady_clock::now();
    if (waitFor(1, now + idle) && !closed_.load() && Count() < batch) waitFor(batch, std::chrono::steady_clock::now() + gather);
    if (closed_.load()) return false;
    TakeUpTo(most, [&](T& v) { out.push_back(std::move(v)); });
    return true;
  }

  // Refuses every later push, wakes every waiter and hands back what was queued, oldest
  // first, waiting for producers in the middle of their push. A second Close hands back
  // nothing.
  std::deque<T> Close() {
    closed_.store(true);
    std::deque<T> left;
    while (hot_.Count.load() > 0) {
      if (!Take([&](T& v) { left.push_back(std::move(v)); })) std::this_thread::yield();
    }
    wakeAll();
    return left;
  }

  // For a consumer that waits elsewhere: asks for the Wake callback from the next producer.
  // False (and not armed) when something is queued already.
  bool ArmWake() {
    waiting_.store(true);
    if (hot_.Count.load() == 0 && !closed_.load()) return true;
    waiting_.store(false);
    return false;
  }
  void DisarmWake() { waiting_.store(false); }

  // ---- counts

  // Elements queued, with those whose producer is still linking them in.
  size_t Count() const { return hot_.Count.load(); }
  size_t Bytes() const { return hot_.Bytes.load(); }
  // With HoldTaken: elements taken and not yet Done, and their bytes (never counted in
  // Count and Bytes, always against the bounds).
  size_t InHand() const { return inHand_.Count.load(); }
  size_t InHandBytes() const { return inHand_.Bytes.load(); }
  bool Closed() const { return closed_.load(); }
  // Pushes queued since construction.
  uint64_t Accepted() const { return hot_.Accepted.load(); }
  // Elements dropped since construction (full and closed), and their bytes.
  uint64_t Dropped() const { return DroppedFull() + DroppedClosed(); }
  uint64_t DroppedFull() const { return cold_.Full.load(); }
  uint64_t DroppedClosed() const { return cold_.Closed.load(); }
  uint64_t DroppedBytes() const { return cold_.Bytes.load(); }
  size_t MaxCount() const { return maxCount_.load(); }
  size_t MaxBytes() const { return maxBytes_.load(); }
  // New bounds (at least 1 element); with DropOldest the next push trims to them.
  void SetMaxCount(size_t value) { maxCount_.store(std::max<size_t>(value, 1)); }

 private:
  // Whether `count` elements of `bytes` queued, with those in hand, pass a bound.
  bool overBound(size_t count, size_t bytes) const {
    if (holdTaken_) {
      count += inHand_.Count.load();
      bytes += inHand_.Bytes.load();
    }
    return count > maxCount_.load(std::memory_order_relaxed) || bytes > maxBytes_.load(std::memory_order_relaxed);
  }
  TPushResult refuse(TNode* node, size_t bytes, TPushResult why) {
    countDrop(bytes, why == TPushResult::DroppedClosed ? cold_.Closed : cold_.Full);
    Release(node);
    return why;
  }
  void countDrop(size_t bytes, std::atomic<uint64_t>& counter) {
    counter.fetch_add(1);
    cold_.Bytes.fetch_add(bytes);
  }
  void giveBack(TNode* node) {
    if (!spare_.Give(node)) delete node;
  }
  // With the take lock: `next` becomes the head once its value has left.
  void advanceTo(TNode* next) {
    if (recycle_) recycle_(next->Value);
    giveBack(head_);
    head_ = next;
  }
  void dropOverBound() {
    std::unique_lock lock(takeLock_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // someone is taking: the next producer looks again
    while (overBound(hot_.Count.load(), hot_.Bytes.load())) {
      TNode* next = head_->Next.load(std::memory_order_acquire);
      if (!next) break;
      const size_t bytes = next->Bytes;
      advanceTo(next);
      hot_.Bytes.fetch_sub(bytes);
      hot_.Count.fetch_sub(1);
      countDrop(bytes, cold_.Full);
    }
  }
  // Only a consumer about to wait needs the signal, and only once: the producer that takes
  // the waiting flag wakes it, later ones find it awake.
  void wakeIfWaiting(size_t count) {
    if (!waiting_.load() || count < wanted_.load(std::memory_order_relaxed) || !waiting_.exchange(false)) return;
    if (wake_) {
      wake_();
    } else {
      wakeAll();
    }
  }
  void wakeAll() {
    { std::lock_guard lock(waitLock_); }  // a waiter is either before its check or in its wait
    ready_.notify_all();
  }
  // Waits until `count` elements are queued, the queue is closed or `until`; false when
  // the time ran out with too few.
  bool waitFor(size_t count, std::chrono::steady_clock::time_point until) {
    auto enough = [&] { return closed_.load() || hot_.Count.load() >= count; };
    if (enough()) return true;
    std::unique_lock lock(waitLock_);
    wanted_.store(count, std::memory_order_relaxed);
    bool ok = true;
    while (!enough()) {
      waiting_.store(true);
      if (enough()) break;
      if (ready_.wait_until(lock, until) == std::cv_status::timeout) {
        ok = enough();
        break;
      }
    }
    waiting_.store(false);
    wanted_.store(1, std::memory_order_relaxed);
    return ok;
  }

  const TSizeOf sizeOf_;
  const TWhenFull whenFull_;
  const std::function<void(T&)> recycle_;
  const std::function<void()> wake_;
  const bool holdTaken_;
  detail::TSpareRing<TNode> spare_;
  // What every producer changes, on one cache line: a push moves one line, not three.
  struct alignas(64) THot {
    std::atomic<TNode*> Tail{nullptr};
    std::atomic<size_t> Count{0};
    std::atomic<size_t> Bytes{0};
    std::atomic<uint64_t> Accepted{0};
  } hot_;
  // Read by every producer, changed rarely.
  alignas(64) std::atomic<size_t> maxCount_;
  std::atomic<size_t> maxBytes_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> waiting_{false};
  std::atomic<size_t> wanted_{1};  // the count a waiting consumer waits for
  // Taken and not yet Done (HoldTaken): changed once a batch, read by every producer.
  struct alignas(64) TInHand {
    std::atomic<size_t> Count{0};
    std::atomic<size_t> Bytes{0};
  } inHand_;
  struct alignas(64) TCold {
    std::atomic<uint64_t> Full{0};
    std::atomic<uint64_t> Closed{0};
    std::atomic<uint64_t> Bytes{0};
  } cold_;
  // The consumers' side.
  alignas(64) std::mutex takeLock_;
  TNode* head_ = nullptr;  // the taken node before the oldest queued one; under takeLock_
  std::mutex waitLock_;
  std::condition_variable ready_;
};

}  // namespace rtl
