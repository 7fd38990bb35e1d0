#include "json/run_settings.h"

namespace xjson {

void XRunSettings::SetIOReference(rtl::TObject* v) {
  FIOReference = v;
  XPersistence::FIOReference = v;
}

void XRunSettings::SetRootObject(rtl::TObject* v) {
  FRootObject = v;
  XPersistence::FRootObject = v;
}

void XRunSettings::SetExcludeProperties(const XExcludePropertyListArray& v) {
  FExcludeProperties = v;
  XPersistence::FExcludeProperties = v;
}

void XRunSettings::SetExcludeComponents(bool v) {
  FExcludeComponents = v;
  gExcludeComponents = v;
  SettingsLog(v ? "Exclude Components TRUE" : "Exclude Components FALSE");
}

void XRunSettings::SetExcludeEvents(bool v) {
  FExcludeEvents = v;
  SettingsLog(v ? "Exclude Events TRUE" : "Exclude Events FALSE");
}

void XRunSettings::SetMode(int32_t v) {
  FMode = v;
  switch (v) {
    case 0: SettingsLog("MODE 0 (default)"); break;
    case 1: SettingsLog("MODE 1 (QE Ex Mode)"); break;
    case 2: SettingsLog("MODE 2 (QE Inc Mode)"); break;
    default: break;
  }
}

}  // namespace xjson
