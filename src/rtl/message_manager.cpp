/*
 * Delivers messages to listeners registered by message type. SendMessage copies the matching
 * entries under the lock and calls them after releasing it, in subscription order and on the
 * sender's thread. Listeners may therefore subscribe, unsubscribe or send further messages while
 * being called.
 */
#include "korvane/rtl/message_manager.h"

#include <algorithm>
#include <atomic>

namespace rtl {

TMessageBase::~TMessageBase() = default;

struct TMessageManager::TEntry {
  TEntry(int i, std::type_index t, TListener l) : id(i), type(t), listener(std::move(l)) {}
  int id;
  std::type_index type;
  TListener listener;
  // Lets Unsubscribe reach entries that a running SendMessage has already copied: a listener
  // removed before its turn is skipped. A call already in progress is not waited for.
  std::atomic<bool> active{true};
};

TMessageManager::TMessageManager() = default;
TMessageManager::~TMessageManager() = default;

TMessageManager& TMessageManager::DefaultManager() {
  static TMessageManager* manager = new TMessageManager;  // lives as long as the process
  return *manager;
}

int TMessageManager::SubscribeToMessage(std::type_index messageClass, TListener l) {
  std::lock_guard lock(mutex_);
  const int id = nextId_++;
  auto entry = std::make_shared<TEntry>(id, messageClass, std::move(l));
  entries_.push_back(std::move(entry));
  return id;
}

void TMessageManager::Unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [id](const auto& e) { return e->id == id; });
  if (it == entries_.end()) return;
  (*it)->active.store(false);
  entries_.erase(it);
}

void TMessageManager::SendMessage(const void* sender, TMessageBase& msg) {
  // Matching is by exact type, so a listener subscribed to a base class does not receive messages
  // of a derived one.
  const std::type_index type(typeid(msg));
  std::vector<std::shared_ptr<TEntry>> snapshot;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e->type == type) snapshot.push_back(e);
  }
  for (const auto& e : snapshot)
    if (e->active.load()) e->listener(sender, msg);
}

}  // namespace rtl
