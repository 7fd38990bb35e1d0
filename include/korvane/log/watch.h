#pragma once
// Watches: marked properties of registered objects read on a background thread and kept as
// text, for the log viewer's live watches.
//
// Ownership: the process-wide TWatch (wm()) is the library's and owns msgwatch; watched
// objects are borrowed and observed (an object destroyed while watched leaves on its own).
// Threading: see TWatch below: one lock, never held across getters, logging or the main
// thread. Failure: nothing here throws to the caller; faults go to the TWatch logger.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane/rtl/datetime.h"
#include "korvane/rtl/event.h"
#include "korvane/rtl/lifetime.h"
#include "korvane/rtl/object.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/thread.h"
#include "korvane/log/thread_count.h"
#include "korvane/log/watch_fwd.h"
#include "korvane/rtl/value.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

// The attribute that marks a watched property: .attribute(rtl::attr<TW>())
class TW {};

// A date-time read and written from several threads.
class TAtomicDateTime {
 public:
  TAtomicDateTime() = default;
  TAtomicDateTime& operator=(rtl::TDateTime v) {
    v_.store(v.value, std::memory_order_relaxed);
    return *this;
  }
  operator rtl::TDateTime() const { return Get(); }
  rtl::TDateTime Get() const { return rtl::TDateTime(v_.load(std::memory_order_relaxed)); }

 private:
  std::atomic<double> v_{0.0};
};

// Message statistics of the logger; the first watched object. Every sending thread counts.
class TMsgWatch : public rtl::TObject {
  RTTI_DECLARE(TMsgWatch)

  TMsgWatch() = default;
  // Counts one message: the first call also sets FirstMsg. LastMsg is stamped by a thread at
  // most once per millisecond of the coarse clock, so a stream of messages from many threads
  // neither reads the precise clock nor writes the shared stamp on every call.
  void msg();

  TAtomicDateTime connected;
  TAtomicDateTime FirstMsg;
  TAtomicDateTime LastMsg;
  TThreadCount count;  // every sending thread adds to its own slot
  std::atomic<bool> donefirst{false};

  rtl::TDateTime GetConnected() const { return connected.Get(); }
  rtl::TDateTime GetFirstMsg() const { return FirstMsg.Get(); }
  rtl::TDateTime GetLastMsg() const { return LastMsg.Get(); }
  int64_t GetCount() const { return count.load(); }
  // Published read-write, so the viewer's set and reset reach the statistics.
  void SetConnected(rtl::TDateTime v) { connected = v; }
  void SetFirstMsg(rtl::TDateTime v) { FirstMsg = v; }
  void SetLastMsg(rtl::TDateTime v) { LastMsg = v; }
  void SetCount(int64_t v) { count.store(v); }
};

// The watches thread. While enabled it reads the marked properties of every registered
// object, pass after pass, and keeps their values as text. Created suspended; the first
// write of Enabled true starts it, and a loop that has ended is not started again.
//
// Registered objects, the classes seen and the value lists are guarded by one lock, which
// is never held while getters run, while logging or while handing work to the main
// thread. An object destroyed while registered leaves the registry as it goes (waiting
// while a pass is inside its getters); its lines stay in allvalues, without the object,
// until clear. That notice comes from the TObject destructor, when the derived parts are
// already gone: an object that may be destroyed while passes run on another thread leaves
// first, with RemoveObject (or UnwatchObject) in its own destructor, which waits until no
// pass reads it.
//
// Made as TWatch, rtl::TJoined<TWatchBody>: the loop is stopped and joined while the whole
// object exists; then the body forgets its observations and frees msgwatch. Its class
// name is "TWatch".
class TWatchBody : public rtl::TObject, public rtl::TThread, private rtl::IDestroyObserver {
  RTTI_DECLARE(TWatchBody)

  TWatchBody();
  ~TWatchBody() override;

  bool Enabled() const { return fEnabled.load(); }
  // Logs "Watches = <value>"; a change to true starts the thread the first time.
  void SetEnabled(bool value);
  int32_t interval() const { return finterval.load(); }
  // Milliseconds of pause after each turn; 0 runs the turns back to back.
  void SetInterval(int32_t value) { finterval = value; }

  // Watches the object unless its class is in `ex`.
  void AddObject(rtl::TObject* aobject);
  // Notes the names of the class's marked properties (once per class name).
  void AddClass(const rtl::TObject* aobject);
  // Stops watching the object, once no pass reads it (unless called from a pass).
  bool RemoveObject(const rtl::TObject* aobject);
  // Waits (at most a little over 3 s) for a running pass, disables when asked, then empties
  // allvalues and objects; classes stay.
  void clear(bool adisable);

