#include "korvane/rtl/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "korvane/rtl/platform.h"

namespace rtl {

namespace {

// Shared by the waiting caller and the task. The flags and the error are written under the
// dispatcher's mutex, which the caller's wait also uses.
struct TSyncState {
  bool started = false;
  bool done = false;
  bool cancelled = false;
  std::exception_ptr error;
};

struct TTask {
  std::function<void()> fn;
  std::shared_ptr<TSyncState> sync;  // null for queued (fire-and-forget) calls
};

struct TDispatcher {
  // Guards the other fields here as well as the contents of each TSyncState.
  std::mutex mutex;
  std::condition_variable workArrived;
  std::condition_variable taskEnded;
  std::deque<TTask> queue;
  std::function<void()> waker;
  bool shutdown = false;
  bool mainSet = false;
  std::thread::id mainId;
};

TDispatcher& D() {
  static TDispatcher* d = new TDispatcher;  // outlives every thread still handing over work
  return *d;
}

void Report(const char* what) { Platform().DebugOutput(std::string("main thread call failed: ") + what); }

// Returns false when the dispatcher is shut down.
bool Enqueue(TTask task) {
  auto& d = D();
  std::function<void()> waker;
  {
    std::lock_guard lock(d.mutex);
    if (d.shutdown) return false;
    d.queue.push_back(std::move(task));
    // Copied so that it can be called after the lock is released. A waker that calls back into
    // this dispatcher, even just IsMainThread, would otherwise deadlock.
    waker = d.waker;
  }
  d.workArrived.notify_all();
  if (waker) waker();
  return true;
}

}  // namespace

bool IsMainThread() {
  auto& d = D();
  {
    std::lock_guard lock(d.mutex);
    if (d.mainSet) return d.mainId == std::this_thread::get_id();
  }
  // Until SetMainThread is called, the process's first thread counts as the main one: on Linux its
  // thread id equals the process id.
  return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

void SetMainThread() {
  auto& d = D();
  std::lock_guard lock(d.mutex);
  d.mainSet = true;
  d.mainId = std::this_thread::get_id();
}

void SetMainThreadWaker(std::function<void()> waker) {
  auto& d = D();
  std::lock_guard lock(d.mutex);
  d.waker = std::move(waker);
}

void Synchronize(std::function<void()> fn) {
  if (!fn) return;
  // Queueing here would deadlock, since the main thread would be waiting for itself to run the
  // task.
  if (IsMainThread()) {
    fn();
    return;
  }
  auto sync = std::make_shared<TSyncState>();
  // After a shutdown the call returns without running fn and without an exception.
  if (!Enqueue(TTask{std::move(fn), sync})) return;
  auto& d = D();
  std::unique_lock lock(d.mutex);
  d.taskEnded.wait(lock, [&] { return sync->done || sync->cancelled; });
  // An exception thrown by fn on the main thread surfaces here, in the thread that asked for the
  // call.
  if (sync->error) std::rethrow_exception(sync->error);
}

bool SynchronizeFor(std::function<void()> fn, std::chrono::milliseconds limit) {
  if (!fn) return true;
  if (IsMainThread()) {
    fn();
    return true;
  }
  auto sync = std::make_shared<TSyncState>();
  if (!Enqueue(TTask{std::move(fn), sync})) return false;
  auto& d = D();
  std::unique_lock lock(d.mutex);
  const auto ended = [&] { return sync->done || sync->cancelled; };
  if (!d.taskEnded.wait_for(lock, limit, [&] { return ended() || sync->started; })) {
    // Not begun: taken back from the queue, so it never runs after the caller gave up.
    for (auto it = d.queue.begin(); it != d.queue.end(); ++it) {
      if (it->sync == sync) {
        d.queue.erase(it);
        break;
      }
    }
    return false;
  }
  d.taskEnded.wait(lock, ended);
  if (sync->error) std::rethrow_exception(sync->error);
  return sync->done;
}

void Queue(std::function<void()> fn) {
  if (!fn) return;
  if (IsMainThread()) {
    fn();
    return;
  }
  Enqueue(TTask{std::move(fn), nullptr});
}

// Unlike Queue, it defers fn even on the main thread, so fn runs in a later pass and not inside
// the current call.
void ForceQueue(std::function<void()> fn) {
  if (fn) Enqueue(TTask{std::move(fn), nullptr});
}

bool ProcessMessages() {
  if (!IsMainThread()) return false;
  auto& d = D();
  std::deque<TTask> batch;
  {
    std::lock_guard lock(d.mutex);
    batch.swap(d.queue);
    for (auto& t : batch)
      if (t.sync) t.sync->started = true;
  }
  for (auto& t : batch) {
    std::exception_ptr error;
    try {
      t.fn();
    } catch (const std::exception& e) {
      if (t.sync) error = std::current_exception();
      else Report(e.what());
    } catch (...) {  // a queued call may throw anything; the queue must keep running
      if (t.sync) error = std::current_exception();
      else Report("unknown exception");
    }
    // The caller's captures must not outlive its wait: release them before waking it.
    t.fn = nullptr;
    if (t.sync) {
      {
        std::lock_guard lock(d.mutex);
        t.sync->done = true;
        t.sync->error = error;
      }
      d.taskEnded.notify_all();
    }
  }
  return !batch.empty();
}

bool WaitAndProcessMessages(std::chrono::milliseconds timeout) {
  if (!IsMainThread()) return false;
  auto& d = D();
  {
    std::unique_lock lock(d.mutex);
    // The condition is tested before sleeping, so work that is already queued is handled without
    // delay. A shutdown ends the wait early.
    d.workArrived.wait_for(lock, timeout, [&] { return !d.queue.empty() || d.shutdown; });
  }
  return ProcessMessages();
}

void ShutdownMainThreadDispatch() {
  auto& d = D();
  // Declared outside the locked block, so the dropped functions and their captures are destroyed
  // after the mutex is released.
  std::deque<TTask> dropped;
  {
    std::lock_guard lock(d.mutex);
    d.shutdown = true;
    dropped.swap(d.queue);
    // Callers still waiting in Synchronize return normally although their function never ran. A
    // batch that ProcessMessages has already taken is not affected.
    for (auto& t : dropped)
      if (t.sync) t.sync->cancelled = true;
  }
  d.taskEnded.notify_all();
  d.workArrived.notify_all();
}

void RestartMainThreadDispatch() {
  auto& d = D();
  std::lock_guard lock(d.mutex);
  d.shutdown = false;
}

}  // namespace rtl
