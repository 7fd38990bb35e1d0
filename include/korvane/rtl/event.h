#pragma once
// TEvent: a method reference for event properties. Bound to an object's member function
// it keeps the function's identity, so the run-time type information can name it and bind
// it by name; bound to any other callable it simply calls it.
//
// Ownership: an event holds the callable and, for a bound member function, a pointer to its
// object, which it does not own: the object must outlive the binding. Threading: none; an event
// is called on the thread that calls it. Failure: calling an unassigned event does nothing;
// what the handler throws reaches the caller.
#include <cstring>
#include <functional>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "korvane/rtl/typeinfo.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

template <class... A>
class TEvent {
 public:
  using Thunk = void (*)(TObject*, const TMethodCode&, A...);

  TEvent() = default;
  TEvent(std::nullptr_t) {}

  template <class C>
  TEvent(C* obj, void (C::*method)(A...)) : data_(obj), code_(CodeOf(method)), thunk_(&Call<C>) {}

  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TEvent> &&
                                              !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                              std::is_invocable_v<F&, A...>>>
  TEvent(F&& fn) : fn_(std::forward<F>(fn)) {}

  explicit operator bool() const { return thunk_ != nullptr || static_cast<bool>(fn_); }

  void operator()(A... args) const {
    if (thunk_) {
      thunk_(data_, code_, args...);
    } else if (fn_) {
      fn_(args...);
    }
  }

  // Same object and same member function (callables bound otherwise never compare equal).
  bool SameMethod(const TEvent& other) const {
    return thunk_ && thunk_ == other.thunk_ && data_ == other.data_ && code_ == other.code_;
  }

  TMethod AsMethod() const {
    TMethod m;
    if (thunk_) {
      m.Data = data_;
      m.Code = code_;
    }
    return m;
  }

  // Binds a method found by name; false when its signature does not fit this event.
  bool Assign(const TMethod& m) {
    if (!m.Info || !m.Info->Thunk) {
      if (m.HasCode()) return false;
      *this = TEvent();
      return true;
    }
    if (m.Info->Signature != std::type_index(typeid(void(A...)))) return false;
    TEvent e;
    e.data_ = m.Data;
    e.code_ = m.Info->Code;
    e.thunk_ = reinterpret_cast<Thunk>(m.Info->Thunk);
    *this = std::move(e);
    return true;
  }

  template <class C>
  static TMethodCode CodeOf(void (C::*method)(A...)) {
    static_assert(sizeof(method) <= sizeof(TMethodCode));
    TMethodCode code{};
    std::memcpy(code.data(), &method, sizeof(method));
    return code;
  }

  template <class C>
  static void Call(TObject* data, const TMethodCode& code, A... args) {
    void (C::*method)(A...);
    std::memcpy(&method, code.data(), sizeof(method));
    (static_cast<C*>(data)->*method)(args...);
  }

 private:
  TObject* data_ = nullptr;
  TMethodCode code_{};
  Thunk thunk_ = nullptr;
  std::function<void(A...)> fn_;
};

// The common notification: a sender only.
using TNotifyEvent = TEvent<TObject*>;

}  // namespace rtl

#pragma GCC visibility pop
