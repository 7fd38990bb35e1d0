#include "korvane/rtl/lifetime.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace rtl {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<const TObject*, std::vector<IDestroyObserver*>> observers;
};

Registry& registry() {
  static auto* r = new Registry;  // outlives every static object that might still notify
  return *r;
}

}  // namespace

void TLifetime::Observe(const TObject* obj, IDestroyObserver* observer) {
  if (!obj || !observer) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& list = r.observers[obj];
  if (std::find(list.begin(), list.end(), observer) == list.end()) list.push_back(observer);
  const_cast<TObject*>(obj)->observed_.store(true, std::memory_order_release);
}

void TLifetime::Forget(const TObject* obj, IDestroyObserver* observer) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.observers.find(obj);
  if (it == r.observers.end()) return;
  std::erase(it->second, observer);
  if (it->second.empty()) r.observers.erase(it);
}

void TLifetime::ForgetObserver(IDestroyObserver* observer) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto it = r.observers.begin(); it != r.observers.end();) {
    std::erase(it->second, observer);
    it = it->second.empty() ? r.observers.erase(it) : std::next(it);
  }
}

void TLifetime::Destroyed(const TObject* obj) {
  // One observer at a time, each taken out under the lock: an observer that goes away
  // while an earlier one is told (ForgetObserver) is then no longer in the list.
  auto& r = registry();
  for (;;) {
    IDestroyObserver* next = nullptr;
    {
      std::lock_guard lock(r.mutex);
      auto it = r.observers.find(obj);
      if (it == r.observers.end()) return;
      next = it->second.front();
      it->second.erase(it->second.begin());
      if (it->second.empty()) r.observers.erase(it);
    }
    next->ObjectDestroyed(obj);
  }
}

TObject::~TObject() {
  if (observed_.load(std::memory_order_acquire)) TLifetime::Destroyed(this);
}

}  // namespace rtl
