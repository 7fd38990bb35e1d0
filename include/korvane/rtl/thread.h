#pragma once
// TThread: a thread object in the style of this run time, on std::jthread. Created
// suspended, started at most once, asked to stop through its stop token (Terminate), which
// Execute polls or sleeps on (SleepUnlessTerminated).
//
// Ownership and stopping: Stop() calls BeforeStop (a subclass arms its last step, a flush),
// asks the thread to stop, calls WakeForStop so that a subclass can break its own waits,
// joins, and calls AfterStop (a subclass ends its helper threads and counts what was left).
// A subclass whose Execute touches its own members is made as TJoined<Subclass>: that
// wrapper stops and joins while the whole object still exists, so its hooks run on the
// whole object and no subclass writes its own stop-and-join destructor. A public class
// name may stand for the wrapper (using TName = TJoined<TNameBody>). The base destructor
// stops too, as the last resort for threads that touch nothing of their own.
//
// Threading: Start, Terminate, Stop, WaitFor and the getters may be called from any
// thread; WaitFor and Stop from the thread itself return at once. On the main thread they
// keep serving queued main-thread calls while they wait, so a thread that synchronises
// with the main thread cannot deadlock its own join.
//
// Failure: an exception that escapes Execute ends the thread and is kept (FatalError); it
// reaches no caller.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TThread {
 public:
  explicit TThread(bool createSuspended = true);
  // Stops and joins (see the ownership note: a subclass is made as TJoined<Subclass>).
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread the first time; later calls do nothing.
  void Start();
  // Asks Execute to stop and wakes SleepUnlessTerminated; Execute decides when to stop.
  void Terminate();
  // Waits until Execute has returned. Returns at once when never started, or when called
  // from the thread itself.
  void WaitFor();
  // BeforeStop, Terminate, WakeForStop, WaitFor, AfterStop: what every owner does before
  // the object goes. Later calls find the thread ended and only run the hooks again.
  void Stop();

  bool Terminated() const { return stop_.stop_requested(); }
  bool Started() const { return started_.load(); }
  bool Finished() const { return finished_.load(); }
  // The message of an exception that escaped Execute, empty if none did.
  std::string FatalError() const;

  // The system shows at most 15 bytes; longer names are cut at a character boundary.
  void SetName(std::string name);
  std::string Name() const;

 protected:
  virtual void Execute() = 0;
  // Called by Stop after the stop request, on the stopping thread: a subclass that waits
  // on something of its own (a socket, a condition) wakes it here. The base does nothing.
  virtual void WakeForStop() {}
  // Called by Stop before the stop request and after the join, on the stopping thread.
  // The base does nothing.
  virtual void BeforeStop() {}
  virtual void AfterStop() {}
  // Sleeps for the given time or until a stop is requested; returns !Terminated().
  bool SleepUnlessTerminated(std::chrono::milliseconds duration);
  // The token Execute may hand to waits of its own.
  std::stop_token StopToken() const { return stop_.get_token(); }

 private:
  void Run();

  std::stop_source stop_;
  std::jthread thread_;
  std::thread::id runningId_;  // set once in Start, under mutex_
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;  // guards the handle, name_, fatal_, the sleep and the join
  std::condition_variable_any wake_;
  std::string name_;
  std::string fatal_;
};

// A TThread subclass whose thread is stopped and joined before any of its members go.
template <class T>
class TJoined final : public T {
 public:
  using T::T;
  ~TJoined() override { this->Stop(); }
};

}  // namespace rtl

#pragma GCC visibility pop
