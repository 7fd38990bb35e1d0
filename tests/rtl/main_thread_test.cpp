/*
 * Exercises handing calls from worker threads to the main thread, with the test's own thread in
 * that role. Workers post calls through Synchronize, SynchronizeFor or Queue, and these run only
 * when the test thread drains with ProcessMessages or WaitAndProcessMessages. The dispatch state
 * and the waker are process-wide, so the fixture resets them around each test.
 */
#include "korvane/rtl/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "korvane/rtl/thread.h"

namespace {

using namespace std::chrono_literals;

// Each test drains on the test's own thread, which it declares the main thread.
class MainThread : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::RestartMainThreadDispatch();
    rtl::SetMainThread();
  }
  void TearDown() override {
    // The wakers capture a test's locals by reference, and those are gone once its body returns,
    // so no waker may stay installed.
    rtl::SetMainThreadWaker(nullptr);
    rtl::RestartMainThreadDispatch();
  }
};

TEST_F(MainThread, SynchronizeFromWorkerRunsOnMainThreadWhileItDrains) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<int> wakes{0};
  rtl::SetMainThreadWaker([&] { ++wakes; });
  auto worker = std::async(std::launch::async, [&] {
    EXPECT_FALSE(rtl::IsMainThread());
    int value = 0;
    rtl::Synchronize([&] {
      ranOnMain = rtl::IsMainThread();
      value = 42;
    });
    return value;  // set before Synchronize returned
  });
  while (worker.wait_for(0ms) != std::future_status::ready) rtl::WaitAndProcessMessages(10ms);
  EXPECT_EQ(worker.get(), 42);
  EXPECT_TRUE(ranOnMain);
  EXPECT_GE(wakes.load(), 1);
}

// A main thread that does not come to the call within the limit: the caller goes on, and the
// call, taken back, never runs later; one that does runs it as Synchronize would.
TEST_F(MainThread, SynchronizeForGivesUpOnAMainThreadThatDoesNotAnswer) {
  std::atomic<bool> ran{false};
  bool answered = true;
  // The join blocks the main thread, so nothing can drain during the 50 ms; it also makes the
  // plain bool readable afterwards without a race.
  std::thread([&] { answered = rtl::SynchronizeFor([&] { ran = true; }, 50ms); }).join();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(rtl::ProcessMessages());  // nothing left queued
  EXPECT_FALSE(ran);

  auto worker = std::async(std::launch::async, [&] { return rtl::SynchronizeFor([&] { ran = true; }, 60s); });
  while (worker.wait_for(0ms) != std::future_status::ready) rtl::WaitAndProcessMessages(10ms);
  EXPECT_TRUE(worker.get());
  EXPECT_TRUE(ran);
}

TEST_F(MainThread, OnMainThreadRunsAtOnceAndQueueWaitsForDrain) {
  int order = 0;
  rtl::Synchronize([&] { order = 1; });
  EXPECT_EQ(order, 1);
  EXPECT_FALSE(rtl::ProcessMessages());

  std::thread([&] { rtl::Queue([&] { order = 2; }); }).join();
  EXPECT_EQ(order, 1);
  // Deferred even though the main thread itself asks; run at once, the throw would leave the test
  // body here.
  rtl::ForceQueue([] { throw std::runtime_error("reported, not fatal"); });
  EXPECT_TRUE(rtl::ProcessMessages());
  EXPECT_EQ(order, 2);
  bool drainedElsewhere = true;
  std::thread([&] { drainedElsewhere = rtl::ProcessMessages(); }).join();
  EXPECT_FALSE(drainedElsewhere);
}

TEST_F(MainThread, ExceptionReachesTheSynchronizingCaller) {
  // The exception travels twice: from the main thread into the worker's Synchronize, then through
  // the future to get().
  auto worker = std::async(std::launch::async, [] {
    rtl::Synchronize([] { throw std::runtime_error("from main"); });
  });
  while (worker.wait_for(0ms) != std::future_status::ready) rtl::WaitAndProcessMessages(10ms);
  EXPECT_THROW(worker.get(), std::runtime_error);
}

TEST_F(MainThread, ShutdownReleasesAWaitingCallerAndRefusesNewWork) {
  std::atomic<bool> ran{false};
  std::atomic<int> queued{0};
  // The waker's count shows that the call has been queued. This thread never drains it, so only
  // the shutdown can end the worker's wait.
  rtl::SetMainThreadWaker([&] { ++queued; });
  auto worker = std::async(std::launch::async, [&] { rtl::Synchronize([&] { ran = true; }); });
  while (queued.load() == 0) std::this_thread::sleep_for(1ms);  // the call is waiting
  rtl::ShutdownMainThreadDispatch();
  ASSERT_EQ(worker.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(ran);

  auto late = std::async(std::launch::async, [&] { rtl::Synchronize([&] { ran = true; }); });
  ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(rtl::ProcessMessages());
  EXPECT_FALSE(ran);
}

}  // namespace
