// Counters that threads add to in their own slots: the sum over threads that still run and
// threads that have ended, setting, and ids handed on to new counters.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "korvane/log/thread_count.h"

namespace {

void addFromThreads(applog::TThreadCountBase& c, int threads, int each) {
  std::vector<std::thread> all;
  for (int t = 0; t < threads; ++t)
    all.emplace_back([&] {
      for (int i = 0; i < each; ++i) c.Add();
    });
  for (auto& t : all) t.join();
}

TEST(ThreadCount, SumsWhatEveryThreadAddedAfterTheThreadsEnded) {
  applog::TThreadCount c;
  c.Add(5);
  addFromThreads(c, 4, 1000);
  EXPECT_EQ(c.load(), 4005);
  c.store(10);
  EXPECT_EQ(c.load(), 10);
  addFromThreads(c, 2, 3);
  c.Add(-1);
  EXPECT_EQ(c.load(), 15);
}

TEST(ThreadCount, ReadsWhileOtherThreadsStillCount) {
  applog::TThreadCount c;
  std::atomic<bool> go{false};
  std::vector<std::thread> all;
  for (int t = 0; t < 3; ++t)
    all.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 20000; ++i) c.Add();
    });
  go = true;
  int64_t last = 0;
  while (last < 60000) {  // never goes back, reaches the total
    int64_t now = c.load();
    EXPECT_GE(now, last);
    last = now;
    if (last < 60000) std::this_thread::yield();
  }
  for (auto& t : all) t.join();
  EXPECT_EQ(c.load(), 60000);
}

TEST(ThreadCount, ANewCounterStartsAtZeroOnAnIdGivenBack) {
  for (int round = 0; round < 3; ++round) {
    auto c = std::make_unique<applog::TThreadCount>();
    EXPECT_EQ(c->load(), 0);
    c->Add(7);
    addFromThreads(*c, 1, 2);
    EXPECT_EQ(c->load(), 9);
  }
}

TEST(ThreadCount, ThirtyTwoBitFormWrapsAround) {
  applog::TThreadCount32 c;
  c = INT32_MAX;
  c.Add();
  EXPECT_EQ(c.load(), INT32_MIN);
  int32_t before = c;
  c.Add(2);
  EXPECT_EQ(c - before, 2);
}

// More counters than the bank holds: the rest count in their own atomics, just as exactly.
TEST(ThreadCount, CountersBeyondTheBankStillCountExactly) {
  std::vector<std::unique_ptr<applog::TThreadCount>> many;
  for (int i = 0; i < applog::detail::kMaxCounters + 10; ++i) {
    many.push_back(std::make_unique<applog::TThreadCount>());
    many.back()->Add(i % 3);
  }
  addFromThreads(*many.back(), 2, 5);
  for (size_t i = 0; i + 1 < many.size(); ++i) ASSERT_EQ(many[i]->load(), static_cast<int64_t>(i % 3)) << i;
  EXPECT_EQ(many.back()->load(), static_cast<int64_t>((many.size() - 1) % 3) + 10);
}

}  // namespace
