#include "korvane/log/watch.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/main_thread.h"
#include "korvane/rtl/property_values.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace applog {

RTTI_CLASS(TMsgWatch, rtl::TObject, "liblogtest", [](auto& c) {
  c.published("connected", &TMsgWatch::GetConnected, &TMsgWatch::SetConnected)
      .attribute(rtl::attr<TW>())
      .published("FirstMsg", &TMsgWatch::GetFirstMsg, &TMsgWatch::SetFirstMsg)
      .attribute(rtl::attr<TW>())
      .published("LastMsg", &TMsgWatch::GetLastMsg, &TMsgWatch::SetLastMsg)
      .attribute(rtl::attr<TW>())
      .published("count", &TMsgWatch::GetCount, &TMsgWatch::SetCount)
      .attribute(rtl::attr<TW>())
      .creatable();
})
RTTI_CLASS_NAMED(TWatchBody, "TWatch", rtl::TObject, "liblogtest", [](auto& c) {
  c.published("Enabled", &TWatchBody::Enabled, &TWatchBody::SetEnabled)
      .published("interval", &TWatchBody::interval, &TWatchBody::SetInterval);
})

namespace {

// Milliseconds of the coarse real-time clock: a read of the kernel's last tick, no more.
int64_t coarseMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void TMsgWatch::msg() {
  count.Add();
  // Read first: after the first message the flag is only ever read (no locked exchange).
  if (!donefirst.load(std::memory_order_relaxed) && !donefirst.exchange(true)) {
    // The exchange lets exactly one thread in here. Copying the value makes both times equal after
    // a single message, which two clock reads would not ensure.
    FirstMsg = rtl::Now();
    LastMsg = FirstMsg.Get();
    return;
  }
  // The thread's last stamp: of which statistics, in which millisecond.
  thread_local const TMsgWatch* stampedFor = nullptr;
  // No real time gives -1, so a thread's first message here gets past the comparison below.
  thread_local int64_t stampedAt = -1;
  int64_t ms = coarseMilliseconds();
  // Limits a busy thread to one time stamp per clock tick. Both parts are needed: without the
  // object test, a second statistics object used in the same tick would miss its stamp.
  if (ms == stampedAt && stampedFor == this) return;
  stampedAt = ms;
  stampedFor = this;
  LastMsg = rtl::Now();
}

namespace {

// Sets the line name=value, replacing the line of that name or appending one.
void setLine(rtl::TStringList& list, const std::string& name, const std::string& value,
             const rtl::TObject* obj) {
  std::string line = name + "=" + value;
  int i = list.IndexOfName(name);
  if (i < 0) {
    list.AddObject(line, const_cast<rtl::TObject*>(obj));
  } else {
    // Text and object are replaced together, so a line whose object was cleared on destruction
    // gets a live one when the name is used again.
    list.Put(i, line);
    list.PutObject(i, const_cast<rtl::TObject*>(obj));
  }
}

// A watched value's text before the type name has its say, with the number it came from
// (an ordinal or a float) for the date-time rule.
struct TWatchText {
  std::string text;
  std::optional<double> number;
};

TWatchText ordinalText(rtl::TTypeKind kind, const rtl::TTypeInfo* type, int64_t v) {
  TWatchText t{{}, static_cast<double>(v)};
  switch (kind) {
    case rtl::tkInteger: t.text = std::to_string(v); break;
    // A 64-bit value shows its low 32 bits as a signed number.
    case rtl::tkInt64: t.text = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)))); break;
    case rtl::tkEnumeration: t.text = type->EnumName(v); break;  // Booleans too: "True", "False"
    default: break;  // characters and sets show nothing
  }
  return t;
}

TWatchText floatText(double v) { return {rtl::FloatToStr(v), v}; }

// A string list gives its lines, each ended by CR LF; another object its class name in <>.
std::string objectText(const rtl::TObject* o) {
  if (!o) return {};
  const auto* list = dynamic_cast<const rtl::TStrings*>(o);
  if (!list) return "<" + o->ClassName() + ">";
  std::string s;
  for (int i = 0; i < list->Count(); ++i) s += list->Get(i) + "\r\n";
  return s;
}

