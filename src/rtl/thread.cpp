#include "korvane/rtl/thread.h"

#include <pthread.h>

#include <exception>

#include "korvane/rtl/main_thread.h"
#include "korvane/rtl/utf.h"

namespace rtl {

namespace {

// pthread names hold 15 bytes; do not split a UTF-8 sequence.
std::string CutName(std::string name) {
  name.resize(Utf8PrefixLength(name, 15));
  return name;
}

}  // namespace

TThread::TThread(bool createSuspended) {
  // Starting from the base constructor would run Execute before the derived object
  // exists, so a thread made "not suspended" still starts on the first Start() call.
  (void)createSuspended;
}

TThread::~TThread() { Stop(); }

void TThread::Start() {
  if (started_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  thread_ = std::jthread([this] { Run(); });
  runningId_ = thread_.get_id();
}

void TThread::Run() {
  {
    // Waits until Start() has stored the handle, so SetName and WaitFor see it.
    std::lock_guard lock(mutex_);
    if (!name_.empty()) pthread_setname_np(pthread_self(), name_.c_str());
  }
  // The thread's one boundary: whatever escapes Execute is kept for FatalError, since no
  // caller is there to receive it.
  try {
    Execute();
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    fatal_ = e.what();
  } catch (...) {
    std::lock_guard lock(mutex_);
    fatal_ = "unknown exception";
  }
  {
    std::lock_guard lock(mutex_);
    finished_.store(true);
  }
  wake_.notify_all();
}

void TThread::Terminate() {
  {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
  }
  wake_.notify_all();
}

void TThread::Stop() {
  BeforeStop();
  Terminate();
  WakeForStop();
  WaitFor();
  AfterStop();
}

void TThread::WaitFor() {
  std::jthread joinable;
  {
    std::unique_lock lock(mutex_);
    if (!started_.load() || std::this_thread::get_id() == runningId_) return;
    if (!thread_.joinable()) {
      // Another caller is joining; wait for the end all the same.
      wake_.wait(lock, [this] { return finished_.load(); });
      return;
    }
    joinable = std::move(thread_);
    if (IsMainThread()) {
      // Execute may be waiting in Synchronize for this very thread: keep draining.
      while (!wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return finished_.load(); })) {
        lock.unlock();
        ProcessMessages();
        lock.lock();
      }
    }
  }
  joinable.join();
}

std::string TThread::FatalError() const {
  std::lock_guard lock(mutex_);
  return fatal_;
}

void TThread::SetName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = CutName(std::move(name));
  if (thread_.joinable() && !finished_.load())
    pthread_setname_np(thread_.native_handle(), name_.c_str());
}

std::string TThread::Name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

bool TThread::SleepUnlessTerminated(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, duration, [this] { return stop_.stop_requested(); });
  return !stop_.stop_requested();
}

}  // namespace rtl
