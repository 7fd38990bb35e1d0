#include "korvane/rtl/bounded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using TTextQueue = rtl::TBoundedQueue<std::string>;

TTextQueue Make(size_t count, size_t bytes) {
  return TTextQueue(count, bytes, [](const std::string& s) { return s.size(); });
}

TEST(BoundedQueue, RefusesWhatPassesEitherBoundAndCountsIt) {
  struct Case {
    const char* name;
    size_t maxCount, maxBytes;
    std::vector<std::string> pushes;
    size_t queued;
    uint64_t dropped, droppedBytes;
  };
  const std::vector<Case> cases = {
      {"within both", 3, 10, {"ab", "cd"}, 2, 0, 0},
      {"count bound", 2, 100, {"a", "b", "c"}, 2, 1, 1},
      {"byte bound", 10, 5, {"abc", "def", "g"}, 2, 1, 3},
      {"exactly full", 2, 4, {"ab", "cd"}, 2, 0, 0},
      {"one too big alone", 5, 3, {"abcd", "ab"}, 1, 1, 4},
      {"empty elements count", 2, 0, {"", "", ""}, 2, 1, 0},
  };
  for (const Case& c : cases) {
    TTextQueue q = Make(c.maxCount, c.maxBytes);
    for (const std::string& s : c.pushes) q.Push(s);
    EXPECT_EQ(q.Count(), c.queued) << c.name;
    EXPECT_EQ(q.Dropped(), c.dropped) << c.name;
    EXPECT_EQ(q.DroppedBytes(), c.droppedBytes) << c.name;
    EXPECT_LE(q.Bytes(), c.maxBytes) << c.name;
  }
}

TEST(BoundedQueue, PopsOldestFirstAndFreesRoom) {
  TTextQueue q = Make(2, 100);
  EXPECT_EQ(q.Push("one"), rtl::TPushResult::Queued);
  EXPECT_EQ(q.Push("two"), rtl::TPushResult::Queued);
  EXPECT_EQ(q.Push("three"), rtl::TPushResult::DroppedFull);
  EXPECT_EQ(q.TryPop(), "one");
  EXPECT_EQ(q.Push("four"), rtl::TPushResult::Queued);
  EXPECT_EQ(q.Pop(std::chrono::milliseconds(0)), "two");
  EXPECT_EQ(q.Pop(std::chrono::milliseconds(0)), "four");
  EXPECT_EQ(q.Bytes(), 0u);
}

TEST(BoundedQueue, PopTimesOutOnAnEmptyQueue) {
  TTextQueue q = Make(1, 10);
  EXPECT_FALSE(q.Pop(std::chrono::milliseconds(20)).has_value());
  EXPECT_FALSE(q.TryPop().has_value());
}

TEST(BoundedQueue, CloseHandsBackTheRestAndRefusesLaterPushes) {
  TTextQueue q = Make(10, 100);
  q.Push("a");
  q.Push("b");
  const std::deque<std::string> left = q.Close();
  EXPECT_EQ(left, (std::deque<std::string>{"a", "b"}));
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Push("c"), rtl::TPushResult::DroppedClosed);
  EXPECT_EQ(q.Dropped(), 1u);
  EXPECT_TRUE(q.Close().empty());
}

TEST(BoundedQueue, TakeBatchWaitsForTheBatchThenTakesEverything) {
  using namespace std::chrono;
  TTextQueue q = Make(10, 100);
  std::vector<std::string> out;
  EXPECT_TRUE(q.TakeBatch(out, 3, hours(1), microseconds(0)));  // nothing there: no wait
  EXPECT_TRUE(out.empty());
  // An hour of gathering: only the third element ends the wait.
  std::thread producer([&] {
    for (const char* s : {"a", "b", "c"}) q.Push(s);
  });
  EXPECT_TRUE(q.TakeBatch(out, 3, hours(1), hours(1)));
  producer.join();
  EXPECT_EQ(out.size(), 3u);
  q.Push("d");
  EXPECT_TRUE(q.TakeBatch(out, 2, milliseconds(20), hours(1)));  // short of the batch: what there is
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Bytes(), 0u);
  EXPECT_EQ(q.Accepted(), 4u);
  q.Push("e");
  EXPECT_EQ(q.Close(), (std::deque<std::string>{"e"}));
  EXPECT_FALSE(q.TakeBatch(out, 1, hours(1), hours(1)));  // closed: the rest went to Close
  EXPECT_EQ(q.Accepted(), 5u);
}

