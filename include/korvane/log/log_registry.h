#pragma once
// The registry of per-class loggers and the per-class configuration file
// (<executable folder>/vrid/vrid.json) that switches them.
//
// Ownership: the registry owns every logger and configuration entry it made, until the
// process ends; loggers hold their entry by pointer. Threading: lookups, registration and
// switching may come from any thread (the registry's and the configuration's locks guard
// them; the file is written without a lock). Failure: lookups do not throw; reading the
// file follows log_config.h.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/rtl/event.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

class tLogTest;

// The names of the lowest level a class sends, as the file and the API take them: the four
// format calls, each at its wire level ("debug" Info 0, "info" FYI 1, "warn" Warning 2,
// "error" Error 3; "warning" is read as "warn"). Case does not matter.
bool WireLevelOfName(std::string_view name, int32_t& wireLevel);
std::string LevelName(int32_t wireLevel);  // "debug", "info", "warn", "error"

// One class's entry: its switch and its lowest wire level, kept as one atomic gate value
// (the level, plus rtl::kGateClosed when off) that the class's logger reads on every call.
class tLogClassCFG : public rtl::TObject {
  RTTI_DECLARE(tLogClassCFG)

  tLogClassCFG() = default;

  bool enable() const { return fgate.load(std::memory_order_relaxed) < rtl::kGateClosed; }
  void SetEnable(bool value);
  int32_t wireLevel() const { return fgate.load(std::memory_order_relaxed) % rtl::kGateClosed; }
  void SetWireLevel(int32_t value);
  // Both at once: no reader sees the new switch with the old level.
  void SetSwitchAndLevel(bool on, int32_t wireLevel);
  // The published "level": the level's name; an unknown name raises (the load reports it).
  std::string level() const { return LevelName(wireLevel()); }
  void SetLevel(const std::string& value);
  const std::atomic<int32_t>& GateValue() const { return fgate; }
  const std::string& OwnerClass() const { return fOwnerClass; }
  void SetOwnerClass(const std::string& value) { fOwnerClass = value; }
  std::string OwnerClassLC() const;
  bool AutoCreated() const { return fAutoCreated; }
  void SetAutoCreated(bool value) { fAutoCreated = value; }

 private:
  std::atomic<int32_t> fgate{0};
  std::string fOwnerClass;
  bool fAutoCreated = true;
};

// The configuration: its entries as read from the file and by class name.
class tLogCFG : public rtl::TObject {
  RTTI_DECLARE(tLogCFG)

  // Names the file: the first of the places in log_config.h that holds one.
  tLogCFG();
  // Names no file: a configuration that text is read into and then applied.
  struct TDetached {};
  explicit tLogCFG(TDetached);
  ~tLogCFG() override;

  bool Load();
  // Writes the entries of dic to fn; the text is made under the lock, written after it.
  bool Save();
  // Reads JSON text into this configuration through the JSON serial; raises what it raises.
  void LoadText(const std::string& text);
  // Takes over what another configuration read: the stored members, each named class's
  // switch and level (into the entries the loggers hold), defaults for classes no longer
  // named, and its file name when it has one. Loggers see the change at once.
  void Apply(tLogCFG& read);
  // Leaves the MAC address, the IP addresses, the user name and paths out of the
  // information string (file member "PrivateInfo").
  bool PrivateInfo() const { return fPrivateInfo.load(std::memory_order_relaxed); }
  void SetPrivateInfo(bool value) { fPrivateInfo.store(value, std::memory_order_relaxed); }
  tLogClassCFG* GetClass(const std::string& aClass);
  tLogClassCFG* AddClass(const std::string& aClass) { return GetClass(aClass); }

  std::string server;
  std::string profile;
  bool Enabled = false;
  int32_t port = 0;
  bool WatchesEnabled = false;
  rtl::TNotifyEvent onAfterSend;
  std::string folder;
  std::string fn;
  // As read from or written to the file; does not own its entries.
  rtl::TObjectList<tLogClassCFG>* classes() const { return fclasses.get(); }
  bool loaded() const { return floaded; }
  // The entries by class name (exact); what lookups use.
  const rtl::TDictionary<std::string, tLogClassCFG*>& dic() const { return fdic; }

 private:
  void adoptClasses();

  std::unique_ptr<rtl::TObjectList<tLogClassCFG>> fclasses;
  rtl::TDictionary<std::string, tLogClassCFG*> fdic;
  bool floaded = false;
  std::atomic<bool> fPrivateInfo{false};
  std::vector<std::unique_ptr<tLogClassCFG>> fentries;  // every entry ever made; loggers keep theirs
  mutable std::recursive_mutex fmutex;
};

// Makes the registry and the configuration (and loads it) unless they exist. Where the
// file is looked for, and how it is re-read on change: log_config.h.
void createLogList();
bool LogListExists();
// The logger registered under `name`, made on first use.
tLogTest& vridCFG(const std::string& name);
// Switches the logger of a class on or off: its configuration entry when it has one.
void SetClassLogging(const std::string& name, bool on);
// The process-wide configuration (made by createLogList).
tLogCFG* oLog();
// The registered loggers in registration order.
std::vector<tLogTest*> RegisteredLoggers();
// The logger of a class, and of an object's run-time class: what TObject::vrid() reaches
// once the logger is installed, with the whole logger's interface.
tLogTest& ClassLogger(rtl::TClass cls);
inline tLogTest& ClassLogger(const rtl::TObject& obj) { return ClassLogger(obj.ClassType()); }
// Installs this library as the logger of the modules below it (rtl/class_log.h).
void InstallLogger();

}  // namespace applog

#pragma GCC visibility pop
