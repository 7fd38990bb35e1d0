#pragma once
// A map that forgets: entries not touched for a while, and the least recently touched ones
// past a cap, go. Keyed lookups keep the map's key order; a list in the order of the last
// touch makes forgetting cost nothing per entry that stays. Not thread-safe: its owner
// locks. Values are owned by the map.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <utility>

namespace logview {

template <class Key, class Value>
class TRecentMap {
 public:
  struct TEntry {
    Value value;
    int64_t lastUs = 0;
    typename std::list<const Key*>::iterator order;
  };

  TRecentMap(size_t maxEntries, int64_t forgetAfterUs) : FMax(maxEntries ? maxEntries : 1), FForgetAfterUs(forgetAfterUs) {}

  // The entry for `key`, made when new (`isNew`), marked as touched at `nowUs`. Forgets
  // what is due first, never the entry returned.
  Value& Touch(const Key& key, int64_t nowUs, bool& isNew) {
    Forget(nowUs);
    auto [it, added] = FEntries.try_emplace(key);
    isNew = added;
    TEntry& e = it->second;
    if (added) {
      if (FEntries.size() > FMax) EvictOldest();
      FOrder.push_front(&it->first);
      e.order = FOrder.begin();
    } else {
      FOrder.splice(FOrder.begin(), FOrder, e.order);
    }
    e.lastUs = nowUs;
    return e.value;
  }

  Value* Find(const Key& key) {
    auto it = FEntries.find(key);
    return it == FEntries.end() ? nullptr : &it->second.value;
  }
  const std::map<Key, TEntry>& Entries() const { return FEntries; }
  size_t Size() const { return FEntries.size(); }
  // Entries forgotten so far, by age or by the cap.
  uint64_t Forgotten() const { return FForgotten; }

  // Drops the entries not touched since `nowUs` - forgetAfterUs, oldest first.
  void Forget(int64_t nowUs) {
    while (!FOrder.empty() && FForgetAfterUs > 0) {
      auto it = FEntries.find(*FOrder.back());
      if (nowUs - it->second.lastUs < FForgetAfterUs) break;
      Erase(it);
    }
  }

 private:
  void EvictOldest() { Erase(FEntries.find(*FOrder.back())); }
  void Erase(typename std::map<Key, TEntry>::iterator it) {
    FOrder.erase(it->second.order);
    FEntries.erase(it);
    ++FForgotten;
  }

  const size_t FMax;
  const int64_t FForgetAfterUs;  // 0: kept until the cap pushes them out
  std::map<Key, TEntry> FEntries;
  std::list<const Key*> FOrder;  // most recently touched first
  uint64_t FForgotten = 0;
};

}  // namespace logview
