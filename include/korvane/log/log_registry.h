#pragma once
// The registry of per-class loggers and the per-class configuration file
// (<executable folder>/vrid/vrid.json) that switches them.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/rtl/event.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

class tLogTest;

// One class's entry: its switch.
class tLogClassCFG : public rtl::TObject {
  RTTI_DECLARE(tLogClassCFG)

  tLogClassCFG() = default;

  bool enable() const { return fenable.load(); }
  void SetEnable(bool value) { fenable = value; }
  const std::string& OwnerClass() const { return fOwnerClass; }
  void SetOwnerClass(const std::string& value) { fOwnerClass = value; }
  std::string OwnerClassLC() const;
  bool AutoCreated() const { return fAutoCreated; }
  void SetAutoCreated(bool value) { fAutoCreated = value; }

 private:
  std::atomic<bool> fenable{true};
  std::string fOwnerClass;
  bool fAutoCreated = true;
};

// The configuration: its entries as read from the file and by class name.
class tLogCFG : public rtl::TObject {
  RTTI_DECLARE(tLogCFG)

  // Names the folder and the file and makes sure the folder exists.
  tLogCFG();
  ~tLogCFG() override;

  bool Load();
  bool Save();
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
  std::vector<std::unique_ptr<tLogClassCFG>> fentries;  // every entry ever made; loggers keep theirs
  mutable std::recursive_mutex fmutex;
};

// Makes the registry and the configuration (and loads it) unless they exist. The
// configuration lives in <executable folder>/vrid/vrid.json; the environment variable
// KORVANE_CONFIG_DIR names another base folder.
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
