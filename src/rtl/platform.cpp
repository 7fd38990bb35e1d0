/*
 * Holds the process-wide current platform object and reads values from os-release text. Platform()
 * creates the Linux implementation on first use unless SetPlatform has installed another one.
 * Replaced platforms are kept, so references handed out earlier remain valid.
 */
#include "korvane/rtl/platform.h"

#include <atomic>
#include <mutex>

namespace rtl {

namespace {

struct TPlatformSlot {
  std::mutex mutex;
  std::vector<std::unique_ptr<IPlatform>> all;  // every platform ever set; the last is current
  std::atomic<IPlatform*> current{nullptr};
};

TPlatformSlot& Slot() {
  static TPlatformSlot* slot = new TPlatformSlot;  // used until the very end of the process
  return *slot;
}

}  // namespace

IPlatform& Platform() {
  auto& s = Slot();
  if (IPlatform* p = s.current.load()) return *p;
  std::lock_guard lock(s.mutex);
  // Checked again under the lock, because another thread may have set a platform since the first
  // check.
  if (!s.current.load()) {
    s.all.push_back(MakeLinuxPlatform());
    s.current.store(s.all.back().get());
  }
  return *s.current.load();
}

void SetPlatform(std::unique_ptr<IPlatform> platform) {
  if (!platform) return;
  auto& s = Slot();
  std::lock_guard lock(s.mutex);
  s.all.push_back(std::move(platform));
  s.current.store(s.all.back().get());
}

// Returns the first match: for the key NAME, the line NAME="Debian GNU/Linux" gives Debian
// GNU/Linux. An absent key and an empty value both give an empty string.
std::string OsReleaseValue(const std::string& osRelease, const std::string& key) {
  std::size_t pos = 0;
  while (pos < osRelease.size()) {
    std::size_t end = osRelease.find('\n', pos);
    if (end == std::string::npos) end = osRelease.size();
    std::string_view line(osRelease.data() + pos, end - pos);
    pos = end + 1;
    // The '=' must follow the key directly, so VERSION does not match a VERSION_ID line.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      std::string_view v = line.substr(key.size() + 1);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      std::string out;
      for (std::size_t i = 0; i < v.size(); ++i) {
        // Drops the backslash and keeps the next character as it is, so \" becomes ". A backslash
        // at the very end is kept.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;  // shell-style escape
        out += v[i];
      }
      return out;
    }
  }
  return {};
}

}  // namespace rtl
