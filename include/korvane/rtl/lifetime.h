#pragma once
// Object lifetime notification: a registry that holds objects by identity asks to be told
// when one of them is destroyed, so that no entry outlives its object.
//
// Threading: the registry of observers is guarded; an observer is told on the thread that
// destroys the object and must not destroy observed objects from inside the call. Failure:
// nothing throws.
#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class IDestroyObserver {
 public:
  virtual void ObjectDestroyed(const TObject* obj) = 0;

 protected:
  ~IDestroyObserver() = default;
};

class TLifetime {
 public:
  // Tell `observer` when `obj` is destroyed. Adding the same pair twice is harmless.
  static void Observe(const TObject* obj, IDestroyObserver* observer);
  // Stop telling `observer` about `obj`.
  static void Forget(const TObject* obj, IDestroyObserver* observer);
  // Stop telling `observer` about anything (call from the observer's destructor).
  static void ForgetObserver(IDestroyObserver* observer);

 private:
  friend class TObject;
  static void Destroyed(const TObject* obj);
};

}  // namespace rtl

#pragma GCC visibility pop
