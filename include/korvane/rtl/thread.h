#pragma once
// A thread object in the style of this run time: created suspended, started at most once,
// asked to stop through a terminate flag that its Execute polls.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TThread {
 public:
  explicit TThread(bool createSuspended = true);
  // Terminates and joins. A derived class whose Execute touches its own members must call
  // Terminate() and WaitFor() in its own destructor: by the time this one runs, the
  // derived part is gone.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the thread the first time; later calls do nothing.
  void Start();
  // Sets the terminate flag and wakes SleepUnlessTerminated; Execute decides when to stop.
  void Terminate();
  // Waits until Execute has returned. Returns at once when never started, or when called
  // from the thread itself. On the main thread it keeps running queued main-thread calls
  // meanwhile, so a thread that synchronizes while being waited for cannot deadlock.
  void WaitFor();

  bool Terminated() const { return terminated_.load(); }
  bool Started() const { return started_.load(); }
  bool Finished() const { return finished_.load(); }
  // The message of an exception that escaped Execute, empty if none did.
  std::string FatalError() const;

  // The system shows at most 15 bytes; longer names are cut at a character boundary.
  void SetName(std::string name);
  std::string Name() const;

 protected:
  virtual void Execute() = 0;
  // Sleeps for the given time or until Terminate is called; returns !Terminated().
  bool SleepUnlessTerminated(std::chrono::milliseconds duration);

 private:
  void Run();

  std::thread thread_;
  std::thread::id runningId_;  // set once in Start, under mutex_
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;  // guards the handle, name_, fatal_, the sleep and the join
  std::condition_variable wake_;
  std::string name_;
  std::string fatal_;
};

}  // namespace rtl

#pragma GCC visibility pop
