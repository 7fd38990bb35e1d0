/*
 * Holds one run's settings and decides from them whether a property takes part. LetThrough is the
 * entry: mode 0 answers from the object itself or the bare-name list, while the other modes go
 * through the derived class's CheckProp to CheckPath, which builds the path, lets Select apply the
 * rule and logs the outcome. The mode and its list must therefore be set, by ApplyOptions or
 * directly, before the first property is tested.
 */
#include "run_settings.h"

#include "path_filter.h"

#include <exception>

#include "korvane/rtl/class_log.h"
#include "korvane/rtl/variant.h"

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
  // Only the list of the chosen mode is replaced; the other keeps its contents, and in mode 0
  // o.props is ignored.
  if (o.mode == xjEx) ExProps = o.props;
  else if (o.mode == xjInc) IncProps = o.props;
}

bool XRunSettings::LetThrough(rtl::TObject* AObject, const rtl::TPropInfo* AProp, bool ASaving) {
  if (FMode != xjDef) return CheckProp(AObject, AProp);
  // An object that implements IXPersistence decides alone: FExcludeProperties is then not
  // consulted.
  if (auto* px = dynamic_cast<IXPersistence*>(AObject))
    return ASaving ? px->CanSaveProperty(AObject, AProp->Name, AProp->Kind())
                   : px->CanLoadProperty(AObject, AProp->Name, AProp->Kind());
  return !XNameInList(AProp->Name, FExcludeProperties);
}

bool XRunSettings::CheckPath(const rtl::TPropInfo* AProp, const std::string& AOwnerPath, bool AInList,
                             const TPathLog& ASpelling, rtl::TObject& AReporter) {
  bool result = true;
  try {
    FFullPath.assign(AOwnerPath);
    FFullPath += '.';
    FFullPath += AProp->Name;
    if (ASpelling.announce && Logging()) RunLog("PROPP: " + FFullPath);
    if (AInList) {
      // Without the index step, one list entry covers the same property of every element.
      // FFullPath keeps the index, for the log and for the caller that records it.
      ChopIndexInto(FCheckPath, FFullPath, ".Item");
      if (ASpelling.collapseDots) CollapseDoubleDots(FCheckPath);
    }
    const std::string& toCheck = AInList ? FCheckPath : FFullPath;

    const TSelection selection = Select(AProp->Kind(), FFullPath, toCheck, Logging());
    result = selection.pass;

    // A refused event is logged only with FLogEvents set, whatever FLogOnlyExcluded says; a
    // property that passes is logged only with FLogOnlyExcluded off.
    if (Logging() && (!selection.eventRefused || FLogEvents) && (!FLogOnlyExcluded || !result)) {
      RunLog("");
      if (ASpelling.showChecked) RunLog("PFN TO CHECK: " + toCheck);
      RunLog("Full Name: \"" + FFullPath + "\"");
      if (!selection.reason.empty()) RunLog(selection.reason);
      RunLog(ASpelling.ownerLabel + AOwnerPath);
      RunLog("   pname: " + AProp->Name);
      if (AInList) RunLog("   **CHOPPEDLSIT: " + FCheckPath);
    }
  } catch (const std::exception& e) {
    AReporter.vrid().error("CheckProp", rtl::Variant(std::string(e.what())), rtl::xError);
    RunLog(std::string("   ERROR - ") + e.what());
    result = false;
  }
  return result;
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
  // Events come first, so a method property is refused even if IncProps names it. The reason is
  // built only when explain is set, which spares the string work in runs without a log.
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
