#include "json/xj_ops.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "json/xstr.h"
#include "log/logger.h"
#include "rtl/component.h"
#include "rtl/rtti.h"
#include "rtl/strutils.h"

namespace xjson {

RTTI_CLASS(tXJItem, rtl::TObject, "x.json", [](auto& c) {
  c.published("json", &tXJItem::json)
      .published("name", &tXJItem::name)
      .published("IsComp", &tXJItem::IsComp)
      .published("classname", &tXJItem::classname)
      .published("ownerName", &tXJItem::ownerName)
      .published("ParentName", &tXJItem::ParentName)
      .published("ParseLog", &tXJItem::GetParseLog)
      .creatable();
})
RTTI_CLASS(txjSaver, rtl::TObject, "x.json", [](auto&) {})
RTTI_CLASS(tXJOps, rtl::TObject, "x.json", [](auto& c) {
  c.published("KeepList", &tXJOps::KeepList)
      .published("UseMeta", &tXJOps::UseMeta)
      .published("PropList", &tXJOps::GetPropList);
})
RTTI_CLASS(TXjSON, rtl::TObject, "x.json", [](auto&) {})

namespace {

// Copies strings and objects, reusing the target's storage where it can.
void assignList(rtl::TStringList& dst, const rtl::TStringList& src) {
  const int n = src.Count();
  while (dst.Count() > n) dst.Delete(dst.Count() - 1);
  const int keep = dst.Count();
  for (int i = 0; i < keep; ++i) {
    dst.Put(i, src.Get(i));
    dst.PutObject(i, src.GetObject(i));
  }
  for (int i = keep; i < n; ++i) dst.AddObject(src.Get(i), src.GetObject(i));
}

// Clears the class-type member name for one run when asked and puts it back afterwards.
class ClassTypeOff {
 public:
  explicit ClassTypeOff(bool off) : off_(off) {
    if (off_) saved_ = std::exchange(XPersistence::ClassTypeVariable, std::string());
  }
  ~ClassTypeOff() {
    if (off_) XPersistence::ClassTypeVariable = std::move(saved_);
  }
  ClassTypeOff(const ClassTypeOff&) = delete;
  ClassTypeOff& operator=(const ClassTypeOff&) = delete;