// The type name's say: a date-time shows its time of day, an empty text "(blank)"; with no
// type name the text stays as it is.
std::string finishText(const TWatchText& t, const std::string& typeName) {
  if (typeName.empty()) return t.text;
  std::string s = t.text;
  if (t.number && typeName.find("tdatetime") != std::string::npos) s = rtl::TimeToStr(rtl::TDateTime(*t.number));
  if (s.empty()) s = "(blank)";
  return s;
}

// How a watched property's value is spelt, form by form (rtl::WritePropertyValue).
struct TWatchTextDialect {
  using P = rtl::TPropInfo;
  TWatchText Integer(const P& p, int64_t v) { return ordinalText(rtl::tkInteger, p.Type, v); }
  TWatchText Int64(const P& p, int64_t v) { return ordinalText(rtl::tkInt64, p.Type, v); }
  TWatchText Char(const P& p, int64_t v) { return ordinalText(p.Kind(), p.Type, v); }
  TWatchText Text(const P&, std::string v) { return {std::move(v), std::nullopt}; }
  TWatchText WideText(const P&, std::string v) { return {std::move(v), std::nullopt}; }
  TWatchText Boolean(const P& p, bool v) { return ordinalText(rtl::tkEnumeration, p.Type, v ? 1 : 0); }
  TWatchText Enumeration(const P& p, int64_t v) { return ordinalText(rtl::tkEnumeration, p.Type, v); }
  TWatchText Set(const P& p, int64_t v) { return ordinalText(p.Kind(), p.Type, v); }
  TWatchText Float(const P&, double v) { return floatText(v); }
  TWatchText Method(const P&, const rtl::TMethod&) { return {}; }
  TWatchText Object(const P&, const rtl::TObject* o) { return {objectText(o), std::nullopt}; }
  TWatchText Variant(const P&, const rtl::Variant&) { return {}; }
  TWatchText Record(const P&) { return {}; }
  TWatchText None(const P&) { return {}; }
};

}  // namespace

// ---- life ----------------------------------------------------------------------------------

TWatchBody::TWatchBody()
    : rtl::TThread(true),
      ex(std::make_unique<rtl::TStringList>()),
      fallvalues(std::make_unique<rtl::TStringList>()) {
  SetName("TWatch");
  ex->Add("tIPCHecker");
  vrid().Send("Watches created", xNormal);
}

TWatchBody::~TWatchBody() {
  // The loop, which reads the lists and the lock, has ended (TWatch is rtl::TJoined<>; a
  // turn waiting for the main thread, onUpdate, was served while the main thread waited).
  rtl::TLifetime::ForgetObserver(this);
  delete msgwatch;
}

void TWatchBody::WakeForStop() {
  // Under the lock: the pause's predicate is read under it, so the wake-up cannot slip in
  // between its check and its wait.
  std::lock_guard lock(fLock);
  fWake.notify_all();
}

void TWatchBody::SetEnabled(bool value) {
  vrid().Send("Watches", rtl::Variant(value), xNormal);
  if (fEnabled.exchange(value) == value) return;
  if (value) {
    Start();  // does nothing once the thread has been started
  } else {
    std::lock_guard lock(fLock);
    fWake.notify_all();
  }
}

void TWatchBody::SetOnUpdate(rtl::TNotifyEvent handler) {
  std::lock_guard lock(fLock);
  fonUpdate = std::move(handler);
}

// ---- registration ----------------------------------------------------------------------------

TWatchBody::TEntry* TWatchBody::find(const rtl::TObject* obj) {
  auto it = std::find_if(fobjects.begin(), fobjects.end(), [&](const TEntry& e) { return e.object == obj; });
  return it == fobjects.end() ? nullptr : &*it;
}

const TWatchBody::TEntry* TWatchBody::find(const rtl::TObject* obj) const {
  return const_cast<TWatchBody*>(this)->find(obj);
}

void TWatchBody::AddObject(rtl::TObject* aobject) {
  if (!aobject) return;
  try {
    if (ex->IndexOf(aobject->ClassName()) >= 0) return;
    std::lock_guard lock(fLock);
    addClassLocked(aobject);
    if (find(aobject)) return;
    fobjects.push_back(TEntry{aobject, std::make_unique<rtl::TStringList>()});
    rtl::TLifetime::Observe(aobject, this);
  } catch (const std::exception& e) {
    vrid().error("twatch.addobject exception", rtl::Variant(e.what()), xError);
  }
}

