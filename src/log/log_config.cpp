// The configuration file's places, its checks, the thread that re-reads it on change, and
// the calls that list and set the class loggers' switches and levels.
#include "korvane/log/log_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/files.h"
#include "korvane/serial/text_files.h"

namespace applog {

// ---- places ------------------------------------------------------------------------------

namespace {

// An unset variable and an empty one come out the same, and ConfigFileCandidates treats both as
// not given.
std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The order of the list is the order of preference. An empty result means that none exists, which
// both callers test for.
std::string firstExisting(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates)
    if (rtl::FileExists(c)) return c;
  return {};
}

std::string folderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

// Has a side effect: a missing folder is created, parents included, before the write permission is
// tested.
bool writableFolder(const std::string& folder) {
  return (rtl::DirectoryExists(folder) || rtl::ForceDirectories(folder)) && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

TConfigPlaces TConfigPlaces::FromEnvironment() {
  return {envOrEmpty("KORVANE_CONFIG_DIR"), rtl::ExeFolder(), envOrEmpty("XDG_CONFIG_HOME"), envOrEmpty("HOME")};
}

std::vector<std::string> ConfigFileCandidates(const TConfigPlaces& places) {
  // A given configuration folder stands alone: neither the executable's folder nor the per-user
  // place is tried after it.
  if (!places.ConfigDir.empty()) return {places.ConfigDir + "/vrid/vrid.json"};
  std::vector<std::string> r{places.ExeFolder + "/vrid/vrid.json"};
  // A relative XDG_CONFIG_HOME is not a valid one and is passed over.
  if (!places.XdgConfigHome.empty() && places.XdgConfigHome.front() == '/')
    r.push_back(places.XdgConfigHome + "/korvane/vrid.json");
  else if (!places.Home.empty())
    r.push_back(places.Home + "/.config/korvane/vrid.json");
  return r;
}

std::string FindConfigFile(const TConfigPlaces& places) {
  std::vector<std::string> candidates = ConfigFileCandidates(places);
  if (std::string found = firstExisting(candidates); !found.empty()) return found;
  // None yet: beside the executable when that folder can be made and written (as before),
  // else the per-user place, which an ordinary user can create.
  if (candidates.size() == 1 || writableFolder(folderOf(candidates.front()))) {
    // With a single candidate there is nothing to fall back to, so its path is returned whether or
    // not the folder could be made.
    if (candidates.size() == 1) rtl::ForceDirectories(folderOf(candidates.front()));
    return candidates.front();
  }
  return candidates.back();
}

// ---- checks ------------------------------------------------------------------------------

namespace {

// Lines count from 1. For "a\nb" and offset 2 one line break lies before the offset, giving 2. The
// offset is cut to the text's length so that the iterator never passes the end.
int lineAt(const std::string& text, size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The line of the n-th (from 0) occurrence of `token`; 0 when there are fewer.
int lineOfNth(const std::string& text, const std::string& token, size_t n) {
  size_t at = 0;
  for (size_t i = 0;; ++i) {
    at = text.find(token, at);
    if (at == std::string::npos) return 0;
    if (i == n) return lineAt(text, at);
    // Steps past the occurrence just found; otherwise the next find would return the same place
    // again.
    at += token.size();
  }
}

// Returns false in every case, so a check can record its fault and fail in one return statement.
bool fault(TConfigFault& f, int line, std::string reason) {
  f.Line = line;
  f.Reason = std::move(reason);
  return false;
}

// The parser's message without its code and position (the line is given apart).
std::string parseReason(const std::string& what) {
  size_t column = what.find("column ");
  size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

bool checkEntry(const std::string& text, const nlohmann::json& e, size_t index, std::set<std::string>& seen,
                TConfigFault& f) {
  const std::string ownerToken = "\"OwnerClass\"";
  // The parsed value carries no position, so the line is found by counting keys in the raw text:
  // index 1, the second entry, takes the second "OwnerClass".
  int line = lineOfNth(text, ownerToken, index);
  if (!e.is_object()) return fault(f, line, "entry " + std::to_string(index + 1) + " of \"classes\" is not an object");
  auto owner = e.find("OwnerClass");
  if (owner == e.end() || !owner->is_string())
    return fault(f, line, "entry " + std::to_string(index + 1) + " of \"classes\" has no text \"OwnerClass\"");
  const std::string name = owner->get<std::string>();
  // insert reports false in `second` when the name is already in the set, which spans all entries
  // of one check.
  if (!seen.insert(name).second) return fault(f, line, "class " + name + " is named twice");
  if (auto en = e.find("enable"); en != e.end() && !en->is_boolean())
    return fault(f, line, "\"enable\" of class " + name + " is not true or false");
  if (auto lv = e.find("level"); lv != e.end()) {
    int32_t wire = 0;
    if (!lv->is_string() || !WireLevelOfName(lv->get<std::string>(), wire))
      return fault(f, line, "\"level\" of class " + name + " is not one of debug, info, warn, error");
  }
  return true;
}

}  // namespace

bool CheckConfigText(const std::string& text, TConfigFault& f) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts bytes from 1 and lineAt from 0, hence the subtraction; the test for 0
    // keeps the unsigned value from wrapping round.
    return fault(f, lineAt(text, e.byte > 0 ? e.byte - 1 : 0), parseReason(e.what()));
  } catch (const nlohmann::json::exception& e) {  // a number out of range, say
    return fault(f, 0, parseReason(e.what()));
  }
  if (!j.is_object()) return fault(f, 1, "the file is not one JSON object");
  auto classes = j.find("classes");
  // A file without "classes", or with null there, is valid and has no entries to check.
  if (classes == j.end() || classes->is_null()) return true;
  if (!classes->is_array()) return fault(f, lineOfNth(text, "\"classes\"", 0), "\"classes\" is not an array");
  std::set<std::string> seen;
  for (size_t i = 0; i < classes->size(); ++i)
    if (!checkEntry(text, (*classes)[i], i, seen, f)) return false;
  return true;
}

// ---- reload ------------------------------------------------------------------------------

namespace {

// The most a configuration file may hold; a larger one is reported and not read.
constexpr off_t kMaxConfigBytes = 1 << 20;

// What tells one state of the file from another. The path shows a switch to another candidate, and
// the inode shows a file replaced by renaming, even with equal size and time.
struct TStamp {
  std::string Path;
  bool Exists = false;
  ino_t Inode = 0;
  off_t Size = 0;
  int64_t MTimeNs = 0;
  bool operator==(const TStamp&) const = default;
};

TStamp stampOf(const std::string& path) {
  TStamp s;
  s.Path = path;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
  s.Exists = true;
  s.Inode = st.st_ino;
  s.Size = st.st_size;
  // Whole seconds and the rest in one number: 2 s and 5 ns give 2000000005, so two writes within
  // one second can still differ.
  s.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

void reportFault(const std::string& file, const TConfigFault& f) {
  std::string where = file + (f.Line > 0 ? ", line " + std::to_string(f.Line) : "");
  // Standard error comes first because the logger call below may throw, and the fault must be told
  // even then.
  std::fprintf(stderr, "korvane: configuration file %s: %s; the last good settings stay\n", where.c_str(),
               f.Reason.c_str());
  try {
    vridCFG("tLogCFG").warn("Configuration file not read", rtl::Variant(where + ": " + f.Reason), xWarn);
  } catch (const std::exception&) {
    // the line on standard error stands
  }
}

// True for an empty text as well. The unsigned char parameter is needed because isspace is
// undefined for negative values.
bool onlyWhiteSpace(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Why the text cannot be taken, or false when it can.
bool faultOf(const std::string& text, tLogCFG& into, TConfigFault& f) {
  // The sense turns round here: CheckConfigText returns true for a good text, this function
  // returns true for a bad one. LoadText may still throw on a text that passed the checks, and
  // that counts as a fault too, without a line.
  if (!CheckConfigText(text, f)) return true;
  try {
    into.LoadText(text);
  } catch (const std::exception& e) {
    f = {0, e.what()};
    return true;
  }
  return false;
}

// The watching thread and the stamp last seen. Whoever holds `checking` owns `last`.
class TConfigWatch {
 public:
  ~TConfigWatch() { Stop(); }

  bool Check() {
    // exchange returns the old value, so true means another thread is inside and this call gives
    // up without waiting. Acquire here pairs with the release below, which makes the previous
    // holder's writes to last_ visible.
    if (checking_.exchange(true, std::memory_order_acquire)) return false;  // one check at a time
    bool taken = false;
    try {
      // An exception must not leave here, or the flag would stay set and every later check would
      // be turned away.
      taken = checkOnce();
    } catch (const std::exception&) {
    }
    checking_.store(false, std::memory_order_release);
    return taken;
  }

  // Marks the file's present state as seen without reading it. If a check is running the call does
  // nothing, as that check sets last_ itself.
  void Remember(const std::string& path) {
    if (checking_.exchange(true, std::memory_order_acquire)) return;
    last_ = stampOf(path);
    checking_.store(false, std::memory_order_release);
  }

  void SetInterval(std::chrono::milliseconds interval) {
    // Zero or a negative interval switches the watching off; a later positive one starts it again.
    if (interval.count() <= 0) return Stop();
    {
      std::lock_guard lock(mutex_);
      interval_ = interval;
    }
    wake_.notify_all();
    Start();
  }

  void Start() {
    std::lock_guard lock(threadMutex_);
    // A joinable thread is already watching, so repeated calls start no second one. Stop joins it,
    // after which Start can make a new one.
    if (thread_.joinable()) return;
    {
      std::lock_guard lock2(mutex_);
      // Must be cleared before the thread is made, or run would see the old stop request and end
      // at once.
      stop_ = false;
    }
    thread_ = std::thread([this] { run(); });
  }

  void Stop() {
    std::lock_guard lock(threadMutex_);
    {
      std::lock_guard lock2(mutex_);
      // mutex_ is held only for this assignment and released before the join, because run needs it
      // to wake and see the flag. Where both mutexes are taken, threadMutex_ comes first.
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      // The wait comes before the check, so the first check follows one full interval after the
      // start. The predicate ignores spurious wake-ups and lets Stop end the wait early.
      wake_.wait_for(lock, interval_, [this] { return stop_; });
      if (stop_) break;
      lock.unlock();  // the check reads the file: no lock held across it
      Check();
      lock.lock();
    }
  }

  bool checkOnce() {
    tLogCFG* cfg = oLog();
    std::string path = firstExisting(ConfigFileCandidates(TConfigPlaces::FromEnvironment()));
    if (path.empty()) {
      // The stamp of an empty path differs from that of any real file, so a file that comes back
      // is read again even if it is unchanged.
      last_ = stampOf({});  // removed: the settings in force stay
      return false;
    }
    // Taken before the file is read: a write that lands during the reading gives a different stamp
    // next time and so another read.
    TStamp now = stampOf(path);
    if (now == last_) return false;
    // Stored before the content is judged, so a faulty file is reported once per change and not
    // again at each interval.
    last_ = now;
    if (now.Size > kMaxConfigBytes) {
      reportFault(path, {0, "larger than " + std::to_string(kMaxConfigBytes) + " bytes"});
      return false;
    }
    std::string text;
    if (serial::StringFromFile(text, path) != 0 || onlyWhiteSpace(text)) return false;  // being written
    // The text is loaded into a separate object, and the settings in force are touched only by
    // Apply, once the whole text has passed.
    tLogCFG read{tLogCFG::TDetached{}};
    TConfigFault f;
    if (faultOf(text, read, f)) {
      reportFault(path, f);
      return false;
    }
    read.fn = path;  // the place the settings now come from
    read.folder = folderOf(path);
    cfg->Apply(read);
    return true;
  }

  std::atomic<bool> checking_{false};
  TStamp last_;
  std::mutex threadMutex_;  // Start and Stop
  std::mutex mutex_;        // stop_ and interval_
  std::condition_variable wake_;
  bool stop_ = false;
  std::chrono::milliseconds interval_{1000};
  std::thread thread_;
};

// Made on first need and stopped before the process's other objects go (atexit).
TConfigWatch& configWatch() {
  // The object is never deleted, so calls that come late in the process's end still find it. The
  // exit handler reaches it through configWatch() because atexit takes a plain function without
  // captures.
  static TConfigWatch* watch = [] {
    auto* w = new TConfigWatch;
    std::atexit([] { configWatch().Stop(); });
    return w;
  }();
  return *watch;
}

}  // namespace

bool CheckConfigNow() { return configWatch().Check(); }

void SetConfigCheckInterval(std::chrono::milliseconds interval) { configWatch().SetInterval(interval); }

void NoteConfigLoaded(tLogCFG& cfg) {
  const std::string path = cfg.fn;
  // Settings that did not load although the file exists point to a fault, so the file is read once
  // more here to find the reason and report it. A blank file is passed over.
  if (!cfg.loaded() && rtl::FileExists(path)) {
    std::string text;
    TConfigFault f{0, "the file cannot be read"};
    bool broken = serial::StringFromFile(text, path) != 0;
    if (!broken && !onlyWhiteSpace(text)) {
      tLogCFG read{tLogCFG::TDetached{}};
      broken = faultOf(text, read, f);
    }
    if (broken) reportFault(path, f);
  }
  // The stamp is noted before the thread starts, so that its first check does not take the file
  // just loaded for a changed one.
  configWatch().Remember(path);
  configWatch().Start();
}

// ---- listing and setting -----------------------------------------------------------------

std::vector<TClassSetting> ClassSettings() {
  std::vector<TClassSetting> r;
  for (tLogTest* l : RegisteredLoggers()) {
    tLogClassCFG* e = l->MyCFG();
    // A logger without a configuration entry of its own is listed with level 0.
    r.push_back({l->OwnerClass(), l->Enabled(), e ? e->wireLevel() : 0});
  }
  return r;
}

bool SetClassSetting(const std::string& name, bool on, int32_t wireLevel, bool writeBack) {
  tLogTest& logger = vridCFG(name);
  // The level is kept in the configuration entry, so for a logger without one only the switch is
  // set.
  if (tLogClassCFG* e = logger.MyCFG()) e->SetSwitchAndLevel(on, wireLevel);
  else logger.SetEnabled(on);
  // The change is already made at this point; false means only that a requested save failed.
  return !writeBack || oLog()->Save();
}

void SetPrivateInfo(bool on) { oLog()->SetPrivateInfo(on); }
bool PrivateInfo() { return oLog()->PrivateInfo(); }

}  // namespace applog
