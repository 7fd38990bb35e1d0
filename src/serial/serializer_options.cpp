/*
 * Holds the serializer's switches and exclusion lists and registers them as published properties.
 * ExAll and ExAllR fill the property list from faObject, and IncP takes single entries out again.
 * To keep just a few properties, call ExAll first and then IncP for each of them, since a later
 * ExAll adds the names back.
 */
#include "korvane/serial/serializer_options.h"

#include "korvane/rtl/class_log.h"
#include "korvane/rtl/rtti.h"
#include "korvane/serial/rtti_props.h"

namespace serial {

RTTI_CLASS(tSerializeroptions, rtl::TPersistent, "x.serial", [](auto& c) {
  c.published("LogErrors", &tSerializeroptions::fLogErrors)
      .published("ExProps", &tSerializeroptions::ExProps)
      .published("ExRecs", &tSerializeroptions::ExRecs)
      .published("LogInfo", &tSerializeroptions::fLogInfo)
      .published("IncEx", &tSerializeroptions::fIncEx)
      .published("ExClasses", &tSerializeroptions::ExClasses)
      .published("IncErrors", &tSerializeroptions::fIncErrors)
      .published("Unique", &tSerializeroptions::fUnique)
      .published("ExFields", &tSerializeroptions::ExFields)
      .published("LevelPublic", &tSerializeroptions::fLevelpublic)
      .published("Log", &tSerializeroptions::Log)
      .published("JS", &tSerializeroptions::fJS)
      .published("aObject", &tSerializeroptions::faObject)
      .creatable();
})

namespace {

// Duplicates are ignored, so ExAll may add a name that is already listed.
std::unique_ptr<rtl::TStringList> exclusionList(std::initializer_list<const char*> entries) {
  auto list = std::make_unique<rtl::TStringList>(rtl::dupIgnore, true, false);
  for (const char* e : entries) list->Add(e);
  return list;
}

}  // namespace

tSerializeroptions::tSerializeroptions()
    : fExProps(exclusionList({"beginscenescount", "canvas"})),
      fExRecs(exclusionList({})),
      fExClasses(exclusionList({"tapplication", "tobservers", "tcanvas", "tcanvasd2d"})),
      fExFields(exclusionList({"m", "v"})),
      flog(std::make_unique<rtl::TStringList>()) {}

tSerializeroptions::~tSerializeroptions() = default;

void tSerializeroptions::d(const std::string& s) { flog->Add(s); }

// Adds to what is already excluded, and does nothing while faObject is unset or no name list comes
// back.
void tSerializeroptions::ExAll() {
  if (!faObject) return;
  if (auto names = aRTTI().GetProps(faObject))
    for (int i = 0; i < names->Count(); ++i) fExProps->Add(names->Get(i));
}

void tSerializeroptions::ExAllR() {
  if (!faObject) return;
  if (auto paths = aRTTI().GetPropsR(faObject))
    for (int i = 0; i < paths->Count(); ++i) fExProps->Add(paths->Get(i));
}

// Removes one entry, the one matching the given text: with both Width and Font.Width listed, IncP
// of Width leaves Font.Width excluded. A name that is not listed changes nothing.
void tSerializeroptions::IncP(const std::string& apropname) {
  int i = fExProps->IndexOf(apropname);
  if (i >= 0) fExProps->Delete(i);
}

bool tSerializeroptions::isAlllowed(const std::string& apropname) {
  if (IsExcludedProp(apropname)) return false;
  vrid().Send(" allowed", rtl::Variant(apropname), rtl::xNormal);
  return true;
}

}  // namespace serial
