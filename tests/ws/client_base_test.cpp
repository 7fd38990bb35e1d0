// The client base: the event bus, the identifier and the common send steps.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/value.h"
#include "korvane/ws/ws_client_base.h"
#include "ws_test_support.h"

namespace {

using ws::twcEvent;
using ws::twcEventType;
using ws::twsClientBase;
using ws::twsMessage;

// A handler object whose calls are recorded.
class TRecorder : public rtl::TObject {
 public:
  // Keeps the message pointer as it came, without a copy, so tests can check that the very same
  // object arrived. It must not be followed once that message is gone.
  void Handle(twcEventType e, twsMessage* m, const std::string& s) { calls.push_back({e, m, s}); }
  // Has the same signature as Handle, so one object can be registered with two methods and the bus
  // must tell them apart.
  void Other(twcEventType e, twsMessage*, const std::string&) { others.push_back(e); }
  struct Call {
    twcEventType event;
    twsMessage* msg;
    std::string text;
  };
  std::vector<Call> calls;
  std::vector<twcEventType> others;
};

// A client whose transport only counts.
class TCountingClient : public twsClientBase {
 public:
  void connect() override { ++connects; }
  void Send(twsMessage& aMsg) override {
    // The base runs first because it stamps the guid into the message and calls connect when
    // AutoConnect is set. Recording before it would store JSON without the guid.
    twsClientBase::Send(aMsg);
    sent.push_back(aMsg.GetJson());
    sentGuids.push_back(aMsg.guid);
  }
  int connects = 0;
  std::vector<std::string> sent;
  std::vector<std::string> sentGuids;
};

TEST(WsClientBase, EventWatchKeepsOneEntryPerObjectAndMethod) {
  // Declared before the first event so that the log lines DoEvent writes are there to be counted.
  wstest::TSentLog log;
  twsClientBase client;
  TRecorder a, b;
  client.EventWatch(twcEvent(&a, &TRecorder::Handle));
  client.EventWatch(twcEvent(&a, &TRecorder::Handle));
  ASSERT_EQ(client.EventBus().size(), 1u);

  twsMessage m;
  client.DoEvent(ws::ceMsg, &m, "s");
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0].event, ws::ceMsg);
  EXPECT_EQ(a.calls[0].msg, &m);
  EXPECT_EQ(a.calls[0].text, "s");
  EXPECT_EQ(log.Count("DoEvent = 1"), 1u);

  // Another method of the same object, and the same method of another object, are others.
  client.EventWatch(twcEvent(&a, &TRecorder::Other));
  client.EventWatch(twcEvent(&b, &TRecorder::Handle));
  ASSERT_EQ(client.EventBus().size(), 3u);
  client.DoEvent(ws::CeCon, nullptr, "");
  // The number in the log line is the count of entries on the bus: 1 for the first event, 3 now.
  // Handle of a has run for both events, the two newer entries for this one only.
  EXPECT_EQ(log.Count("DoEvent = 3"), 1u);
  EXPECT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(a.others.size(), 1u);
  EXPECT_EQ(b.calls.size(), 1u);
}

TEST(WsClientBase, EventRemoveTakesTheFirstEqualEntryOnly) {
  twsClientBase client;
  TRecorder a, b;
  client.EventWatch(twcEvent(&a, &TRecorder::Handle));
  client.EventWatch(twcEvent(&b, &TRecorder::Handle));
  client.EventRemove(twcEvent(&a, &TRecorder::Other));  // not registered: nothing changes
  // The object matches but the method does not, and that is not enough: an entry is removed only
  // when both are equal.
  client.EventRemove(twcEvent(&b, &TRecorder::Other));
  ASSERT_EQ(client.EventBus().size(), 2u);

  client.EventRemove(twcEvent(&a, &TRecorder::Handle));
  ASSERT_EQ(client.EventBus().size(), 1u);
  client.DoEvent(ws::ceMsg, nullptr, "");
  EXPECT_TRUE(a.calls.empty());
  EXPECT_EQ(b.calls.size(), 1u);
  // Removing the pair a second time finds nothing and must leave b's entry alone.
  client.EventRemove(twcEvent(&a, &TRecorder::Handle));
  EXPECT_EQ(client.EventBus().size(), 1u);
}

TEST(WsClientBase, HandlerExceptionStopsTheRestAndReachesTheCaller) {
  twsClientBase client;
  TRecorder after;
  int before = 0;
  // Handlers run in the order they were registered, so this one counts before the next throws, and
  // the recorder registered last is never reached.
  client.EventWatch([&](twcEventType, twsMessage*, const std::string&) { ++before; });
  client.EventWatch([](twcEventType, twsMessage*, const std::string&) { throw std::runtime_error("boom"); });
  client.EventWatch(twcEvent(&after, &TRecorder::Handle));
  EXPECT_THROW(client.DoEvent(ws::ceMsg, nullptr, ""), std::runtime_error);
  EXPECT_EQ(before, 1);
  EXPECT_TRUE(after.calls.empty());
}

