/*
 * Keeps one process-wide object of JSON settings in step with the global xJson flags. Its
 * constructor takes over the current flags, and each setter writes both its own field and the
 * matching global. The log setting goes further and switches the logging of six named classes.
 */
#include "korvane/json/xj_settings.h"

#include <mutex>

#include "korvane/json/xj_ops.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/rtti.h"

namespace xjson {

RTTI_CLASS(tXJGlobalSettings, rtl::TObject, "x.json", [](auto& c) {
  c.published("log", &tXJGlobalSettings::log, &tXJGlobalSettings::setlog)
      .published("logonlyExcluded", &tXJGlobalSettings::logonlyExcluded, &tXJGlobalSettings::setlogonlyexcluded)
      .published("logEvents", &tXJGlobalSettings::logEvents, &tXJGlobalSettings::setlogevents)
      .published("ExComps", &tXJGlobalSettings::ExComps, &tXJGlobalSettings::setExComps);
})

tXJGlobalSettings::tXJGlobalSettings() {
  // Goes through the setter, so making the object already switches the class loggers and sends a
  // message; the other three are plain copies.
  setlog(xJsonLog);
  FlogEvents = xJsonLogEvents;
  FlogonlyExcluded = xJsonLogOnlyExcluded;
  FExComps = xJsonExComps;
}

void tXJGlobalSettings::setlog(bool v) {
  Flog = v;
  xJsonLog = v;
  for (const char* name : {"xPersistence", "XJSONWriter", "XWriter", "XReader", "XJSONReader", "tXJOps"})
    rtl::SetClassLogging(name, v);
  vrid().Send("GlobalSEttings.setlog", rtl::Variant(v), rtl::xNormal);
}

void tXJGlobalSettings::setlogonlyexcluded(bool v) {
  FlogonlyExcluded = v;
  xJsonLogOnlyExcluded = v;
}

void tXJGlobalSettings::setlogevents(bool v) {
  FlogEvents = v;
  xJsonLogEvents = v;
}

void tXJGlobalSettings::setExComps(bool v) {
  FExComps = v;
  xJsonExComps = v;
}

tXJGlobalSettings& xjGlobals() {
  static auto* settings = new tXJGlobalSettings;  // kept until the process ends
  return *settings;
}

void StartJsonSettings() {
  static std::once_flag once;
  std::call_once(once, [] {
    xJson();
    // Overrides whatever xJsonLog held when the object was made, so JSON logging is off after
    // start-up.
    xjGlobals().setlog(false);
  });
}

}  // namespace xjson
