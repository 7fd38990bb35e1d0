/*
 * Keeps JSON records of objects and runs the saves and loads that make them. xj goes to the
 * process-wide TXjSON registry, which leaves a light pending record or, if logging is on or the
 * object already has a tXJOps, hands the run to a tXJOps; xjtoObject loads through a temporary
 * one. A tXJOps turns its path list into a selection, runs a facade on copies and stores text,
 * paths and log in one tXJItem per object. Records are found by object address, so both classes
 * watch object lifetimes and drop what belongs to a destroyed object.
 */
#include "korvane/json/xj_ops.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "korvane/json/annotation_info.h"
#include "property_writer.h"
#include "xstr.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/component.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace xjson {

RTTI_CLASS(tXJItem, rtl::TObject, "x.json", [](auto& c) {
  // MetaJson refuses root.json and root.ParseLog by these published names, so an entry renamed
  // here must be renamed there too.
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
  // With 5 old lines and 3 new ones, two are deleted from the end and three overwritten; with 2
  // old and 4 new, two are overwritten and two added.
  const int n = src.Count();
  while (dst.Count() > n) dst.Delete(dst.Count() - 1);
  const int keep = dst.Count();
  for (int i = 0; i < keep; ++i) {
    dst.Put(i, src.Get(i));
    dst.PutObject(i, src.GetObject(i));
  }
  for (int i = keep; i < n; ++i) dst.AddObject(src.Get(i), src.GetObject(i));
}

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
  facade.Save(this, {.mode = xjEx, .props = {"root.json", "root.ParseLog"}, .excludeComponents = true}, text);
  return text;
}

void tXJItem::SetMetaJson(const std::string& v) { XPersistence::LoadSettingsFromStream(this, std::string_view(v)); }