// A handler may change the bus while an event runs: the event goes to the list as it was.
class TMutator : public rtl::TObject {
 public:
  // Adds one entry and removes two, its own among them, while DoEvent is still going through the
  // handlers. The three pointers must be set before the event, as they are used without a check.
  void Handle(twcEventType, twsMessage*, const std::string&) {
    ++calls;
    client->EventWatch(twcEvent(late, &TRecorder::Handle));
    client->EventRemove(twcEvent(this, &TMutator::Handle));
    client->EventRemove(twcEvent(other, &TRecorder::Handle));
  }
  twsClientBase* client = nullptr;
  TRecorder* late = nullptr;
  TRecorder* other = nullptr;
  int calls = 0;
};

TEST(WsClientBase, HandlersMayChangeTheBusDuringAnEvent) {
  twsClientBase client;
  TRecorder other, late;
  TMutator mutator;
  mutator.client = &client;
  mutator.late = &late;
  mutator.other = &other;
  // Registered ahead of other, so that other has not yet been called when the mutator removes it.
  client.EventWatch(twcEvent(&mutator, &TMutator::Handle));
  client.EventWatch(twcEvent(&other, &TRecorder::Handle));
  client.DoEvent(ws::ceMsg, nullptr, "");
  EXPECT_EQ(mutator.calls, 1);
  EXPECT_EQ(other.calls.size(), 1u);  // removed meanwhile, still called for this event
  EXPECT_TRUE(late.calls.empty());
  // Two entries, plus late, less the mutator and other, leaves one. The second event therefore
  // reaches late alone, and other stays at one call.
  ASSERT_EQ(client.EventBus().size(), 1u);
  client.DoEvent(ws::ceMsg, nullptr, "");
  EXPECT_EQ(late.calls.size(), 1u);
  EXPECT_EQ(other.calls.size(), 1u);
}

// A handler may release the client: the handlers after it still run for this event.
TEST(WsClientBase, HandlersRunOnAfterOneReleasesTheClient) {
  // A plain pointer, because the first handler deletes the client in the middle of DoEvent.
  // Nothing after that call may use or delete it again.
  auto* client = new twsClientBase;
  TRecorder after;
  client->EventWatch([&](twcEventType, twsMessage*, const std::string&) { delete client; });
  client->EventWatch(twcEvent(&after, &TRecorder::Handle));
  client->DoEvent(ws::ceMsg, nullptr, "s");
  ASSERT_EQ(after.calls.size(), 1u);
  EXPECT_EQ(after.calls[0].text, "s");
}

TEST(WsClientBase, GuidShortAndWsCurGuid) {
  struct Case {
    const char* guid;
    const char* shortForm;
  };
  // The short form is the first four characters, not bytes, and shorter values come back whole. In
  // the last row each character takes two UTF-8 bytes, so 10 bytes are cut to 8; cutting at 4
  // bytes would leave only two characters.
  const Case cases[] = {{"abcdef", "abcd"}, {"abcd", "abcd"}, {"abc", "abc"}, {"", ""},
                        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}};
  twsClientBase client;
  for (const Case& c : cases) {
    client.setGuid(c.guid);
    EXPECT_EQ(client.guid(), c.guid);
    // WsCurGuid takes no client: it returns the value set last through setGuid, so it changes with
    // each row.
    EXPECT_EQ(ws::WsCurGuid(), c.guid);
    EXPECT_EQ(client.guidShort(), c.shortForm) << c.guid;
  }
  // The property goes through setGuid as well.
  const rtl::TPropInfo* prop = client.ClassType()->FindProperty("guid");
  ASSERT_NE(prop, nullptr);
  // Writing by run-time type information must pass through the setter. Storing straight into the
  // field would leave WsCurGuid at the last row's value.
  rtl::SetStrProp(&client, *prop, "via-rtti");
  EXPECT_EQ(ws::WsCurGuid(), "via-rtti");
}

TEST(WsClientBase, SendStampsTheGuidAndConnectsOnlyWithAutoConnect) {
  TCountingClient client;
  client.setGuid("G1");
  client.sendText("one");
  // Without AutoConnect the message still goes through Send and is recorded, which is why two
  // guids are expected below after a single connect.
  EXPECT_EQ(client.connects, 0);
  client.AutoConnect = true;
  client.sendText("two");
  EXPECT_EQ(client.connects, 1);
  ASSERT_EQ(client.sentGuids.size(), 2u);
  EXPECT_EQ(client.sentGuids[0], "G1");
  // Parsing the recorded JSON back shows that kind, text and guid were all in the message as sent,
  // not just in the object.
  twsMessage back(client.sent[1]);
  EXPECT_EQ(back.Kind, "mktext");
  EXPECT_EQ(back.DataString, "two");
  EXPECT_EQ(back.guid, "G1");
}

TEST(WsClientBase, LogsThroughTheLoggerOfItsRunTimeClass) {
  twsClientBase client;
  EXPECT_EQ(applog::ClassLogger(client).OwnerClass(), "twsClientBase");
  TCountingClient counting;  // not registered: its nearest described class
  EXPECT_EQ(counting.ClassName(), "twsClientBase");
}

}  // namespace