void TWatchBody::AddClass(const rtl::TObject* aobject) {
  if (!aobject) return;
  std::lock_guard lock(fLock);
  addClassLocked(aobject);
}

void TWatchBody::addClassLocked(const rtl::TObject* aobject) {
  const std::string& name = aobject->ClassName();
  if (fclasses.count(name)) return;
  std::vector<std::string> props;
  for (const rtl::TPropInfo* p : aobject->ClassType()->PublicProperties())
    if (p->HasAttribute<TW>()) props.push_back(p->Name);
  fclasses.emplace(name, std::move(props));
}

bool TWatchBody::RemoveObject(const rtl::TObject* aobject) {
  std::unique_lock lock(fLock);
  // Called from the object's own destructor, this must not return while a pass still
  // reads the object.
  waitUntilNotReading(lock, aobject);
  auto it = std::find_if(fobjects.begin(), fobjects.end(), [&](const TEntry& e) { return e.object == aobject; });
  if (it == fobjects.end()) return false;
  fobjects.erase(it);
  // The object a pass is reading stays observed until the pass lets go of it.
  if (aobject != fReading) rtl::TLifetime::Forget(aobject, this);
  return true;
}

void TWatchBody::ObjectDestroyed(const rtl::TObject* obj) {
  std::unique_lock lock(fLock);
  waitUntilNotReading(lock, obj);
  std::erase_if(fobjects, [&](const TEntry& e) { return e.object == obj; });
  for (int i = 0; i < fallvalues->Count(); ++i)
    if (fallvalues->GetObject(i) == obj) fallvalues->PutObject(i, nullptr);
}

void TWatchBody::waitUntilNotReading(std::unique_lock<std::recursive_mutex>& lock, const rtl::TObject* obj) {
  // The watches thread itself (a getter that destroys or sets) must not wait for itself.
  if (std::this_thread::get_id() == fPassThread) return;
  fReadDone.wait(lock, [&] { return fReading != obj; });
}

void TWatchBody::clear(bool adisable) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::seconds(3);
  bool gaveUp = false;
  {
    std::unique_lock lock(fLock);
    bool mainThread = rtl::IsMainThread();
    while (fworking) {
      if (clock::now() >= deadline) {
        gaveUp = true;
        break;
      }
      if (mainThread) {
        // The main thread keeps serving its queue while it waits.
        lock.unlock();
        rtl::ProcessMessages();
        lock.lock();
        fPassDone.wait_until(lock, std::min(deadline, clock::now() + std::chrono::milliseconds(20)));
      } else {
        fPassDone.wait_until(lock, deadline);
      }
    }
  }
  if (gaveUp) vrid().error("twatch.clear had to stop waiting", xError);
  if (adisable) SetEnabled(false);
  std::lock_guard lock(fLock);
  fallvalues->Clear();
  for (const TEntry& e : fobjects)
    if (e.object != fReading) rtl::TLifetime::Forget(e.object, this);
  fobjects.clear();
}

// ---- the loop --------------------------------------------------------------------------------

void TWatchBody::Execute() {
  {
    std::lock_guard lock(fLock);
    fPassThread = std::this_thread::get_id();
  }
  while (Enabled() && !Terminated()) {
    if (kill) break;
    bool any;
    {
      std::lock_guard lock(fLock);
      any = !fobjects.empty();
    }
    if (any) pass();
    rtl::TNotifyEvent update;
    {
      std::lock_guard lock(fLock);
      update = fonUpdate;
    }
    if (update) {
      try {
        rtl::Synchronize([&] { update(static_cast<rtl::TObject*>(this)); });
      } catch (const std::exception& e) {
        vrid().error("twatch.onupdate", rtl::Variant(e.what()), xError);
      }
    }
    if (int32_t ms = interval(); ms > 0) {
      std::unique_lock lock(fLock);
      fWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !Enabled() || Terminated(); });
    }
  }
}

