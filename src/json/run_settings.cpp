#include "run_settings.h"

#include "path_filter.h"

namespace xjson {

XRunSettings::XRunSettings(const XRunConfig& config, bool excludeEvents)
    : FClassTypeVariable(config.ClassTypeVariable),
      FIOReference(config.IOReference),
      FRootObject(config.RootObject),
      FExcludeProperties(config.ExcludeProperties),
      FExcludeEvents(excludeEvents) {}

void XRunSettings::SetIOReference(rtl::TObject* v) { FIOReference = v; }

void XRunSettings::SetRootObject(rtl::TObject* v) { FRootObject = v; }

void XRunSettings::SetExcludeProperties(const XExcludePropertyListArray& v) { FExcludeProperties = v; }

void XRunSettings::SetExcludeComponents(bool v) {
  FExcludeComponents = v;
  SettingsLog(v ? "Exclude Components TRUE" : "Exclude Components FALSE");
}

void XRunSettings::SetExcludeEvents(bool v) {
  FExcludeEvents = v;
  SettingsLog(v ? "Exclude Events TRUE" : "Exclude Events FALSE");
}

void XRunSettings::ApplyOptions(const XRunOptions& o) {
  SetMode(o.mode);
  SetExcludeComponents(o.excludeComponents);
  SetExcludeEvents(true);
  if (o.mode == xjEx) ExProps = o.props;
  else if (o.mode == xjInc) IncProps = o.props;
}

void XRunSettings::SetMode(tXJMode v) {
  FMode = v;
  switch (v) {
    case xjDef: SettingsLog("MODE 0 (default)"); break;
    case xjEx: SettingsLog("MODE 1 (QE Ex Mode)"); break;
    case xjInc: SettingsLog("MODE 2 (QE Inc Mode)"); break;
  }
}

XRunSettings::TSelection XRunSettings::Select(rtl::TTypeKind kind, const std::string& fullPath,
                                              const std::string& toCheck, bool explain) {
  TSelection s;
  if (FExcludeEvents && kind == rtl::tkMethod) {
    s.pass = false;
    s.eventRefused = true;
    if (explain) s.reason = "   '{EXCLUDED}: exEvents " + fullPath + "',";
  } else if (FMode == xjEx) {
    if (XNameInList(toCheck, ExProps)) {
      s.pass = false;
      if (explain) s.reason = "   '{EXCLUDED}: ISin ExProps " + toCheck + "',";
    }
  } else if (FMode == xjInc) {
    s.pass = XNameInList(toCheck, IncProps) || CheckWild(toCheck);
    if (!s.pass && explain) s.reason = "   '{EXCLUDED}: NOTin IncProps " + toCheck + "',";
  }
  return s;
}

}  // namespace xjson