// The text may have come from outside (a loaded document): it is parsed with the nesting
// bound, since dumping a value walks it recursively.
std::string tXJItem::niceJson() const {
  try {
    TJSONValuePtr doc = ParseJSONValue(json);
    // Only a JSON object is re-indented, by two spaces per level; an array, a bare value or text
    // that does not parse comes back unchanged.
    if (!doc->is_object()) return json;
    return doc->dump(2);
  } catch (const std::exception&) {
    return json;
  }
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

tXJOps::~tXJOps() { forgetRecords(); }  // nobody else can reach this object any more

void tXJOps::forgetRecords() {
  // The conditions mirror those in GetItem, so that an Observe made there has its Forget here.
  // FRegisteredFor is skipped because the registry watches that object itself and drops this whole
  // operations object with it. FObserveRecords must not change once records exist, or the pairs no
  // longer match.
  if (!FObserveRecords) return;
  for (const auto& item : FItems)
    if (item->aObject && item->aObject != FRegisteredFor) rtl::TLifetime::Forget(item->aObject, this);
}

// A record must not outlive its object: a later object at the same address would take it.
void tXJOps::ObjectDestroyed(const rtl::TObject* obj) {
  std::lock_guard lock(FLock);
  std::erase_if(FItems, [obj](const std::unique_ptr<tXJItem>& i) { return i->aObject == obj; });
}

tXJItem* tXJOps::GetItem(rtl::TObject* aaObject) {
  // One record per object, null included, found by a linear search. Neither this nor AddItem takes
  // FLock; StoreRun, LoadText and LoadObject hold it around the call. The records sit behind
  // unique_ptr, so a returned pointer survives growth of FItems but not clear or the object's
  // destruction.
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
  std::lock_guard lock(FLock);
  // The records are still needed here to know which objects to forget, so this comes before FItems
  // is emptied.
  forgetRecords();
  FItems.clear();
}

void tXJOps::reset() {
  clear();
  slp.Clear();
  std::lock_guard lock(FLock);
  props.clear();
}

std::string tXJOps::checkProp(const std::string& aPropName) const {
  // "Width" becomes "root.Width", while a path that already starts at the root is left alone.
  // Applying it twice, as apo and ap do between them, therefore adds no second prefix.
  if (rtl::StartsText("root.", aPropName)) return aPropName;
  return "root." + aPropName;
}

void tXJOps::ap(const std::string& aPropName) { slp.Add(checkProp(aPropName)); }

void tXJOps::apo(const std::string& aPropName) { ap(checkProp(aPropName + "*")); }

int32_t tXJOps::apd() {
  if (!aObject) return 0;
  int32_t n = 0;
  for (const rtl::TPropInfo* p : aObject->ClassType()->PublicProperties()) {
    // In modes 1 and 2 events are refused whatever the list says, so they are neither listed nor
    // counted.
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
    // slp gets the path with the root prefix, the returned list without it: for "Font" and a
    // property Size these are "root.Font.Size" and "Font.Size".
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
  // Tested paths are an owner path, a dot and a property name, so the bare root names no property.
  if (root >= 0) slpFinal.Delete(root);
  return slpFinal;
}

void tXJOps::MakeArray() {
  checklist();
  props.resize(static_cast<size_t>(slpFinal.Count()));
  for (int i = 0; i < slpFinal.Count(); ++i) props[static_cast<size_t>(i)] = slpFinal.Get(i);
}

tXJOps::TSelection tXJOps::TakeSelection() {
  // The returned copy frees the run from the lock: paths added later take part in the next run,
  // not in this one. MakeArray does not lock by itself although it rewrites props, so the lock is
  // taken first.
  std::lock_guard lock(FLock);
  MakeArray();
  return TSelection{mode, props};
}

XRunOptions tXJOps::RunOptionsOf(const TSelection& selection, bool log) {
  return {.mode = selection.mode,
          .props = selection.props,
          .log = log,
          .logOnlyExcluded = xJsonLogOnlyExcluded,
          .logEvents = xJsonLogEvents,
          .excludeComponents = xJsonExComps};
}

void tXJOps::LogBefore(const std::string& ainfo) {
  std::unique_lock lock(FLock);
  const TSelection selection{mode, props};
  lock.unlock();
  LogBefore(ainfo, selection);
}

void tXJOps::LogBefore(const std::string& ainfo, const TSelection& selection) {
  rtl::TClassLog& lg = rtl::ClassLog(StaticClass());
  if (!lg.Enabled()) return;  // the values below are not worth building for nobody
  lg.Send(rtl::Variant("START OPERATION " + ainfo), rtl::xNormal);
  lg.Send("mode", rtl::Variant(tXJModeName(selection.mode)), rtl::xNormal);
  std::vector<rtl::Variant> values(selection.props.begin(), selection.props.end());
  lg.Send("Props", rtl::Variant::ArrayOf(std::move(values)), rtl::xNormal);
}

void tXJOps::LogAfter(const std::string& ainfo) { LogEnd(ainfo); }

void tXJOps::LogEnd(const std::string& ainfo) {
  rtl::TClassLog& lg = rtl::ClassLog(StaticClass());
  if (lg.Enabled()) lg.Send(rtl::Variant("END OPERATION " + ainfo), rtl::xNormal);
}

tXJItem* tXJOps::json(rtl::TObject* aaObject, const std::string& aname) {
  tXJItem* record = nullptr;
  SaveRun(aaObject, aname, &record);
  return record;
}

std::string tXJOps::SaveText(rtl::TObject* aaObject, const std::string& aname) {
  return SaveRun(aaObject, aname, nullptr);
}

// The run itself works on its own copies without the lock; only taking the selection and
// storing the outcome are guarded, so a slow property getter holds up no other thread.
std::string tXJOps::SaveRun(rtl::TObject* aaObject, const std::string& aname, tXJItem** record) {
  // aObject stands in for a null argument. With neither, the result is empty and *record is not
  // touched, so json returns the null it started with.
  if (!aaObject) aaObject = aObject;
  if (!aaObject) return {};
  // Read once, so that the run's options and the later log call agree even if the flag changes in
  // between.
  const bool doLog = xJsonLog;
  const TSelection selection = TakeSelection();
  XPersistence facade;
  XRunConfig config = XRunConfig::Current();
  // The run is to follow this object's selection alone; a process-wide exclude list would still
  // act by bare name in mode 0.
  config.ExcludeProperties.clear();
  if (NoClassType) config.ClassTypeVariable.clear();
  facade.RunConfig = std::move(config);
  LogBefore("json", selection);
  std::string text;
  std::unique_ptr<rtl::TStringList> lines =
      facade.Save(aaObject, RunOptionsOf(selection, doLog), text);
  // Must come before StoreRun, which swaps the lines into the record.
  if (doLog) vrid().Send("XJWRITERlog", lines.get());
  tXJItem* item = StoreRun(text, aaObject, aname, *facade.proplist(), *lines);
  if (record) *record = item;
  LogEnd("json");
  return text;
}

tXJItem* tXJOps::StoreRun(const std::string& text, rtl::TObject* aaObject, const std::string& aname,
                          rtl::TStringList& proplist, rtl::TStringList& lines) {
  std::lock_guard lock(FLock);
  // PropList takes its copy first, because SwapLines below gives proplist's lines away to the
  // record.
  assignList(PropList, proplist);
  fJson.assign(text);
  // The count is taken before AddItem. The first object saved without a name gets "0"; saving it
  // again finds one record already there and renames it "1".
  const std::string name = aname.empty() ? std::to_string(FItems.size()) : aname;
  tXJItem* item = AddItem(text, aaObject, name);
  // The run's lists go with the run: the record takes them over.
  item->proplist.SwapLines(proplist);
  item->ParseLog.SwapLines(lines);
  return item;
}

bool tXJOps::LoadText(rtl::TObject* aaObject, std::string_view j) {
  if (j.empty()) {
    vrid().error(rtl::Variant(" tXJOps.LoadObject - no json"), rtl::xError);
    return false;
  }
  try {
    const bool doLog = xJsonLog;
    {
      std::lock_guard lock(FLock);
      // The text is recorded before the load, so it stays in the record even when the load then
      // fails.
      GetItem(aaObject)->json.assign(j);
    }
    const TSelection selection = TakeSelection();
    // The loaded object is the run's root and resolver; the text carries no class names.
    XPersistence facade;
    XRunConfig config = XRunConfig::Current();
    config.RootObject = aaObject;
    config.ClassTypeVariable.clear();
    config.IOReference = aaObject;
    config.ExcludeProperties.clear();
    facade.RunConfig = std::move(config);
    LogBefore("LoadFromJson", selection);
    std::unique_ptr<rtl::TStringList> lines =
        facade.Load(aaObject, RunOptionsOf(selection, doLog), j);
    if (doLog) vrid().Send("xjREADERlog", lines.get());
    LogAfter("LoadFromJson");
    return true;
  } catch (const std::exception& e) {
    vrid().error(" tXJOps.LoadObject", rtl::Variant(std::string(e.what())), rtl::xError);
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
  // Walks by index because json can append: a record with a null object is saved as aObject, which
  // may not have a record yet. An iterator would not survive that growth.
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
      vrid().error(rtl::Variant(" tXJOps.LoadObject - no json"), rtl::xError);
      return {};
    }
    {
      std::lock_guard lock(FLock);
      GetItem(aaObject)->json = text;
    }
    XRunConfig config = XRunConfig::Current();
    if (NoClassType) config.ClassTypeVariable.clear();
    XPersistence::LoadSettingsFromStream(aaObject, std::string_view(text), config);
    return text;
  } catch (const std::exception& e) {
    vrid().error(" tXJOps.LoadObject", rtl::Variant(std::string(e.what())), rtl::xError);
    return {};
  }
}

int32_t tXJOps::LoadMeta(const std::string& afn) { return FSaver ? FSaver->LoadMeta(afn) : 0; }

// ---- the registry ------------------------------------------------------------------------

// The record xj leaves for an object nobody has asked the operations object of: its text,
// the paths let through, and what the record takes from the object at the time.
struct TXjSON::TPendingRecord {
  std::string json;
  TPropPaths paths;
  bool again = false;  // an earlier xj of the object left a record: this one is named "1"
  std::string ownerName;

  // The record in the object's operations object, as its own run would have stored it.
  tXJItem* StoreIn(tXJOps& ops, rtl::TObject* aObject, const std::string& aname) const {
    rtl::TStringList proplist;
    paths.AppendTo(proplist);
    rtl::TStringList lines;
    return ops.StoreRun(json, aObject, aname, proplist, lines);
  }
};

// Defined below TPendingRecord because the entry owns one through unique_ptr, which needs the
// complete type to destroy it.
TXjSON::TObjectEntry::TObjectEntry() = default;
TXjSON::TObjectEntry::TObjectEntry(TObjectEntry&&) noexcept = default;
TXjSON::TObjectEntry::~TObjectEntry() = default;

TXjSON::TXjSON() = default;

TXjSON::~TXjSON() {
  for (const auto& [obj, entry] : OpsObjects)
    if (obj) rtl::TLifetime::Forget(obj, this);
}

tXJOps& TXjSON::GetOps(rtl::TClass aClass) {
  std::lock_guard lock(FLock);
  // The operations object sits behind unique_ptr, so the returned reference stays valid when the
  // map grows and after the lock is released.
  auto& slot = OpsClasses[aClass];
  if (!slot) slot = std::make_unique<tXJOps>(static_cast<rtl::TObject*>(nullptr));
  return *slot;
}

tXJOps& TXjSON::GetOps(rtl::TObject* aObject) {
  std::lock_guard lock(FLock);
  auto [it, added] = OpsObjects.try_emplace(aObject);
  // Observed once, when the entry is made; a null key has no lifetime to watch.
  if (added && aObject) rtl::TLifetime::Observe(aObject, this);
  return OpsOf(aObject, it->second);
}

tXJOps& TXjSON::OpsOf(rtl::TObject* aObject, TObjectEntry& entry) {
  if (entry.ops) return *entry.ops;
  entry.ops = std::make_unique<tXJOps>(aObject);
  // Must be set before StoreIn: that call reaches GetItem, which would otherwise observe an object
  // the registry already watches.
  entry.ops->FRegisteredFor = aObject;
  if (std::unique_ptr<TPendingRecord> pending = std::move(entry.record)) {
    tXJItem* item = pending->StoreIn(*entry.ops, aObject, pending->again ? "1" : "0");
    // StoreIn has just read the owner's present name; the record is to show the one from the time
    // of the run.
    if (item->IsComp) item->ownerName = std::move(pending->ownerName);
  }
  return *entry.ops;
}

std::string TXjSON::SaveObject(rtl::TObject* aObject) {
  // aObject must not be null, which xj sees to.
  const bool doLog = xJsonLog;
  {
    std::unique_lock lock(FLock);
    auto [it, added] = OpsObjects.try_emplace(aObject);
    if (added) rtl::TLifetime::Observe(aObject, this);
    // A logged run, or one with an operations object (whose selection may differ), goes
    // the way of the operations object.
    if (doLog || it->second.ops) {
      tXJOps& ops = OpsOf(aObject, it->second);
      lock.unlock();
      return ops.SaveText(aObject, std::string());
    }
  }
  // What SaveText does with a fresh operations object's selection: mode xjEx, no paths, no
  // excluded names, no log lines.
  const tXJOps::TSelection selection{xjEx, {}};
  tXJOps::LogBefore("json", selection);
  auto pending = std::make_unique<TPendingRecord>();
  std::string text;
  {
    // The writer hands its text over when it is destroyed, so it lives in a block of its own and
    // text is read only after that.
    XRunConfig config = XRunConfig::Current();
    config.ExcludeProperties.clear();
    XWriter w(text, config);
    w.UseRunOptions(tXJOps::RunOptionsOf(selection, false));
    w.PathSink = &pending->paths;
    w.Write(aObject);
  }
  pending->json = text;
  if (XPersistence::IsControl(aObject->ClassType()))
    if (auto* comp = dynamic_cast<rtl::TComponent*>(aObject); comp && comp->Owner())
      pending->ownerName = comp->Owner()->Name();
  tXJOps* ops = nullptr;
  {
    std::lock_guard lock(FLock);
    // Looked up again because the lock was not held during the run: an object destroyed meanwhile
    // has no entry, and the pending record is then dropped.
    auto it = OpsObjects.find(aObject);
    if (it != OpsObjects.end()) {
      if (it->second.ops) {
        ops = it->second.ops.get();  // asked for while the run worked: the record goes there
      } else {
        // The first xj finds no earlier record and its own ends up named "0"; later ones find one,
        // replace it and become "1". These are the names StoreRun would have given.
        pending->again = static_cast<bool>(it->second.record);
        it->second.record = std::move(pending);
      }
    }
  }
  // pending was not moved in this case. The empty name lets StoreRun number the record, and the
  // registry's lock is no longer held.
  if (ops) pending->StoreIn(*ops, aObject, std::string());
  tXJOps::LogEnd("json");
  return text;
}

// Not entered in the registry: the caller owns it, and it never picks up a pending record.
std::unique_ptr<tXJOps> TXjSON::GetOps() { return std::make_unique<tXJOps>(static_cast<rtl::TObject*>(nullptr)); }

size_t TXjSON::ClassCount() const {
  std::lock_guard lock(FLock);
  return OpsClasses.size();
}

size_t TXjSON::ObjectCount() const {
  std::lock_guard lock(FLock);
  return OpsObjects.size();
}

void TXjSON::ObjectDestroyed(const rtl::TObject* obj) {
  std::unique_ptr<tXJOps> gone;  // goes after the lock: its records tell the lifetime registry
  std::lock_guard lock(FLock);
  auto it = OpsObjects.find(obj);
  if (it == OpsObjects.end()) return;
  gone = std::move(it->second.ops);
  OpsObjects.erase(it);
}

TXjSON& xJson() {
  // The static is initialised once even if threads arrive together, and since it is a plain
  // pointer the registry's destructor does not run at exit.
  static auto* registry = new TXjSON;  // kept until the process ends
  return *registry;
}

// ---- the two calls -----------------------------------------------------------------------

std::string xj(rtl::TObject* aobject) {
  if (!aobject) return {};
  return xJson().SaveObject(aobject);
}

bool xjtoObject(std::string_view j, rtl::TObject* aobject) {
  try {
    std::unique_ptr<tXJOps> ops = xJson().GetOps();
    // Both fields are set before LoadText, whose call to GetItem decides whether the object is
    // observed.
    ops->aObject = aobject;
    ops->FObserveRecords = false;  // the operations object goes before this call returns
    return ops->LoadText(aobject, j);
  } catch (...) {  // xjtoObject answers false for any failure; LoadText has logged it
    return false;
  }
}

}  // namespace xjson
