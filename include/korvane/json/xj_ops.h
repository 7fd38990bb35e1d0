#pragma once
// The face of the persistence engine: xj(object) gives an object's published properties as
// JSON text, xjtoObject(text, object) reads such text back into an existing object.
//
// Behind them: the registry TXjSON (one process-wide instance, xJson()) hands out an
// operations object tXJOps per class or per object; an operations object holds a property
// selection (mode and paths), runs the facade with it and keeps a record tXJItem of every
// object it turned into JSON. Entries and records of an object go when the object is
// destroyed.
//
// Threading: xj and xjtoObject may run on any number of threads at once. Each run takes a
// copy of the process-wide persistence settings when it starts and changes none of them;
// the registry and an operations object's records are guarded, and a run's own work (the
// writer or reader, the property getters and setters it calls) holds no lock. Setting up an
// operations object (mode, paths, saver) belongs to one thread.
//
// Ownership: the registry owns every operations object it hands out; a record (tXJItem) is
// owned by its operations object; the objects written are never owned. Failure: xj lets the
// writer's exceptions reach the caller; xjtoObject and LoadFromJson log and return false or
// empty text.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/json/persistence.h"
#include "korvane/rtl/lifetime.h"
#include "korvane/rtl/strings.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

// "xjDef", "xjEx", "xjInc" (tXJMode itself is declared with the options, persistence.h).
std::string tXJModeName(tXJMode m);

// The switches every run passes to the facade (tXJGlobalSettings keeps them).
inline std::atomic<bool> xJsonLog{false};
inline std::atomic<bool> xJsonLogOnlyExcluded{false};
inline std::atomic<bool> xJsonLogEvents{false};
inline std::atomic<bool> xJsonExComps{true};
// The path delimiter of checklist.
inline char dot = '.';

class tXJOps;

// The record of one object turned into JSON (or read from it).
class tXJItem : public rtl::TObject {
  RTTI_DECLARE(tXJItem)

  tXJItem();
  ~tXJItem() override;

  std::string json;
  std::string name;
  rtl::TObject* aObject = nullptr;  // not owned; matched by identity
  bool IsComp = false;
  std::string classname;
  std::string ownerName;
  std::string ParentName;
  rtl::TStringList proplist;
  std::string UIName;
  mutable rtl::TStringList ParseLog;
  tXJOps* XJO = nullptr;

  rtl::TStringList* GetParseLog() const { return &ParseLog; }
  // The record itself as JSON, without its json and ParseLog.
  std::string MetaJson();
  void SetMetaJson(const std::string& v);
  // json indented; the text as it is when it is not a JSON object.
  std::string niceJson() const;
};

// A store for records; this base stores nothing.
class txjSaver : public rtl::TObject {
  RTTI_DECLARE(txjSaver)

  txjSaver() = default;

  virtual int32_t SaveItemToFile(tXJItem* aitem, const std::string& afn, const std::string& aname);
  virtual int32_t LoadMeta(const std::string& afn);
  virtual int32_t SaveAllToFiles();
  virtual int32_t SaveAllToSingleFile(const std::string& afn);
  virtual int32_t SavetoDB(tXJItem* aitem, const std::string& aName);
  virtual std::string LoadItemFromFile(const std::string& afn, const std::string& aname);

  std::vector<tXJItem*> items;
};

class tXJOps : public rtl::TObject, public rtl::IDestroyObserver {
  RTTI_DECLARE(tXJOps)

  explicit tXJOps(rtl::TClass aaClass);
  explicit tXJOps(rtl::TObject* aaObject = nullptr);
  ~tXJOps() override;

  // Writes the object (aObject when none is given) and records it; nullptr without an object.
  tXJItem* json(rtl::TObject* aaObject, const std::string& aname);
  // Reads j into the object with this selection; j, or empty text when the load failed.
  std::string LoadFromJson(rtl::TObject* aaObject, const std::string& j);
  std::string SaveObject(rtl::TObject* aaObject, const std::string& afn, const std::string& aname);
  void SaveAll(const std::string& afn);
  std::string LoadObject(rtl::TObject* aaObject, const std::string& afn, const std::string& aname);
  int32_t LoadMeta(const std::string& afn);

  // Paths: ap adds one (prefixed "root." unless it starts so), apo a pattern for a property
  // and everything below it, apd every non-event property of aObject, ApFrom those of
  // aobject under aPropname (the returned list holds them without the root prefix).
  void ap(const std::string& aPropName);
  void apo(const std::string& aPropName);
  int32_t apd();
  std::unique_ptr<rtl::TStringList> ApFrom(const std::string& aPropname, rtl::TObject* aobject);

  // The object's text as json makes it, recorded the same way; safe on any thread.
  std::string SaveText(rtl::TObject* aaObject, const std::string& aname);

  void clear();  // drops the records
  void reset();  // clear, and empties slp and props

  void LogBefore(const std::string& ainfo);
  void LogAfter(const std::string& ainfo);
  // Called with every record json has just filled.
  virtual void AfterAdd(tXJItem* item) {}

