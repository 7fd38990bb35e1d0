#pragma once
// TObject: the root of every reflected class. Reflected classes put RTTI_DECLARE in their
// body and RTTI_CLASS (rtl/rtti.h) in their .cpp.
//
// Ownership: an object is owned by whoever made it, unless a container or component owner says
// otherwise. Threading: ClassType and the descriptors are read-only and safe on any thread; an
// object's state is its owner's to guard. Failure: nothing here throws.
#include <atomic>
#include <string>
#include <string_view>

#include "korvane/rtl/typeinfo.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TClassLog;

// Declares the class-type queries of a reflected class. Leaves the access at public.
#define RTTI_DECLARE(Cls)                                            \
 public:                                                             \
  static ::rtl::TClass StaticClass();                                \
  ::rtl::TClass ClassType() const override { return StaticClass(); }

class TObject {
 public:
  TObject() = default;
  virtual ~TObject();
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  static TClass StaticClass();
  virtual TClass ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType()->Name; }
  bool InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }
  template <class T>
  bool Is() const { return InheritsFrom(T::StaticClass()); }

  // The logger of this object's run-time class (rtl/class_log.h): the one the logger library
  // installed, or a silent one when no logger is linked or started.
  TClassLog& vrid() const;

 private:
  friend class TLifetime;
  std::atomic<bool> observed_{false};
};

}  // namespace rtl

#pragma GCC visibility pop