  // The property "name" when it is non-empty text, else the class name numbered by the
  // objects of that class met in the current pass.
  std::string GetObjName(const rtl::TObject* aobject);
  // A property value as the text the viewer shows.
  static std::string Valstr(const rtl::TValue& v, const std::string& typeName);
  bool SetVal(rtl::TObject* aobject, const std::string& aprop, const rtl::TValue& aval);
  // Sets a property to zero or empty by its kind; false for the kinds it leaves alone.
  bool ResetVal(rtl::TObject* aobject, const std::string& aprop);

  // ---- copies of the guarded state
  bool HasObject(const rtl::TObject* aobject) const;
  int ObjectCount() const;
  // The object's own name=value lines.
  std::vector<std::string> ObjectValues(const rtl::TObject* aobject) const;
  // The watched property names noted for a class, or none when it was not seen.
  std::vector<std::string> ClassProps(const std::string& className) const;
  bool HasClass(const std::string& className) const;
  // The objectname.property=value lines.
  std::vector<std::string> AllValues() const;
  // The same as (name, value) pairs, in order.
  std::vector<std::pair<std::string, std::string>> AllValuesSnapshot() const;
  // The object attached to a line of allvalues (nullptr once the object is gone).
  const rtl::TObject* AllValuesObject(int index) const;

  rtl::TDateTime LastUpdate() const { return rtl::TDateTime(fLastUpdate.load()); }
  int32_t nilcount() const { return fnilcount.load(); }
  bool working() const { return fworking.load(); }
  void SetOnUpdate(rtl::TNotifyEvent handler);

  // Class names whose objects are not watched, compared without regard to case. Main
  // thread only.
  std::unique_ptr<rtl::TStringList> ex;
  std::atomic<bool> kill{false};
  // Set at start-up; owned.
  TMsgWatch* msgwatch = nullptr;
  // Declared for the viewer's tree; nothing reads them.
  bool EnableTV = false;
  bool CatTV = false;

 protected:
  void Execute() override;
  // Ends the pause between turns at once.
  void WakeForStop() override;

 private:
  struct TEntry {
    const rtl::TObject* object;
    std::unique_ptr<rtl::TStringList> values;
  };
  // A log line held back until the lock is released.
  struct TPending {
    bool isError;
    std::string label;
    rtl::Variant value;
  };

  void ObjectDestroyed(const rtl::TObject* obj) override;
  void pass();
  // The following expect the lock to be held.
  TEntry* find(const rtl::TObject* obj);
  const TEntry* find(const rtl::TObject* obj) const;
  void addClassLocked(const rtl::TObject* aobject);
  std::string countedName(const std::string& cls);
  void waitUntilNotReading(std::unique_lock<std::recursive_mutex>& lock, const rtl::TObject* obj);
  // Without the lock: the text of a "name" property, empty when there is none.
  std::string nameProperty(const rtl::TObject* aobject, std::vector<TPending>& log);
  void flush(const std::vector<TPending>& log);

  mutable std::recursive_mutex fLock;
  std::condition_variable_any fPassDone;  // a pass ended
  std::condition_variable_any fWake;      // ends the pause early: disabled or shutting down
  std::condition_variable_any fReadDone;  // the pass let go of fReading
  const rtl::TObject* fReading = nullptr;  // the object whose getters the pass is running
  std::thread::id fPassThread;
  std::vector<TEntry> fobjects;
  std::unordered_map<std::string, std::vector<std::string>> fclasses;
  std::unique_ptr<rtl::TStringList> fallvalues;
  std::unordered_map<std::string, int32_t> fcounts;
  std::atomic<bool> fEnabled{false};
  std::atomic<int32_t> finterval{4000};
  std::atomic<double> fLastUpdate{0.0};
  std::atomic<int32_t> fnilcount{0};
  std::atomic<bool> fworking{false};
  rtl::TNotifyEvent fonUpdate;
};

// TWatch, the made form: rtl::TJoined<TWatchBody> (watch_fwd.h).

// Registration with the process-wide watches thread; nothing happens before it exists.
void WatchObject(rtl::TObject* aobject);
bool UnwatchObject(const rtl::TObject* aobject);

}  // namespace applog

#pragma GCC visibility pop
