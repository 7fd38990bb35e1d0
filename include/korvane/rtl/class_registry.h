#pragma once
// The process-wide class registry: classes by name, and instances made by name in the way
// each class allows.
//
// Ownership: the registry holds class descriptors, which live until the process ends; an
// instance it makes belongs to the caller. Threading: classes register during static
// initialisation (two-step, so the order never matters); lookups afterwards are read-only and
// safe on any thread. Failure: an unknown name gives nullptr, a class that cannot be made by
// name too; nothing throws.
#include <string_view>
#include <vector>

#include "korvane/rtl/typeinfo.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

// Registers a class under its declared name and its unit-qualified name. Classes described
// with RTTI_CLASS register themselves; registering again is harmless.
void RegisterClass(TClass cls);
// The class registered under `name` (declared or unit-qualified, exact), or nullptr.
TClass FindClass(std::string_view name);
std::vector<TClass> RegisteredClasses();
// A new instance made the way the class allows, or nullptr when it is not creatable.
TObject* CreateInstance(TClass cls);

}  // namespace rtl

#pragma GCC visibility pop
