#include "korvane/log/log_registry.h"

#include <cstdlib>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "error_report.h"
#include "korvane/log/log_config.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"
#include "korvane/serial/json_serial.h"
#include "korvane/serial/json_serializer.h"
#include "korvane/serial/text_files.h"

namespace applog {

RTTI_CLASS(tLogClassCFG, rtl::TObject, "liblogtest", [](auto& c) {
  c.published("enable", &tLogClassCFG::enable, &tLogClassCFG::SetEnable)
      .published("OwnerClass", &tLogClassCFG::OwnerClass, &tLogClassCFG::SetOwnerClass)
      .published("OwnerClassLC", &tLogClassCFG::OwnerClassLC)
      .published("AutoCreated", &tLogClassCFG::AutoCreated)
      .published("level", &tLogClassCFG::level, &tLogClassCFG::SetLevel)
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
      .published("PrivateInfo", &tLogCFG::PrivateInfo, &tLogCFG::SetPrivateInfo)
      .field("server", &tLogCFG::server, rtl::TMemberVisibility::mvPublic)
      .field("profile", &tLogCFG::profile, rtl::TMemberVisibility::mvPublic)
      .field("folder", &tLogCFG::folder, rtl::TMemberVisibility::mvPublic)
      .field("fn", &tLogCFG::fn, rtl::TMemberVisibility::mvPublic);
})

std::string tLogClassCFG::OwnerClassLC() const { return rtl::LowerCase(fOwnerClass); }

namespace {
constexpr const char* kLevelNames[] = {"debug", "info", "warn", "error"};
}

bool WireLevelOfName(std::string_view name, int32_t& wireLevel) {
  std::string lower = rtl::LowerCase(std::string(name));
  if (lower == "warning") lower = "warn";
  for (int32_t i = 0; i < 4; ++i)
    if (lower == kLevelNames[i]) {
      wireLevel = i;
      return true;
    }
  return false;
}

std::string LevelName(int32_t wireLevel) {
  return wireLevel >= 0 && wireLevel < 4 ? kLevelNames[wireLevel] : std::to_string(wireLevel);
}

void tLogClassCFG::SetEnable(bool value) {
  int32_t g = fgate.load(std::memory_order_relaxed);
  while (!fgate.compare_exchange_weak(g, g % rtl::kGateClosed + (value ? 0 : rtl::kGateClosed))) {
  }
}

void tLogClassCFG::SetWireLevel(int32_t value) {
  int32_t g = fgate.load(std::memory_order_relaxed);
  while (!fgate.compare_exchange_weak(g, std::clamp(value, 0, 5) + (g >= rtl::kGateClosed ? rtl::kGateClosed : 0))) {
  }
}

void tLogClassCFG::SetSwitchAndLevel(bool on, int32_t wireLevel) {
  fgate.store(std::clamp(wireLevel, 0, 5) + (on ? 0 : rtl::kGateClosed));
}

void tLogClassCFG::SetLevel(const std::string& value) {
  int32_t wire = 0;
  if (!WireLevelOfName(value, wire)) throw std::runtime_error("unknown level \"" + value + "\" (debug, info, warn or error)");
  SetWireLevel(wire);
}

// ---- the configuration -------------------------------------------------------------------

tLogCFG::tLogCFG() : fclasses(std::make_unique<rtl::TObjectList<tLogClassCFG>>(false)) {
  fn = FindConfigFile(TConfigPlaces::FromEnvironment());
  folder = fn.substr(0, fn.rfind('/'));
}

tLogCFG::tLogCFG(TDetached) : fclasses(std::make_unique<rtl::TObjectList<tLogClassCFG>>(false)) {}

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
  std::string text;
  std::string file;
  {
    std::lock_guard lock(fmutex);
    fclasses->Clear();
    for (const auto& [name, entry] : fdic) fclasses->Add(entry);
    text = serial::GSZ().GetSz(nullptr)->Serialize(this);
    file = fn;
  }
  return serial::StringtoFile(text, file) == 0;  // written without the lock
}

void tLogCFG::Apply(tLogCFG& read) {
  std::lock_guard lock(fmutex);
  if (!read.fn.empty()) {
    fn = read.fn;
    folder = read.folder;
  }
  server = read.server;
  profile = read.profile;
  Enabled = read.Enabled;
  port = read.port;
  WatchesEnabled = read.WatchesEnabled;
  SetPrivateInfo(read.PrivateInfo());
  // Entries keep their identity (loggers point at them); a class the file no longer names
  // goes back to the defaults.
  std::vector<tLogClassCFG*> fromFile;
  for (tLogClassCFG* e : *read.classes()) {
    if (!e) continue;
    tLogClassCFG* live = GetClass(e->OwnerClass());
    live->SetSwitchAndLevel(e->enable(), e->wireLevel());
    live->SetAutoCreated(false);
    fromFile.push_back(live);
  }
  for (tLogClassCFG* old : *fclasses)
    if (old && std::find(fromFile.begin(), fromFile.end(), old) == fromFile.end() && !old->AutoCreated()) {
      old->SetSwitchAndLevel(true, 0);
      old->SetAutoCreated(true);
    }
  fclasses->Clear();
  for (tLogClassCFG* e : fromFile) fclasses->Add(e);
  floaded = true;
}

void tLogCFG::LoadText(const std::string& text) {
  std::lock_guard lock(fmutex);
  try {
    serial::TJSerial().LoadobjectJS(this, text, nullptr);
  } catch (...) {
    adoptClasses();
    throw;
  }
  adoptClasses();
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
  NoteConfigLoaded(*r->config);  // a file that did not load is reported, and watched from here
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
