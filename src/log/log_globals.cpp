/*
 * Creates the process-wide logger, watch object and device information on demand and hands them
 * out through atomic pointers. Once a pointer is set, readers take it without a lock; creation
 * runs under one mutex and checks again there. vrid and logInfo create what is absent, while flog
 * and wm return null until createvrid has stored their objects.
 */
#include "korvane/log/log_globals.h"

#include <mutex>

#include "korvane/log/log_info.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/log/watch.h"

namespace applog {

constinit TThreadCount32 VridGlobalMsgCount;

namespace {

// Made once and never released: other process-wide objects and threads may log until
// the very end.
std::atomic<tLogTest*> gVrid{nullptr};
std::atomic<tLogInfo*> gLogInfo{nullptr};
std::atomic<TWatch*> gWatch{nullptr};
// Recursive, so that a constructor running under the lock can enter a creating function again on
// the same thread without deadlock.
std::recursive_mutex gCreating;

}  // namespace

tLogTest& vrid() {
  if (tLogTest* v = gVrid.load(std::memory_order_acquire)) return *v;
  createvrid();
  return *gVrid.load(std::memory_order_acquire);
}

tLogTest* flog() { return gVrid.load(std::memory_order_acquire); }

tLogInfo* logInfo() {
  if (tLogInfo* i = gLogInfo.load(std::memory_order_acquire)) return i;
  std::lock_guard lock(gCreating);
  if (!gLogInfo.load()) gLogInfo.store(new tLogInfo, std::memory_order_release);
  return gLogInfo.load();
}

TWatch* wm() { return gWatch.load(std::memory_order_acquire); }

void createvrid() {
  std::lock_guard lock(gCreating);
  createLogList();
  if (!gWatch.load()) {
    // Its constructor logs "Watches created" while wm is still unset.
    auto* w = new TWatch;
    gWatch.store(w, std::memory_order_release);
    auto* stats = new TMsgWatch;
    w->msgwatch = stats;
    w->AddObject(stats);
  }
  // Made last, so wm already answers while the logger's constructor runs.
  if (!gVrid.load()) gVrid.store(new tLogTest(true), std::memory_order_release);
}

void StartLoggerLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    VridGlobalMsgCount = 0;
    InstallLogger();
    logInfo();
    createLogList();
    createvrid();
  });
}

}  // namespace applog
