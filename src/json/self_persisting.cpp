/*
 * Lets an object save itself to and load itself from its own JSON file, and keeps a process-wide
 * list of such objects. AfterConstruction enters the object in the list and registers its class;
 * the destructor takes it out again. Save and Load go through xj and xjtoObject, and turn
 * exceptions into a logged error and a false result.
 */
#include "korvane/json/self_persisting.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "korvane/json/xj_ops.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/class_registry.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/rtti.h"

namespace xjson {

RTTI_CLASS(TAO, rtl::TPersistent, "x.AO", [](auto& c) {
  c.published("AOG", &TAO::AOG).factory(rtl::TCreateWay::SelfPersisting, &TAO::Construct<TAO>);
})

namespace {

struct TList {
  std::mutex lock;
  std::vector<TAO*> objects;
};

TList& list() {
  static auto* l = new TList;  // kept until the process ends
  return *l;
}

}  // namespace

TAO::TAO() = default;

TAO::~TAO() {
  auto& l = list();
  std::lock_guard lock(l.lock);
  // Erases nothing if DisableList kept the object out of the list.
  std::erase(l.objects, this);
}

const std::vector<TAO*>& TAO::ao() { return list().objects; }

// Copies the pointers under the lock, so the caller can walk them while others are added or
// removed; it does not keep the objects alive.
std::vector<TAO*> TAO::aoSnapshot() {
  auto& l = list();
  std::lock_guard lock(l.lock);
  return l.objects;
}

void TAO::AfterConstruction() {
  if (!DisableList) {
    auto& l = list();
    std::lock_guard lock(l.lock);
    l.objects.push_back(this);
  }
  rtl::RegisterClass(ClassType());
  AfterCreate();
}

std::string TAO::GetAOName() const { return fAOName.empty() ? "(" + ClassName() + ")" : fAOName; }

std::string TAO::GetInfo() const { return Finfo.empty() ? "()" : Finfo; }

bool TAO::Save() {
  try {
    if (Ffn.empty()) throw rtl::EFileError("Cannot save: no file name set");
    const std::string j = xj(this);
    rtl::WriteTextFile(Ffn, j);
    return rtl::FileExists(Ffn);
  } catch (const std::exception& e) {
    vrid().error(rtl::Variant(std::string(e.what())), rtl::xError);
    return false;
  }
}

bool TAO::Load() {
  try {
    if (Ffn.empty() || !rtl::FileExists(Ffn)) return false;
    return xjtoObject(rtl::ReadTextFile(Ffn), this);
  } catch (const std::exception& e) {
    vrid().error(rtl::Variant(std::string(e.what())), rtl::xError);
    return false;
  }
}

}  // namespace xjson
