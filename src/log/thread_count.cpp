// The bank behind TThreadCount: the ids in use, the slots of every thread that counted, and
// per id an offset that holds what ended threads counted and what a set or a new owner of the
// id took away.
#include "korvane/log/thread_count.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace applog::detail {

namespace {

struct TBank {
  std::mutex Lock;
  std::vector<TThreadSlots*> Threads;
  std::vector<int64_t> Offset = std::vector<int64_t>(kMaxCounters, 0);
  std::vector<int> Free;
  int Next = 0;
};

TBank& bank() {
  static auto* b = new TBank;  // lives as long as the process: threads count until the end
  return *b;
}

int64_t slotOf(const TThreadSlots& t, int id) {
  const std::atomic<int64_t>* chunk = t.Chunks[id / kCountChunk].load(std::memory_order_acquire);
  return chunk ? chunk[id % kCountChunk].load(std::memory_order_relaxed) : 0;
}

int64_t sumLocked(TBank& b, int id) {
  int64_t sum = b.Offset[static_cast<size_t>(id)];
  for (const TThreadSlots* t : b.Threads) sum += slotOf(*t, id);
  return sum;
}

thread_local bool tEnded = false;

// Gives the thread's slots back when it ends: their counts go into the offsets.
struct TSlotsOwner {
  TThreadSlots* Slots = nullptr;
  ~TSlotsOwner() {
    if (!Slots) return;
    TBank& b = bank();
    {
      std::lock_guard lock(b.Lock);
      for (int c = 0; c < kCountChunks; ++c) {
        std::atomic<int64_t>* chunk = Slots->Chunks[c].load(std::memory_order_relaxed);
        if (!chunk) continue;
        for (int i = 0; i < kCountChunk; ++i)
          b.Offset[static_cast<size_t>(c * kCountChunk + i)] += chunk[i].load(std::memory_order_relaxed);
        delete[] chunk;
      }
      b.Threads.erase(std::find(b.Threads.begin(), b.Threads.end(), Slots));
    }
    delete Slots;
    tCountSlots = nullptr;
    tEnded = true;
  }
};

thread_local TSlotsOwner tOwner;

}  // namespace

int AcquireCountId() {
  TBank& b = bank();
  std::lock_guard lock(b.Lock);
  int id;
  if (!b.Free.empty()) {
    id = b.Free.back();
    b.Free.pop_back();
  } else if (b.Next < kMaxCounters) {
    id = b.Next++;
  } else {
    return -1;
  }
  // Slots may still hold what the id's former owner counted: start from zero.
  b.Offset[static_cast<size_t>(id)] -= sumLocked(b, id);
  return id;
}

void ReleaseCountId(int id) {
  TBank& b = bank();
  std::lock_guard lock(b.Lock);
  b.Free.push_back(id);
}

void AddCountSlow(int id, int64_t n) {
  TBank& b = bank();
  if (tEnded) {  // the thread's slots are gone: count straight into the offset
    std::lock_guard lock(b.Lock);
    b.Offset[static_cast<size_t>(id)] += n;
    return;
  }
  TThreadSlots* t = tCountSlots;
  if (!t) {
    t = new TThreadSlots;
    {
      std::lock_guard lock(b.Lock);
      b.Threads.push_back(t);
    }
    tOwner.Slots = t;
    tCountSlots = t;
  }
  std::atomic<std::atomic<int64_t>*>& chunk = t->Chunks[id / kCountChunk];
  if (!chunk.load(std::memory_order_relaxed)) chunk.store(new std::atomic<int64_t>[kCountChunk](), std::memory_order_release);
  AddCount(id, n);
}

int64_t SumCount(int id) {
  TBank& b = bank();
  std::lock_guard lock(b.Lock);
  return sumLocked(b, id);
}

void SetCount(int id, int64_t v) {
  TBank& b = bank();
  std::lock_guard lock(b.Lock);
  b.Offset[static_cast<size_t>(id)] += v - sumLocked(b, id);
}

}  // namespace applog::detail

namespace applog {

int TThreadCountBase::takeId() const {
  int id = id_.load(std::memory_order_acquire);
  if (id != kNoId) return id;
  int mine = detail::AcquireCountId();
  if (mine < 0) mine = kOwn;
  if (!id_.compare_exchange_strong(id, mine, std::memory_order_acq_rel)) {
    if (mine >= 0) detail::ReleaseCountId(mine);  // another thread took one first
    return id;
  }
  return mine;
}

void TThreadCountBase::addUnassigned(int64_t n) {
  int id = takeId();
  if (id >= 0) detail::AddCount(id, n);
  else own_.fetch_add(n, std::memory_order_relaxed);
}

int64_t TThreadCountBase::load() const {
  int id = takeId();
  return id >= 0 ? detail::SumCount(id) : own_.load();
}

void TThreadCountBase::store(int64_t v) {
  int id = takeId();
  if (id >= 0) detail::SetCount(id, v);
  else own_.store(v);
}

TThreadCount::~TThreadCount() {
  int id = id_.exchange(kOwn);
  if (id >= 0) detail::ReleaseCountId(id);
}

}  // namespace applog