void TWatchBody::pass() {
  std::vector<TPending> log;
  std::vector<const rtl::TObject*> order;
  std::vector<const rtl::TObject*> removals;
  {
    std::lock_guard lock(fLock);
    fworking = true;
    fcounts.clear();
    for (const TEntry& e : fobjects) order.push_back(e.object);
  }
  for (const rtl::TObject* obj : order) {
    std::vector<std::string> props;
    std::string className;
    {
      std::lock_guard lock(fLock);
      TEntry* e = find(obj);
      if (!e) continue;  // removed or destroyed since the pass began
      if (!e->object) {
        ++fnilcount;
        continue;
      }
      className = obj->ClassName();
      auto cls = fclasses.find(className);
      if (cls != fclasses.end()) props = cls->second;
      fReading = obj;
    }
    // The getters are the watched classes' own code: they run without the lock, while
    // fReading keeps the object's destruction (and SetVal) waiting.
    std::string name = nameProperty(obj, log);
    std::vector<std::pair<std::string, std::string>> values;
    bool failed = false;
    try {
      for (const std::string& p : props) {
        const rtl::TPropInfo* info = obj->ClassType()->FindProperty(p);
        if (!info) throw rtl::EPropertyError("Property " + p + " not found");
        TWatchTextDialect spell;
        values.emplace_back(p, finishText(rtl::WritePropertyValue(obj, *info, spell),
                                          rtl::LowerCase(info->QualifiedTypeName())));
      }
    } catch (const std::exception& err) {
      log.push_back({true, "twatche.execute", rtl::Variant(err.what())});
      failed = true;
    }
    std::lock_guard lock(fLock);
    fReading = nullptr;
    fReadDone.notify_all();
    if (name.empty()) name = countedName(className);
    TEntry* e = find(obj);
    if (!e) {
      rtl::TLifetime::Forget(obj, this);  // let go of meanwhile, observed until now
      continue;
    }
    // Lines read before a failing getter are kept: each property's line is set as it is read.
    for (const auto& [p, s] : values) {
      setLine(*e->values, p, s, nullptr);
      setLine(*fallvalues, name + "." + p, s, obj);
    }
    if (failed) removals.push_back(obj);
  }
  {
    std::lock_guard lock(fLock);
    for (const rtl::TObject* obj : removals) {
      std::erase_if(fobjects, [&](const TEntry& e) { return e.object == obj; });
      rtl::TLifetime::Forget(obj, this);
    }
    fLastUpdate = rtl::Now().value;
    fworking = false;
  }
  fPassDone.notify_all();
  if (!removals.empty()) {
    log.push_back({false, "Removals", rtl::Variant(static_cast<int32_t>(removals.size()))});
    log.push_back({false, "Done Removals", rtl::Variant()});
  }
  flush(log);
}

void TWatchBody::flush(const std::vector<TPending>& log) {
  for (const TPending& p : log) {
    if (p.isError) vrid().error(p.label, p.value, xError);
    else if (p.value.IsEmpty()) vrid().Send(rtl::Variant(p.label), xNormal);
    else vrid().Send(p.label, p.value, xNormal);
  }
}

// ---- names and values ------------------------------------------------------------------------

std::string TWatchBody::GetObjName(const rtl::TObject* aobject) {
  if (!aobject) return {};
  std::vector<TPending> log;
  std::string name = nameProperty(aobject, log);
  if (name.empty()) {
    std::lock_guard lock(fLock);
    name = countedName(aobject->ClassName());
  }
  flush(log);
  return name;
}

std::string TWatchBody::nameProperty(const rtl::TObject* aobject, std::vector<TPending>& log) {
  try {
    if (const rtl::TPropInfo* p = aobject->ClassType()->FindProperty("name")) {
      rtl::TValue v = rtl::GetValue(aobject, *p);
      if (v.IsString()) return v.AsString();
    }
  } catch (const std::exception& e) {
    log.push_back({true, "Watches get name", rtl::Variant(e.what())});
  }
  return {};
}

std::string TWatchBody::countedName(const std::string& cls) {
  int32_t n = ++fcounts[rtl::LowerCase(cls)];
  return n == 1 ? cls : cls + std::to_string(n - 1);
}

