#include "korvane/rtl/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "korvane/rtl/main_thread.h"

namespace {

// Its Execute touches its own members: made as TJoined<TCounterBody>, which stops and
// joins while they still exist.
class TCounterBody : public rtl::TThread {
 public:
  std::atomic<int> runs{0};
  std::atomic<int> turns{0};
  std::string seenName;

 protected:
  void Execute() override {
    ++runs;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // A plain string is enough because the test reads it after WaitFor, when the thread has
    // finished writing.
    seenName = name;
    while (SleepUnlessTerminated(std::chrono::milliseconds(1))) ++turns;
  }
};
using TCounter = rtl::TJoined<TCounterBody>;

// Waits on a condition of its own, which only its WakeForStop breaks.
class TWaiterBody : public rtl::TThread {
 public:
  std::atomic<bool> woken{false};

 protected:
  void Execute() override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return woken.load(); });
  }
  void WakeForStop() override {
    std::lock_guard lock(m_);
    woken = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

TEST(Thread, StopWakesTheSubclassesOwnWaitAndJoins) {
  auto t = std::make_unique<rtl::TJoined<TWaiterBody>>();
  t->Start();
  t->Stop();
  EXPECT_TRUE(t->Finished());
  EXPECT_TRUE(t->woken);
  auto running = std::make_unique<rtl::TJoined<TWaiterBody>>();
  running->Start();
  running.reset();  // the wrapper's Stop runs while the condition still exists
}

TEST(Thread, SuspendedUntilStartAndStartsOnce) {
  TCounter t;
  t.SetName("TZMQProtocol-with-a-long-tail");
  EXPECT_EQ(t.Name(), "TZMQProtocol-wi");
  EXPECT_FALSE(t.Started());
  t.WaitFor();  // never started: returns at once
  t.Start();
  t.Start();
  while (t.turns.load() < 3) std::this_thread::yield();
  EXPECT_TRUE(t.Started());
  EXPECT_FALSE(t.Finished());
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.Terminated());
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(t.runs.load(), 1);
  EXPECT_EQ(t.seenName, "TZMQProtocol-wi");
  t.Start();  // a finished thread is not started again
  EXPECT_EQ(t.runs.load(), 1);
}

TEST(Thread, NameCutDoesNotSplitACharacter) {
  TCounter t;
  // The limit is 15 bytes. Fourteen letters leave room for one byte, but the next character needs
  // two, so the cut falls back to 14.
  t.SetName("abcdefghijklmn\xC3\xA9xyz");  // the 2-byte character would straddle byte 15
  EXPECT_EQ(t.Name(), "abcdefghijklmn");
}

class TThrower : public rtl::TThread {
 protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

TEST(Thread, EscapingExceptionIsKeptAndDestructorJoins) {
  auto t = std::make_unique<TThrower>();
  t->Start();
  t->WaitFor();
  EXPECT_TRUE(t->Finished());
  // The exception does not leave the thread. Its what() text is kept and can be read after the
  // join.
  EXPECT_EQ(t->FatalError(), "boom");
  t.reset();
  auto running = std::make_unique<TCounter>();
  running->Start();
  running.reset();  // terminates and joins without hanging
}

class TSynchronizerBody : public rtl::TThread {
 public:
  std::atomic<bool> ran{false};

 protected:
  void Execute() override {
    rtl::Synchronize([this] { ran = rtl::IsMainThread(); });
  }
};
using TSynchronizer = rtl::TJoined<TSynchronizerBody>;

TEST(Thread, WaitForOnMainThreadServesSynchronize) {
  rtl::RestartMainThreadDispatch();
  // Makes the test's own thread the main one, so WaitFor below runs the queued lambda here and
  // IsMainThread is true inside it.
  rtl::SetMainThread();
  TSynchronizer t;
  t.Start();
  t.WaitFor();  // would deadlock if it did not drain
  EXPECT_TRUE(t.ran);
}

}  // namespace
