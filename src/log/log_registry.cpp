#include "korvane/log/log_registry.h"

#include <cstdlib>
#include <map>
#include <unordered_map>

#include "error_report.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"
#include "korvane/serial/json_serial.h"

namespace applog {

RTTI_CLASS(tLogClassCFG, rtl::TObject, "liblogtest", [](auto& c) {
  c.published("enable", &tLogClassCFG::enable, &tLogClassCFG::SetEnable)
      .published("OwnerClass", &tLogClassCFG::OwnerClass, &tLogClassCFG::SetOwnerClass)
      .published("OwnerClassLC", &tLogClassCFG::OwnerClassLC)
      .published("AutoCreated", &tLogClassCFG::AutoCreated)
      .creatable();
})

RTTI_CLASS(tLogCFG, rtl::TObject, "liblogtest", [](auto& c) {
  c.published("server", &tLogCFG::server)
      .published("profile", &tLogCFG::profile)
      .published("Enabled", &tLogCFG::Enabled)
      .published("WatchesEnabled", &tLogCFG::WatchesEnabled)
      .published("port", &tLogCFG::port)
      .published("classes", &tLogCFG::classes)
      .published("loaded", &tLogCFG::loaded)
      .published("onAfterSend", &tLogCFG::onAfterSend)
      .field("server", &tLogCFG::server, rtl::TMemberVisibility::mvPublic)
      .field("profile", &tLogCFG::profile, rtl::TMemberVisibility::mvPublic)
      .field("folder", &tLogCFG::folder, rtl::TMemberVisibility::mvPublic)
      .field("fn", &tLogCFG::fn, rtl::TMemberVisibility::mvPublic);
})

std::string tLogClassCFG::OwnerClassLC() const { return rtl::LowerCase(fOwnerClass); }

// ---- the configuration -------------------------------------------------------------------

tLogCFG::tLogCFG() : fclasses(std::make_unique<rtl::TObjectList<tLogClassCFG>>(false)) {
  // KORVANE_CONFIG_DIR stands in for the executable's folder (tests, packaged installs).
  const char* base = std::getenv("KORVANE_CONFIG_DIR");
  folder = (base && *base ? std::string(base) : rtl::ExeFolder()) + "/vrid";
  if (!rtl::DirectoryExists(folder)) rtl::ForceDirectories(folder);
  fn = folder + "/vrid.json";
}

tLogCFG::~tLogCFG() = default;

// Entries are shared with the loggers that hold them, so the configuration keeps every
// entry it ever made (including those the serializer put into `classes`) until it goes.
void tLogCFG::adoptClasses() {
  for (tLogClassCFG* e : *fclasses) {
    bool known = false;
    for (const auto& owned : fentries)
      if (owned.get() == e) known = true;
    if (!known && e) fentries.emplace_back(e);
  }
}

bool tLogCFG::Load() {
  std::lock_guard lock(fmutex);
  floaded = false;
  if (!rtl::FileExists(fn)) return false;
  try {
    serial::TJSerial serial;
    serial.Loadobject(this, fn, nullptr);
    adoptClasses();
    fdic.Clear();
    for (tLogClassCFG* e : *fclasses) {
      if (!e) continue;
      e->SetAutoCreated(false);
      fdic.Add(e->OwnerClass(), e);  // a second entry of one class stops the load
    }
  } catch (const std::exception&) {
    adoptClasses();
    return false;
  }
  floaded = true;
  return true;
}

bool tLogCFG::Save() {
  std::lock_guard lock(fmutex);
  fclasses->Clear();
  for (const auto& [name, entry] : fdic) fclasses->Add(entry);
  return serial::GSZ().SaveObject(this, fn, nullptr);
}

tLogClassCFG* tLogCFG::GetClass(const std::string& aClass) {
  std::lock_guard lock(fmutex);
  tLogClassCFG* entry = nullptr;
  if (fdic.TryGetValue(aClass, entry)) return entry;
  fentries.push_back(std::make_unique<tLogClassCFG>());
  entry = fentries.back().get();
  entry->SetOwnerClass(aClass);
  fdic.Add(aClass, entry);
  return entry;
}

// ---- the registry ------------------------------------------------------------------------

namespace {

struct Registry {
  std::recursive_mutex mutex;
  std::map<std::string, tLogTest*, std::less<>> byName;
  std::vector<tLogTest*> order;
  tLogCFG* config = nullptr;
};

// Made once and never released, like the loggers in it.
std::atomic<Registry*> gRegistry{nullptr};

Registry& registry() {
  createLogList();
  return *gRegistry.load(std::memory_order_acquire);
}

}  // namespace

bool LogListExists() { return gRegistry.load(std::memory_order_acquire) != nullptr; }

void createLogList() {
  if (gRegistry.load(std::memory_order_acquire)) return;
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (gRegistry.load(std::memory_order_acquire)) return;
  auto* r = new Registry;
  r->config = new tLogCFG;
  // Published before the load: the load itself may log, which asks the registry again.
  gRegistry.store(r, std::memory_order_release);
  r->config->Load();
}

tLogCFG* oLog() { return registry().config; }

tLogTest& vridCFG(const std::string& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  if (it != r.byName.end()) return *it->second;
  auto* logger = new tLogTest(false);
  r.byName.emplace(name, logger);
  r.order.push_back(logger);
  logger->SetOwnerClass(name);
  return *logger;
}

void SetClassLogging(const std::string& name, bool on) {
  tLogTest& logger = vridCFG(name);
  if (tLogClassCFG* cfg = logger.MyCFG()) cfg->SetEnable(on);
  else logger.SetEnabled(on);
}

std::vector<tLogTest*> RegisteredLoggers() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.order;
}

// Loggers are never released and a class keeps its name, so each thread remembers the
// logger of every class it has asked for: only the first call per class and thread takes
// the registry's lock.
tLogTest& ClassLogger(rtl::TClass cls) {
  thread_local std::unordered_map<rtl::TClass, tLogTest*> known;
  if (auto it = known.find(cls); it != known.end()) return *it->second;
  tLogTest& logger = vridCFG(cls->Name);
  known.emplace(cls, &logger);
  return logger;
}

namespace {

rtl::TClassLog& ClassLogOf(rtl::TClass cls) { return ClassLogger(cls); }
rtl::TClassLog& ProcessWideLog() { return vrid(); }

constexpr rtl::TLogHooks kLoggerHooks{&ClassLogOf, &ProcessWideLog, &SetClassLogging, &ReportError};

// Any program that links the registry has its class loggers reachable from the modules
// below before main runs; start-up installs them again, which is harmless.
[[maybe_unused]] const bool kInstalledAtLoad = (InstallLogger(), true);

}  // namespace

void InstallLogger() { rtl::InstallLogHooks(&kLoggerHooks); }

}  // namespace applog