TEST(BoundedQueue, CloseWakesEveryWaitingConsumer) {
  TTextQueue q = Make(10, 100);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      // An hour: only Close ends this wait (a Pop that starts after it returns at once).
      if (!q.Pop(std::chrono::hours(1))) ++woken;
    });
  q.Close();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken.load(), 3);
}

// Many producers, several consumers: every element pushed is popped, dropped or handed
// back by Close, exactly once.
TEST(BoundedQueue, ManyProducersAndConsumersLoseNothingUncounted) {
  constexpr int kProducers = 4, kEach = 5000, kConsumers = 3;
  rtl::TBoundedQueue<int> q(64, 64 * sizeof(int), [](const int&) { return sizeof(int); });
  std::atomic<long long> popped{0}, poppedSum{0};
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c)
    consumers.emplace_back([&] {
      while (true) {
        std::optional<int> v = q.Pop(std::chrono::milliseconds(50));
        if (v) {
          ++popped;
          poppedSum += *v;
        } else if (q.Closed()) {
          return;
        }
      }
    });
  std::atomic<long long> queuedSum{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        const int v = p * kEach + i;
        if (q.Push(v) == rtl::TPushResult::Queued) queuedSum += v;
      }
    });
  for (auto& t : producers) t.join();
  const std::deque<int> left = q.Close();
  for (auto& t : consumers) t.join();
  const long long leftSum = std::accumulate(left.begin(), left.end(), 0LL);
  EXPECT_EQ(popped.load() + static_cast<long long>(left.size()) + static_cast<long long>(q.Dropped()),
            kProducers * kEach);
  EXPECT_EQ(poppedSum.load() + leftSum, queuedSum.load());
}

}  // namespace

