#pragma once
// TThreadCount: a counter that many threads add to without sharing a cache line. Each thread
// adds to its own slot of the counter (a plain load and store on memory no other thread
// writes); a read sums the slots of every thread that has one, plus what ended threads left
// behind. Adding never locks and never waits; reading and setting take the bank's lock, which
// an adding thread touches only on its first add and when it ends.
//
// Ownership: a counter owns one id in the process-wide bank for its lifetime. The bank holds
// up to kMaxCounters ids at once; a counter made beyond that counts in its own atomic (exact,
// but shared between threads). The bank and the slots of ended threads live until the process
// ends, so counting goes on during shutdown. Failure: none (allocation failure aside).
#include <atomic>
#include <cstdint>

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

namespace detail {

inline constexpr int kCountChunk = 64;   // slots per chunk of a thread's slots
inline constexpr int kCountChunks = 64;  // chunks per thread
inline constexpr int kMaxCounters = kCountChunk * kCountChunks;

// One thread's slots, chunk by chunk as ids are used; written only by that thread.
struct TThreadSlots {
  std::atomic<std::atomic<int64_t>*> Chunks[kCountChunks] = {};
};

// The calling thread's slots; nullptr before its first add, and again once it has ended.
inline thread_local TThreadSlots* tCountSlots = nullptr;

int AcquireCountId();
void ReleaseCountId(int id);
// The first add of a thread, of a new chunk, or after the thread's slots were given back.
void AddCountSlow(int id, int64_t n);
int64_t SumCount(int id);
void SetCount(int id, int64_t v);

inline void AddCount(int id, int64_t n) {
  if (TThreadSlots* t = tCountSlots) {
    if (std::atomic<int64_t>* chunk = t->Chunks[id / kCountChunk].load(std::memory_order_relaxed)) {
      std::atomic<int64_t>& slot = chunk[id % kCountChunk];
      slot.store(slot.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
      return;
    }
  }
  AddCountSlow(id, n);
}

}  // namespace detail

// The counting shared by both counters below. Constant-initialised: the id is taken on first
// use, so a counter with static storage counts even before its dynamic initialisation would
// have run, whatever the order of static initialisation.
class TThreadCountBase {
 public:
  constexpr TThreadCountBase() = default;
  TThreadCountBase(const TThreadCountBase&) = delete;
  TThreadCountBase& operator=(const TThreadCountBase&) = delete;

  void Add(int64_t n = 1) {
    int id = id_.load(std::memory_order_relaxed);
    if (id >= 0) detail::AddCount(id, n);
    else addUnassigned(n);
  }
  // The sum of every thread's adds since the counter was made or last set.
  int64_t load() const;
  // Sets the sum; adds made meanwhile on other threads may land before or after.
  void store(int64_t v);

 protected:
  static constexpr int kNoId = -2;  // not taken yet
  static constexpr int kOwn = -1;   // the bank was full: counts in own_
  int takeId() const;
  void addUnassigned(int64_t n);
  mutable std::atomic<int> id_{kNoId};
  std::atomic<int64_t> own_{0};
};

// A counter that gives its id back when it goes.
class TThreadCount : public TThreadCountBase {
 public:
  constexpr TThreadCount() = default;
  ~TThreadCount();
};

// A process-wide counter read as a 32-bit signed number that wraps around. Never gives its
// id back: threads may count until the process ends.
class TThreadCount32 : public TThreadCountBase {
 public:
  constexpr TThreadCount32() = default;
  int32_t load() const { return static_cast<int32_t>(static_cast<uint32_t>(TThreadCountBase::load())); }
  void store(int32_t v) { TThreadCountBase::store(v); }
  operator int32_t() const { return load(); }
  TThreadCount32& operator=(int32_t v) {
    store(v);
    return *this;
  }
};

}  // namespace applog

#pragma GCC visibility pop
