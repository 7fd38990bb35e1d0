/*
 * Keeps a process-wide table of classes behind one mutex, fed by registration and searched by
 * plain or qualified name. A name map serves lookups, while a separate list holds each class once
 * in registration order.
 */
#include "korvane/rtl/class_registry.h"

#include <map>
#include <mutex>
#include <string>

namespace rtl {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, TClass, std::less<>> byName;
  std::vector<TClass> classes;
};

Registry& registry() {
  static auto* r = new Registry;  // classes register during static initialisation and exit
  return *r;
}

}  // namespace

void RegisterClass(TClass cls) {
  if (!cls) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The first class to take a name keeps it: emplace leaves an existing entry alone, and the list
  // grows just when the plain name was new.
  auto [it, added] = r.byName.emplace(cls->Name, cls);
  if (added) r.classes.push_back(cls);
  if (!cls->UnitName.empty()) r.byName.emplace(cls->QualifiedName(), cls);
}

TClass FindClass(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

std::vector<TClass> RegisteredClasses() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.classes;
}

TObject* CreateInstance(TClass cls) { return cls ? cls->CreateInstance() : nullptr; }

}  // namespace rtl
