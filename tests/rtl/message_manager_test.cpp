/*
 * Exercises a message hub that chooses listeners by the class of the message. Subscribing yields
 * an id, sending runs the matching handlers before it returns, and the id later removes the
 * listener. Handlers get the message by mutable reference, so the tests let them write a trace
 * into it and compare that afterwards.
 */
#include "korvane/rtl/message_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct TPing : rtl::TMessageBase {
  // Each handler appends its mark, so one vector shows both who was called and in what order.
  std::vector<std::string> seen;
};
struct TDerivedPing : TPing {};
struct TOther : rtl::TMessageBase {};

TEST(MessageManager, DeliversToExactClassInSubscriptionOrder) {
  rtl::TMessageManager mm;
  const int sender = 0;
  const void* gotSender = nullptr;
  int a = mm.Subscribe<TPing>([&](const void* s, TPing& m) {
    gotSender = s;
    m.seen.push_back("a");
  });
  int b = mm.Subscribe<TPing>([](const void*, TPing& m) { m.seen.push_back("b"); });
  int other = mm.Subscribe<TOther>([](const void*, TOther&) { FAIL(); });
  int derived = mm.Subscribe<TDerivedPing>([](const void*, TDerivedPing& m) { m.seen.push_back("d"); });
  // Ids differ across message classes too, which matters because Unsubscribe is given no class.
  EXPECT_TRUE(a > 0 && a != b && b != other && other != derived);

  TPing ping;
  mm.SendMessage(&sender, ping);
  EXPECT_EQ(ping.seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(gotSender, &sender);

  TDerivedPing dp;  // not delivered to the base class's listeners
  mm.SendMessage(nullptr, dp);
  EXPECT_EQ(dp.seen, std::vector<std::string>{"d"});

  mm.Unsubscribe(a);
  // Removing an id twice, or one that was never issued, does nothing: "b" is still called below.
  mm.Unsubscribe(a);
  mm.Unsubscribe(12345);
  TPing again;
  mm.SendMessage(nullptr, again);
  EXPECT_EQ(again.seen, std::vector<std::string>{"b"});
}

TEST(MessageManager, UnsubscribingDuringDeliveryIsSafe) {
  rtl::TMessageManager mm;
  int second = 0;
  int first = mm.Subscribe<TPing>([&](const void*, TPing& m) {
    m.seen.push_back("first");
    mm.Unsubscribe(first);   // itself
    mm.Unsubscribe(second);  // a later one: not called for this message
    // A listener added during delivery joins from the next message on, so p1 holds only "first"
    // and p2 only "new".
    mm.Subscribe<TPing>([](const void*, TPing& m2) { m2.seen.push_back("new"); });
  });
  second = mm.Subscribe<TPing>([](const void*, TPing& m) { m.seen.push_back("second"); });
  TPing p1;
  mm.SendMessage(nullptr, p1);
  EXPECT_EQ(p1.seen, std::vector<std::string>{"first"});
  TPing p2;
  mm.SendMessage(nullptr, p2);
  EXPECT_EQ(p2.seen, std::vector<std::string>{"new"});
}

TEST(MessageManager, ConcurrentSubscribeAndSend) {
  // This manager outlives the test while the handlers capture a local counter, so each thread
  // removes its own subscription.
  auto& mm = rtl::TMessageManager::DefaultManager();
  EXPECT_EQ(&mm, &rtl::TMessageManager::DefaultManager());
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        int id = mm.Subscribe<TOther>([&](const void*, TOther&) { ++calls; });
        TOther m;
        mm.SendMessage(nullptr, m);
        mm.Unsubscribe(id);
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads times 200 sends reach their own listener, which makes 800. A send may also hit
  // another thread's listener, hence no exact count.
  EXPECT_GE(calls.load(), 800);
}

}  // namespace