namespace {

rtl::TBoundedQueueOptions<std::string> When(rtl::TWhenFull policy) {
  return rtl::TBoundedQueueOptions<std::string>{.WhenFull = policy};
}

std::vector<std::string> Drain(TTextQueue& q) {
  std::vector<std::string> out;
  while (std::optional<std::string> s = q.TryPop()) out.push_back(*s);
  return out;
}

// Either way of being full, by count, by bytes and after Close: what stays, and the drops
// counted apart (full, closed) with their bytes.
TEST(BoundedQueue, BothWaysOfBeingFullKeepAndCountAsTheySay) {
  using rtl::TWhenFull;
  struct Case {
    const char* name;
    TWhenFull policy;
    size_t maxCount, maxBytes;
    std::vector<std::string> pushes;
    bool closeAfterTwo;  // Close after the second push (the rest come too late)
    std::vector<std::string> kept;
    uint64_t full, closed, droppedBytes;
  };
  const std::vector<Case> cases = {
      {"refuse: count", TWhenFull::RefuseNewest, 2, 100, {"a", "b", "c", "d"}, false, {"a", "b"}, 2, 0, 2},
      {"refuse: bytes", TWhenFull::RefuseNewest, 10, 4, {"ab", "cd", "e"}, false, {"ab", "cd"}, 1, 0, 1},
      {"oldest: count", TWhenFull::DropOldest, 2, 100, {"a", "b", "c", "d"}, false, {"c", "d"}, 2, 0, 2},
      {"oldest: bytes", TWhenFull::DropOldest, 10, 4, {"ab", "cd", "efg"}, false, {"efg"}, 2, 0, 4},
      {"oldest: too big alone is refused", TWhenFull::DropOldest, 10, 3, {"ab", "wxyz"}, false, {"ab"}, 1, 0, 4},
      {"refuse: closed apart from full", TWhenFull::RefuseNewest, 1, 100, {"a", "b", "c"}, true, {}, 1, 1, 2},
      {"oldest: closed apart from full", TWhenFull::DropOldest, 1, 100, {"a", "b", "c"}, true, {}, 1, 1, 2},
  };
  for (const Case& c : cases) {
    TTextQueue q(c.maxCount, c.maxBytes, [](const std::string& s) { return s.size(); }, When(c.policy));
    std::deque<std::string> left;
    for (size_t i = 0; i < c.pushes.size(); ++i) {
      q.Push(c.pushes[i]);
      if (c.closeAfterTwo && i == 1) left = q.Close();
    }
    if (c.closeAfterTwo) {
      EXPECT_EQ(left.size(), 1u) << c.name;  // what the bound kept
    }
    EXPECT_EQ(Drain(q), c.kept) << c.name;
    EXPECT_EQ(q.DroppedFull(), c.full) << c.name;
    EXPECT_EQ(q.DroppedClosed(), c.closed) << c.name;
    EXPECT_EQ(q.Dropped(), c.full + c.closed) << c.name;
    EXPECT_EQ(q.DroppedBytes(), c.droppedBytes) << c.name;
    EXPECT_EQ(q.Bytes(), 0u) << c.name;
  }
}

// Many producers against a small queue, either way of being full, with a consumer taking
// batches and a Close in the middle of the pushes: every push is taken, handed back by
// Close, or counted as dropped full or closed, exactly once, and the values taken and
// handed back are those queued, each once.
TEST(BoundedQueue, ManyProducersDropsSumExactlyEitherWay) {
  constexpr int kProducers = 4, kEach = 20000;
  for (rtl::TWhenFull policy : {rtl::TWhenFull::RefuseNewest, rtl::TWhenFull::DropOldest}) {
    const char* name = policy == rtl::TWhenFull::DropOldest ? "drop oldest" : "refuse newest";
    rtl::TBoundedQueue<int> q(32, 32 * sizeof(int), [](const int&) { return sizeof(int); },
                              {.WhenFull = policy, .SpareNodes = 16});
    std::vector<int> seen;  // the consumer's, then Close's
    std::thread consumer([&] {
      std::vector<int> batch;
      while (q.TakeBatch(batch, 8, std::chrono::microseconds(50), std::chrono::milliseconds(5))) {
        seen.insert(seen.end(), batch.begin(), batch.end());
        batch.clear();
      }
      seen.insert(seen.end(), batch.begin(), batch.end());
    });
    std::atomic<int> pushed{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i) {
          q.Push(p * kEach + i);
          ++pushed;
        }
      });
    while (pushed.load() < kProducers * kEach / 2) std::this_thread::yield();
    std::deque<int> left = q.Close();
    for (auto& t : producers) t.join();
    consumer.join();
    seen.insert(seen.end(), left.begin(), left.end());
    const uint64_t total = seen.size() + q.DroppedFull() + q.DroppedClosed();
    EXPECT_EQ(total, static_cast<uint64_t>(kProducers * kEach)) << name;
    EXPECT_EQ(q.DroppedBytes(), (q.DroppedFull() + q.DroppedClosed()) * sizeof(int)) << name;
    EXPECT_GT(q.DroppedClosed(), 0u) << name;
    EXPECT_EQ(q.Accepted(), seen.size() + (policy == rtl::TWhenFull::DropOldest ? q.DroppedFull() : 0)) << name;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << name << ": a value taken twice";
    EXPECT_EQ(q.Count(), 0u) << name;
  }
}