std::string TWatchBody::Valstr(const rtl::TValue& v, const std::string& typeName) {
  TWatchText t;
  if (v.IsString()) {
    t.text = v.AsString();
  } else if (v.IsObject()) {
    t.text = objectText(v.AsObject());
  } else if (v.IsOrdinal()) {
    t = ordinalText(v.Kind(), v.TypeInfo(), v.AsOrdinal());
  } else if (v.IsFloat()) {
    t = floatText(v.AsFloat());
  }
  return finishText(t, typeName);
}

bool TWatchBody::SetVal(rtl::TObject* aobject, const std::string& aprop, const rtl::TValue& aval) {
  if (aobject) {
    try {
      std::unique_lock lock(fLock);
      waitUntilNotReading(lock, aobject);  // not while a pass reads the object
      rtl::SetPropValue(aobject, aprop, aval);
      return true;
    } catch (const std::exception&) {
      // No such property, one without a setter, or the setter's own fault: all reported alike.
    }
  }
  vrid().error("Cannot set val for " + aprop, xError);
  return false;
}

bool TWatchBody::ResetVal(rtl::TObject* aobject, const std::string& aprop) {
  const rtl::TPropInfo* p = aobject ? aobject->ClassType()->FindProperty(aprop) : nullptr;
  if (!p) {
    vrid().error("Cannot reset val for " + aprop, xError);
    return false;
  }
  switch (rtl::ValueFormOf(*p)) {
    case rtl::TValueForm::Integer: return SetVal(aobject, aprop, rtl::TValue::From(int32_t{0}));
    case rtl::TValueForm::Int64: return SetVal(aobject, aprop, rtl::TValue::From(int64_t{0}));
    case rtl::TValueForm::Float: return SetVal(aobject, aprop, rtl::TValue::From(0.0));
    // Only the short string; the ordinary text kinds are left alone.
    case rtl::TValueForm::Text:
      return p->Kind() == rtl::tkString && SetVal(aobject, aprop, rtl::TValue::From(std::string()));
    default: return false;
  }
}

// ---- copies ----------------------------------------------------------------------------------

bool TWatchBody::HasObject(const rtl::TObject* aobject) const {
  std::lock_guard lock(fLock);
  return find(aobject) != nullptr;
}

int TWatchBody::ObjectCount() const {
  std::lock_guard lock(fLock);
  return static_cast<int>(fobjects.size());
}

std::vector<std::string> TWatchBody::ObjectValues(const rtl::TObject* aobject) const {
  std::lock_guard lock(fLock);
  const TEntry* e = find(aobject);
  return e ? e->values->ToVector() : std::vector<std::string>{};
}

std::vector<std::string> TWatchBody::ClassProps(const std::string& className) const {
  std::lock_guard lock(fLock);
  auto it = fclasses.find(className);
  return it == fclasses.end() ? std::vector<std::string>{} : it->second;
}

bool TWatchBody::HasClass(const std::string& className) const {
  std::lock_guard lock(fLock);
  return fclasses.count(className) != 0;
}

std::vector<std::string> TWatchBody::AllValues() const {
  std::lock_guard lock(fLock);
  return fallvalues->ToVector();
}

std::vector<std::pair<std::string, std::string>> TWatchBody::AllValuesSnapshot() const {
  std::lock_guard lock(fLock);
  std::vector<std::pair<std::string, std::string>> r;
  r.reserve(static_cast<size_t>(fallvalues->Count()));
  for (int i = 0; i < fallvalues->Count(); ++i) r.emplace_back(fallvalues->Names(i), fallvalues->ValueFromIndex(i));
  return r;
}

const rtl::TObject* TWatchBody::AllValuesObject(int index) const {
  std::lock_guard lock(fLock);
  return index >= 0 && index < fallvalues->Count() ? fallvalues->GetObject(index) : nullptr;
}

// ---- registration helpers --------------------------------------------------------------------

void WatchObject(rtl::TObject* aobject) {
  // Does nothing while no watches exist; the object is not remembered for later.
  if (TWatch* w = wm()) w->AddObject(aobject);
}

bool UnwatchObject(const rtl::TObject* aobject) {
  TWatch* w = wm();
  // False covers both cases: no watches, or an object that was not registered.
  return w && w->RemoveObject(aobject);
}

}  // namespace applog
