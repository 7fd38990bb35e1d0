/*
 * Exercises the life of a thread object: created idle, started once, asked to terminate, then
 * joined. Small subclasses record what Execute saw, through atomics or through fields read after
 * WaitFor. The last test covers a worker that needs the main thread while the main thread is
 * waiting for it.
 */
#include "korvane/rtl/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <stdexcept>

#include "korvane/rtl/main_thread.h"

namespace {

class TCounter : public rtl::TThread {
 public:
  // Execute uses the fields of this class, so the thread has to be joined here, before they are
  // destroyed. A join in the base destructor would come too late.
  ~TCounter() override {
    Terminate();
    WaitFor();
  }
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

class TSynchronizer : public rtl::TThread {
 public:
  std::atomic<bool> ran{false};

 protected:
  void Execute() override {
    rtl::Synchronize([this] { ran = rtl::IsMainThread(); });
  }
};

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
