#pragma once
// The process-wide publish-and-subscribe message manager: listeners subscribe to a message
// class and are called synchronously, on the sending thread, for messages of exactly that
// dynamic class.
//
// Ownership: one process-wide manager, kept until the process ends; a listener is not owned and
// must unsubscribe before it goes. Failure: what a listener throws reaches the sender.
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TMessageBase {
 public:
  virtual ~TMessageBase();
};

class TMessageManager {
 public:
  using TListener = std::function<void(const void* sender, TMessageBase& msg)>;

  TMessageManager();
  ~TMessageManager();
  TMessageManager(const TMessageManager&) = delete;
  TMessageManager& operator=(const TMessageManager&) = delete;

  static TMessageManager& DefaultManager();

  // Returns an id (> 0) for Unsubscribe.
  int SubscribeToMessage(std::type_index messageClass, TListener l);

  template <class M>
  int Subscribe(std::function<void(const void*, M&)> l) {
    return SubscribeToMessage(typeid(M), [l = std::move(l)](const void* sender, TMessageBase& m) {
      l(sender, static_cast<M&>(m));  // delivery matches the exact dynamic class
    });
  }

  // Unknown ids are ignored. A listener removed while a message is being delivered is not
  // called for it any more.
  void Unsubscribe(int id);

  // Calls the listeners of msg's dynamic class in subscription order. Listeners may
  // subscribe, unsubscribe and send from inside; an exception from a listener reaches the
  // sender.
  void SendMessage(const void* sender, TMessageBase& msg);

 private:
  struct TEntry;
  std::mutex mutex_;
  std::vector<std::shared_ptr<TEntry>> entries_;
  int nextId_ = 1;
};

}  // namespace rtl

#pragma GCC visibility pop