  const std::vector<std::unique_ptr<tXJItem>>& Items() const { return FItems; }
  txjSaver* Saver() const { return FSaver.get(); }
  // The store behind SaveObject, SaveAll, LoadObject and LoadMeta (none by default).
  void AttachSaver(std::unique_ptr<txjSaver> saver) { FSaver = std::move(saver); }
  std::string modeS() const { return {}; }
  rtl::TStringList* GetPropList() const { return &PropList; }

  tXJMode mode = xjEx;
  XExcludePropertyListArray props;
  rtl::TObject* aObject = nullptr;  // not owned
  rtl::TStringList log;
  bool KeepList = true;
  bool UseMeta = true;
  rtl::TClass aClass = nullptr;
  std::string UIName;
  mutable rtl::TStringList PropList;
  bool NoClassType = false;
  rtl::TStringList slp{rtl::dupIgnore, true, false};
  rtl::TStringList slpFinal{rtl::dupIgnore, true, false};
  std::string fJson;

 protected:
  tXJItem* AddItem(const std::string& aJson, rtl::TObject* aObject, const std::string& aname);
  tXJItem* GetItem(rtl::TObject* aaObject);
  std::string checkProp(const std::string& aPropName) const;
  rtl::TStringList& checklist();
  void MakeArray();

 private:
  friend class TXjSON;
  friend bool xjtoObject(std::string_view j, rtl::TObject* aobject);
  // A run's selection, taken under the lock when it starts.
  struct TSelection {
    tXJMode mode;
    XExcludePropertyListArray props;
  };
  TSelection TakeSelection();
  // The facade's options for a run with this selection and the process-wide switches.
  static XRunOptions RunOptionsOf(const TSelection& selection, bool log);
  static void LogBefore(const std::string& ainfo, const TSelection& selection);
  static void LogEnd(const std::string& ainfo);
  std::string SaveRun(rtl::TObject* aaObject, const std::string& aname, tXJItem** record);
  // Keeps a run's outcome as the object's record (PropList, fJson and the record take the
  // text and lists; proplist and lines are left empty). Takes the lock.
  tXJItem* StoreRun(const std::string& text, rtl::TObject* aaObject, const std::string& aname,
                    rtl::TStringList& proplist, rtl::TStringList& lines);
  bool LoadText(rtl::TObject* aaObject, std::string_view j);
  void ObjectDestroyed(const rtl::TObject* obj) override;
  void forgetRecords();

  // Guards the records, PropList, fJson and the selection arrays (slpFinal, props).
  mutable std::mutex FLock;
  std::vector<std::unique_ptr<tXJItem>> FItems;
  std::unique_ptr<txjSaver> FSaver;
  const rtl::TObject* FRegisteredFor = nullptr;  // the object the registry keeps this under
  bool FObserveRecords = true;
};

// The registry of operations objects, by class and by object.
class TXjSON : public rtl::TObject, public rtl::IDestroyObserver {
  RTTI_DECLARE(TXjSON)

  TXjSON();
  ~TXjSON() override;

  // Made on first use and kept.
  tXJOps& GetOps(rtl::TClass aClass);
  // Made on first use and kept until the object is destroyed.
  tXJOps& GetOps(rtl::TObject* aObject);
  // A new operations object, stored nowhere: the caller owns it.
  std::unique_ptr<tXJOps> GetOps();

  size_t ClassCount() const;
  size_t ObjectCount() const;

 private:
  friend std::string xj(rtl::TObject* aobject);
  // What xj of an object without an operations object keeps: the record that object
  // would hold, made into it when someone asks for the object's operations object.
  struct TPendingRecord;
  struct TObjectEntry {
    TObjectEntry();
    TObjectEntry(TObjectEntry&&) noexcept;
    ~TObjectEntry();
    std::unique_ptr<tXJOps> ops;             // made on first GetOps(object)
    std::unique_ptr<TPendingRecord> record;  // the last xj's outcome while ops is not made
  };

  void ObjectDestroyed(const rtl::TObject* obj) override;
  // xj of the object: straight through a property writer with the default selection while
  // nobody has asked for the object's operations object, else that object's SaveText.
  std::string SaveObject(rtl::TObject* aObject);
  // The entry's operations object, made (with the pending record) on first use; under FLock.
  tXJOps& OpsOf(rtl::TObject* aObject, TObjectEntry& entry);

  mutable std::mutex FLock;  // guards both maps; never held while a run works
  std::unordered_map<rtl::TClass, std::unique_ptr<tXJOps>> OpsClasses;
  std::unordered_map<const rtl::TObject*, TObjectEntry> OpsObjects;
};

// The process-wide registry, made on first use and kept until the process ends.
TXjSON& xJson();

// The object's published properties as JSON text (empty text for no object). Errors of the
// writer reach the caller.
std::string xj(rtl::TObject* aobject);
// Reads j into the existing object: true when it loaded; false, with the error logged,
// when the text is empty or did not load.
bool xjtoObject(std::string_view j, rtl::TObject* aobject);

}  // namespace xjson

#pragma GCC visibility pop
