#pragma once
// tXJGlobalSettings: the four switches that go with every object JSON run, each mirrored in
// the unit-level variable the runs read (xj_ops.h). The log switch also turns the loggers
// of the six JSON classes on or off.
//
// Ownership: one process-wide settings object, made at start-up and kept until the process
// ends. Threading: the switches are atomic; change them between runs, not during one. Failure:
// nothing throws.
#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

class tXJGlobalSettings : public rtl::TObject {
  RTTI_DECLARE(tXJGlobalSettings)

  tXJGlobalSettings();

  bool log() const { return Flog; }
  // Sets xJsonLog and the configuration entries of "xPersistence", "XJSONWriter",
  // "XWriter", "XReader", "XJSONReader" and "tXJOps".
  void setlog(bool v);
  bool logonlyExcluded() const { return FlogonlyExcluded; }
  void setlogonlyexcluded(bool v);
  bool logEvents() const { return FlogEvents; }
  void setlogevents(bool v);
  bool ExComps() const { return FExComps; }
  void setExComps(bool v);

 private:
  bool Flog = false;
  bool FlogonlyExcluded = false;
  bool FlogEvents = false;
  bool FExComps = true;
};

// The process-wide settings, made on first use and kept until the process ends.
tXJGlobalSettings& xjGlobals();

// The JSON settings module's start-up, run once by the module start-up sequence: makes the
// registry and the settings and switches the JSON classes' logging off (the first use of
// the logger registry, which reads the configuration).
void StartJsonSettings();

}  // namespace xjson

#pragma GCC visibility pop
