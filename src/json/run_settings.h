#pragma once
// XRunSettings: what the property writer and reader share of a run's settings. The
// resolver, the root object and the exclude list are also set process-wide, where the type
// tests read them; excluding components also sets gExcludeComponents. Switching components,
// events or the mode writes a line to the run's log.
#include <cstdint>
#include <string>

#include "json/persistence.h"

namespace xjson {

class XRunSettings {
 public:
  rtl::TObject* IOReference() const { return FIOReference; }
  void SetIOReference(rtl::TObject* v);
  rtl::TObject* RootObject() const { return FRootObject; }
  void SetRootObject(rtl::TObject* v);
  const XExcludePropertyListArray& ExcludeProperties() const { return FExcludeProperties; }
  void SetExcludeProperties(const XExcludePropertyListArray& v);
  bool ExcludeComponents() const { return FExcludeComponents; }
  void SetExcludeComponents(bool v);
  bool ExcludeEvents() const { return FExcludeEvents; }
  void SetExcludeEvents(bool v);
  // 0 bare names, 1 exclude list, 2 include list.
  int32_t Mode() const { return FMode; }
  void SetMode(int32_t v);

 protected:
  explicit XRunSettings(bool excludeEvents) : FExcludeEvents(excludeEvents) {}
  ~XRunSettings() = default;
  XRunSettings(const XRunSettings&) = delete;
  XRunSettings& operator=(const XRunSettings&) = delete;

  // A line for the run's log (written only when the run logs).
  virtual void SettingsLog(const std::string& line) = 0;

  rtl::TObject* FIOReference = nullptr;
  rtl::TObject* FRootObject = nullptr;
  XExcludePropertyListArray FExcludeProperties;
  bool FExcludeComponents = false;
  bool FExcludeEvents;
  int32_t FMode = 0;
};

}  // namespace xjson