 private:
  bool off_;
  std::string saved_;
};

}  // namespace

std::string tXJModeName(tXJMode m) {
  switch (m) {
    case xjDef: return "xjDef";
    case xjEx: return "xjEx";
    case xjInc: return "xjInc";
  }
  return std::to_string(static_cast<int32_t>(m));
}

// ---- tXJItem -----------------------------------------------------------------------------

tXJItem::tXJItem() = default;

tXJItem::~tXJItem() = default;

std::string tXJItem::MetaJson() {
  std::string text;
  XPersistence facade;
  facade.QESaveSettingsToStream(this, xjEx, {"root.json", "root.ParseLog"}, false, false, false, true, text);
  return text;
}

void tXJItem::SetMetaJson(const std::string& v) { XPersistence::LoadSettingsFromStream(this, std::string_view(v)); }

std::string tXJItem::niceJson() const {
  auto doc = nlohmann::ordered_json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return json;
  return doc.dump(2);
}

// ---- txjSaver: stores nothing ------------------------------------------------------------

int32_t txjSaver::SaveItemToFile(tXJItem*, const std::string&, const std::string&) { return 0; }
int32_t txjSaver::LoadMeta(const std::string&) { return 0; }
int32_t txjSaver::SaveAllToFiles() { return 0; }
int32_t txjSaver::SaveAllToSingleFile(const std::string&) { return 0; }
int32_t txjSaver::SavetoDB(tXJItem*, const std::string&) { return 0; }
std::string txjSaver::LoadItemFromFile(const std::string&, const std::string&) { return {}; }

// ---- tXJOps ------------------------------------------------------------------------------

tXJOps::tXJOps(rtl::TClass aaClass) : tXJOps(static_cast<rtl::TObject*>(nullptr)) { aClass = aaClass; }

tXJOps::tXJOps(rtl::TObject* aaObject) : aObject(aaObject) {}

tXJOps::~tXJOps() { forgetRecords(); }

void tXJOps::forgetRecords() {
  if (!FObserveRecords) return;
  for (const auto& item : FItems)
    if (item->aObject && item->aObject != FRegisteredFor) rtl::TLifetime::Forget(item->aObject, this);
}

// A record must not outlive its object: a later object at the same address would take it.
void tXJOps::ObjectDestroyed(const rtl::TObject* obj) {
  std::erase_if(FItems, [obj](const std::unique_ptr<tXJItem>& i) { return i->aObject == obj; });
}

tXJItem* tXJOps::GetItem(rtl::TObject* aaObject) {
  for (const auto& item : FItems)
    if (item->aObject == aaObject) return item.get();
  FItems.push_back(std::make_unique<tXJItem>());
  tXJItem* item = FItems.back().get();
  item->aObject = aaObject;
  if (FObserveRecords && aaObject && aaObject != FRegisteredFor) rtl::TLifetime::Observe(aaObject, this);
  return item;
}

tXJItem* tXJOps::AddItem(const std::string& aJson, rtl::TObject* aaObject, const std::string& aname) {
  tXJItem* item = GetItem(aaObject);
  item->json = aJson;
  if (!aname.empty()) item->name = aname;
  item->aObject = aaObject;
  item->XJO = this;
  item->IsComp = aaObject && XPersistence::IsControl(aaObject->ClassType());
  item->classname = aaObject ? aaObject->ClassName() : std::string();
  if (item->IsComp)
    if (auto* comp = dynamic_cast<rtl::TComponent*>(aaObject); comp && comp->Owner())
      item->ownerName = comp->Owner()->Name();
  AfterAdd(item);
  return item;
}

void tXJOps::clear() {
  forgetRecords();
  FItems.clear();
}

void tXJOps::reset() {
  clear();
  slp.Clear();
  props.clear();
}

std::string tXJOps::checkProp(const std::string& aPropName) const {
  if (rtl::StartsText("root.", aPropName)) return aPropName;
  return "root." + aPropName;
}

void tXJOps::ap(const std::string& aPropName) { slp.Add(checkProp(aPropName)); }

void tXJOps::apo(const std::string& aPropName) { ap(checkProp(aPropName + "*")); }

int32_t tXJOps::apd() {
  if (!aObject) return 0;
  int32_t n = 0;
  for (const rtl::TPropInfo* p : aObject->ClassType()->PublicProperties()) {
    if (p->Kind() == rtl::tkMethod) continue;
    ap(p->Name);
    ++n;
  }
  return n;
}

std::unique_ptr<rtl::TStringList> tXJOps::ApFrom(const std::string& aPropname, rtl::TObject* aobject) {
  auto list = std::make_unique<rtl::TStringList>();
  if (!aobject) return list;
  for (const rtl::TPropInfo* p : aobject->ClassType()->PublicProperties()) {
    if (p->Kind() == rtl::tkMethod) continue;
    const std::string path = aPropname + "." + p->Name;
    ap(path);
    list->Add(path);
  }
  return list;
}

rtl::TStringList& tXJOps::checklist() {
  slpFinal.Clear();
  slpFinal.AddStrings(slp);
  slpFinal.SetDelimiter(dot);
  if (mode == xjInc) {
    // A nested property is reached only through its parent objects, so they go in too.
    std::unique_ptr<rtl::TStringList> ancestors = txStr::Spider(slpFinal);
    slpFinal.AddStrings(*ancestors);
  }
  int root = slpFinal.IndexOf("root");
  if (root >= 0) slpFinal.Delete(root);
  return slpFinal;
}

void tXJOps::MakeArray() {
  checklist();
  props.resize(static_cast<size_t>(slpFinal.Count()));
  for (int i = 0; i < slpFinal.Count(); ++i) props[static_cast<size_t>(i)] = slpFinal.Get(i);
}

void tXJOps::LogBefore(const std::string& ainfo) {
  applog::tLogTest& lg = vrid();
  if (!lg.Enabled()) return;  // the values below are not worth building for nobody
  lg.Send(rtl::Variant("START OPERATION " + ainfo), applog::xNormal);
  lg.Send("mode", rtl::Variant(tXJModeName(mode)), applog::xNormal);
  std::vector<rtl::Variant> values(props.begin(), props.end());
  lg.Send("Props", rtl::Variant::ArrayOf(std::move(values)), applog::xNormal);
}

void tXJOps::LogAfter(const std::string& ainfo) {
  applog::tLogTest& lg = vrid();
  if (lg.Enabled()) lg.Send(rtl::Variant("END OPERATION " + ainfo), applog::xNormal);
}

tXJItem* tXJOps::json(rtl::TObject* aaObject, const std::string& aname) {
  if (!aaObject) aaObject = aObject;
  if (!aaObject) return nullptr;
  XPersistence facade;
  ClassTypeOff classType(NoClassType);
  XPersistence::FExcludeProperties.clear();
  MakeArray();
  LogBefore("json");
  fJson.clear();  // the run's text goes straight here
  std::unique_ptr<rtl::TStringList> lines = facade.QESaveSettingsToStream(
      aaObject, mode, props, xJsonLog, xJsonLogOnlyExcluded, xJsonLogEvents, xJsonExComps, fJson);
  if (xJsonLog) vrid().Send("XJWRITERlog", lines.get());
  assignList(PropList, *facade.proplist());
  const std::string name = aname.empty() ? std::to_string(FItems.size()) : aname;
  tXJItem* item = AddItem(fJson, aaObject, name);
  // The run's lists go with the run: the record takes them over.
  item->proplist.SwapLines(*facade.proplist());
  item->ParseLog.SwapLines(*lines);
  LogAfter("json");
  return item;
}

bool tXJOps::LoadText(rtl::TObject* aaObject, std::string_view j) {
  if (j.empty()) {
    vrid().error(rtl::Variant(" tXJOps.LoadObject - no json"), applog::xError);
    return false;
  }
  const std::string savedClassType = XPersistence::ClassTypeVariable;
  rtl::TObject* const savedIO = XPersistence::FIOReference;
  const bool savedExComps = gExcludeComponents;
  auto restore = [&] {
    XPersistence::ClassTypeVariable = savedClassType;
    XPersistence::FIOReference = savedIO;
    gExcludeComponents = savedExComps;
  };
  try {
    XPersistence facade;
    XPersistence::FRootObject = aaObject;
    XPersistence::ClassTypeVariable.clear();
    XPersistence::FIOReference = aaObject;
    GetItem(aaObject)->json.assign(j);
    XPersistence::FExcludeProperties.clear();
    MakeArray();
    LogBefore("LoadFromJson");
    std::unique_ptr<rtl::TStringList> lines = facade.QELoadSettingsFromStream(
        aaObject, mode, props, xJsonLog, xJsonLogOnlyExcluded, xJsonLogEvents, xJsonExComps, j);
    if (xJsonLog) vrid().Send("xjREADERlog", lines.get());
    restore();
    LogAfter("LoadFromJson");
    return true;
  } catch (const std::exception& e) {
    vrid().error(" tXJOps.LoadObject", rtl::Variant(std::string(e.what())), applog::xError);
    restore();
    return false;
  }
}

std::string tXJOps::LoadFromJson(rtl::TObject* aaObject, const std::string& j) {
  return LoadText(aaObject, j) ? j : std::string();
}

std::string tXJOps::SaveObject(rtl::TObject* aaObject, const std::string& afn, const std::string& aname) {
  tXJItem* item = json(aaObject, aname);
  if (FSaver && item) FSaver->SaveItemToFile(item, afn, aname);
  return {};
}

void tXJOps::SaveAll(const std::string& afn) {
  for (size_t i = 0; i < FItems.size(); ++i) {
    tXJItem* item = FItems[i].get();
    json(item->aObject, item->name);
  }
  if (!FSaver) return;
  if (!afn.empty()) FSaver->SaveAllToSingleFile(afn);
  else FSaver->SaveAllToFiles();
}

std::string tXJOps::LoadObject(rtl::TObject* aaObject, const std::string& afn, const std::string& aname) {
  try {
    const std::string text = FSaver ? FSaver->LoadItemFromFile(afn, aname) : std::string();
    if (text.empty()) {
      vrid().error(rtl::Variant(" tXJOps.LoadObject - no json"), applog::xError);
      return {};
    }
    GetItem(aaObject)->json = text;
    ClassTypeOff classType(NoClassType);
    XPersistence::LoadSettingsFromStream(aaObject, std::string_view(text));
    return text;
  } catch (const std::exception& e) {
    vrid().error(" tXJOps.LoadObject", rtl::Variant(std::string(e.what())), applog::xError);
    return {};
  }
}

int32_t tXJOps::LoadMeta(const std::string& afn) { return FSaver ? FSaver->LoadMeta(afn) : 0; }

// ---- the registry ------------------------------------------------------------------------

TXjSON::TXjSON() = default;

TXjSON::~TXjSON() {
  for (const auto& [obj, ops] : OpsObjects)
    if (obj) rtl::TLifetime::Forget(obj, this);
}

tXJOps& TXjSON::GetOps(rtl::TClass aClass) {
  auto& slot = OpsClasses[aClass];
  if (!slot) slot = std::make_unique<tXJOps>(static_cast<rtl::TObject*>(nullptr));
  return *slot;
}

tXJOps& TXjSON::GetOps(rtl::TObject* aObject) {
  auto [it, added] = OpsObjects.try_emplace(aObject);
  if (added) {
    it->second = std::make_unique<tXJOps>(aObject);
    it->second->FRegisteredFor = aObject;
    if (aObject) rtl::TLifetime::Observe(aObject, this);
  }
  return *it->second;
}

std::unique_ptr<tXJOps> TXjSON::GetOps() { return std::make_unique<tXJOps>(static_cast<rtl::TObject*>(nullptr)); }

void TXjSON::ObjectDestroyed(const rtl::TObject* obj) { OpsObjects.erase(obj); }

TXjSON& xJson() {
  static auto* registry = new TXjSON;  // kept until the process ends
  return *registry;
}

// ---- the two calls -----------------------------------------------------------------------

std::string xj(rtl::TObject* aobject) {
  if (!aobject) return {};
  tXJItem* item = xJson().GetOps(aobject).json(aobject, std::string());
  return item ? item->json : std::string();
}

bool xjtoObject(std::string_view j, rtl::TObject* aobject) {
  try {
    std::unique_ptr<tXJOps> ops = xJson().GetOps();
    ops->aObject = aobject;
    ops->FObserveRecords = false;  // the operations object goes before this call returns
    return ops->LoadText(aobject, j);
  } catch (...) {
    return false;
  }
}

}  // namespace xjson