// Values filled in place travel in reused nodes: Recycle sees every value that left, a
// released node goes back unqueued, and a consumer waiting elsewhere is called once per
// arming, not once per push.
TEST(BoundedQueue, NodesFilledInPlaceAreRecycledAndAnArmedWakeComesOnce) {
  std::atomic<int> recycled{0}, wakes{0};
  TTextQueue q(10, 100, nullptr,
               {.Recycle = [&](std::string& s) {
                  s.clear();
                  ++recycled;
                },
                .Wake = [&] { ++wakes; }});
  EXPECT_TRUE(q.ArmWake());
  for (const char* text : {"one", "two"}) {
    TTextQueue::TNode* node = q.Acquire();
    EXPECT_TRUE(node->Value.empty());
    node->Value = text;
    EXPECT_EQ(q.Push(node, 3), rtl::TPushResult::Queued);
  }
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_FALSE(q.ArmWake());  // something is queued: no wait, no wake
  TTextQueue::TNode* unused = q.Acquire();
  unused->Value = "never queued";
  q.Release(unused);
  EXPECT_EQ(recycled.load(), 1);
  std::vector<std::string> taken;
  EXPECT_EQ(q.TakeUpTo(5, [&](std::string& s) { taken.push_back(std::move(s)); }), 2u);
  EXPECT_EQ(taken, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(recycled.load(), 3);
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Bytes(), 0u);
  EXPECT_EQ(wakes.load(), 1);
}

// With HoldTaken a batch taken (at most `most`) goes on counting against both bounds, as
// in hand, until Done gives its room back; what Close hands back is in hand too.
TEST(BoundedQueue, HeldElementsKeepTheirRoomUntilDone) {
  using rtl::TWhenFull;
  struct Case {
    const char* name;
    TWhenFull policy;
    size_t maxCount, maxBytes;
    std::vector<std::string> before;
    size_t most;  // taken and held between the two rounds of pushes
    std::vector<std::string> after;
    bool done;  // the taken ones Done before the second round
    std::vector<std::string> kept;
    size_t inHand, inHandBytes;
    uint64_t full;
  };
  const std::vector<Case> cases = {
      {"count: held room is taken", TWhenFull::RefuseNewest, 3, 100, {"a", "b", "c"}, 2, {"d", "e"}, false, {"c"}, 2, 2, 2},
      {"count: done frees it", TWhenFull::RefuseNewest, 3, 100, {"a", "b", "c"}, 2, {"d", "e", "f"}, true, {"c", "d", "e"}, 0, 0, 1},
      {"bytes: held bytes count", TWhenFull::RefuseNewest, 10, 6, {"ab", "cd"}, 1, {"ef", "gh"}, false, {"cd", "ef"}, 1, 2, 1},
      {"oldest: only queued ones go", TWhenFull::DropOldest, 3, 100, {"a", "b", "c"}, 2, {"d", "e"}, false, {"e"}, 2, 2, 2},
  };
  for (const Case& c : cases) {
    TTextQueue q(c.maxCount, c.maxBytes, [](const std::string& s) { return s.size(); },
                 {.WhenFull = c.policy, .HoldTaken = true});
    for (const std::string& s : c.before) q.Push(s);
    std::vector<std::string> taken;
    EXPECT_TRUE(q.TakeBatch(taken, 1, std::chrono::microseconds(0), std::chrono::microseconds(0), c.most)) << c.name;
    EXPECT_EQ(taken, std::vector<std::string>(c.before.begin(), c.before.begin() + static_cast<std::ptrdiff_t>(c.most)))
        << c.name;
    size_t takenBytes = 0;
    for (const std::string& s : taken) takenBytes += s.size();
    if (c.done) q.Done(taken.size(), takenBytes);
    for (const std::string& s : c.after) q.Push(s);
    EXPECT_EQ(q.InHand(), c.inHand) << c.name;
    EXPECT_EQ(q.InHandBytes(), c.inHandBytes) << c.name;
    EXPECT_EQ(q.DroppedFull(), c.full) << c.name;
    const std::deque<std::string> left = q.Close();
    EXPECT_EQ(std::vector<std::string>(left.begin(), left.end()), c.kept) << c.name;
    EXPECT_EQ(q.Count(), 0u) << c.name;
    EXPECT_EQ(q.InHand(), c.inHand + c.kept.size()) << c.name;
  }
}

}  // namespace
