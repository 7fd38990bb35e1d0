// The WebSocket client against a real WebSocket server in this process.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/ws/ws_client.h"
#include "ws_test_support.h"

namespace {

using ws::twcEventType;
using ws::twsMessage;
using wstest::Pump;
using wstest::PumpUntil;

// One record for each event callback. Its fields are plain copies, so a test can inspect them
// after the handler has returned. hadMessage is kept apart because a null message and a message
// with empty members both leave kind and dataString empty.
struct Seen {
  twcEventType event;
  bool hadMessage;
  std::string kind, dataString, text;
  // Copy of inConnect at the moment of the callback; true would mean the event was raised from
  // inside connect() instead of later from the event loop.
  bool duringConnect;
};

class WsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current identifier is process-wide and one test sets it to "A1B2C3", so it is cleared
    // here to keep tests independent of their order.
    ws::SetWsCurGuid("");
    // The test server listens on an ephemeral port, so the client's default port must be replaced
    // before the first connect.
    client.client->Port = server.Port();
    client.EventWatch([this](twcEventType e, twsMessage* m, const std::string& s) {
      seen.push_back({e, m != nullptr, m ? m->Kind : "", m ? m->DataString : "", s, inConnect});
    });
  }

  void Connect() {
    inConnect = true;
    client.connect();
    inConnect = false;
  }
  // Waits for both ends: CeCon on the client and the init text on the server. After the first
  // connection received[0] is therefore the init message, and a test's own first text is
  // received[1]. Clear seen before calling this again, or the earlier CeCon satisfies the wait at
  // once.
  void ConnectAndWait() {
    Connect();
    ASSERT_TRUE(PumpUntil([&] { return Has(ws::CeCon); }));
    ASSERT_TRUE(server.WaitForTexts(1));
  }
  // Searches everything recorded so far, so a test that waits for a repeated event has to clear
  // seen first.
  bool Has(twcEventType e) const {
    for (const Seen& s : seen)
      if (s.event == e) return true;
    return false;
  }
  std::vector<twcEventType> Events() const {
    std::vector<twcEventType> v;
    for (const Seen& s : seen) v.push_back(s.event);
    return v;
  }
  static std::string Message(const std::string& kind, const std::string& dataString) {
    auto m = twsMessage::New(kind);
    m->DataString = dataString;
    return m->GetJson();
  }

  // Members are destroyed in reverse order, so the server and the log capture, declared ahead of
  // the client, are still there while the client is torn down.
  wstest::TTestServer server;
  wstest::TSentLog log;
  ws::tWSClient client;
  std::vector<Seen> seen;
  bool inConnect = false;
};

TEST_F(WsClientTest, DefaultSettings) {
  // A new client is needed because SetUp has already changed the port of the fixture's one.
  ws::tWSClient fresh;
  EXPECT_EQ(fresh.client->HostName, "127.0.0.1");
  EXPECT_EQ(fresh.client->Port, 5420);
  EXPECT_EQ(fresh.client->ConnectTimeout, 200);
  EXPECT_EQ(ws::tWSClient("example.test").client->HostName, "example.test");
  EXPECT_EQ(applog::ClassLogger(fresh).OwnerClass(), "tWSClient");
}

TEST_F(WsClientTest, AnnouncesItselfWithInitThenRaisesCeConAfterConnectReturned) {
  Connect();
  EXPECT_TRUE(seen.empty());  // events wait for the event loop
  ASSERT_TRUE(PumpUntil([&] { return Has(ws::CeCon); }));
  ASSERT_TRUE(server.WaitForTexts(1));

  twsMessage init(server.received[0]);
  EXPECT_EQ(init.Kind, "mkinit");
  EXPECT_EQ(init.guid, "");
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(init.DataString.rfind("!n=", 0), 0u) << init.DataString;
  EXPECT_EQ(server.received[0].rfind(R"({"$type":"twsMessage","data":"",)", 0), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].hadMessage);
  EXPECT_EQ(seen[0].text, "");
  EXPECT_FALSE(seen[0].duringConnect);
  // The information string was built through the client's logger, with its timer lines.
  EXPECT_EQ(log.Count("Timer Started [GetInfoIf]"), 1u);
  EXPECT_EQ(log.Count("DoEvent = 1"), 1u);

  // connect while open does nothing.
  Connect();
  // Gives a mistaken second connection or event time to show up before the counts are checked.
  Pump(100);
  EXPECT_EQ(server.connections, 1);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(WsClientTest, GuidFromTheServerIsStoredAndCarriedByTheNextMessage) {
  std::vector<std::string> order;
  client.onMsgIn = [&](twsMessage* m) { order.push_back("onMsgIn " + m->Kind); };
  // This handler joins the one from SetUp and does not replace it: seen keeps filling while order
  // records how events and onMsgIn interleave.
  client.EventWatch([&](twcEventType e, twsMessage*, const std::string&) { order.push_back(std::to_string(e)); });
  ConnectAndWait();
  order.clear();
  seen.clear();

  server.SendToClient(Message("mkGuid", "A1B2C3"));
  // ceMsg is the last step for a received text, so once it is seen the identifier has been stored
  // and the other callbacks have run.
  ASSERT_TRUE(PumpUntil([&] { return Has(ws::ceMsg); }));
  EXPECT_EQ(client.guid(), "A1B2C3");
  EXPECT_EQ(ws::WsCurGuid(), "A1B2C3");
  EXPECT_EQ(client.guidShort(), "A1B2");
  ASSERT_EQ(Events(), (std::vector<twcEventType>{ws::ceGotGuid, ws::ceMsg}));
  for (const Seen& s : seen) {
    EXPECT_EQ(s.kind, "mkGuid");
    EXPECT_EQ(s.dataString, "A1B2C3");
    EXPECT_EQ(s.text, "");
  }
  // "4" is ceGotGuid and "3" is ceMsg, so onMsgIn runs between the two events.
  EXPECT_EQ(order, (std::vector<std::string>{"4", "onMsgIn mkGuid", "3"}));

  client.sendText("next");
  ASSERT_TRUE(server.WaitForTexts(2));
  twsMessage next(server.received[1]);
  EXPECT_EQ(next.guid, "A1B2C3");
  EXPECT_EQ(next.Kind, "mktext");
  EXPECT_EQ(next.DataString, "next");
}

// Only the exact kind "mkGuid" sets the identifier; anything else, even text that is no
// message at all, reaches the handlers as ceMsg.
TEST_F(WsClientTest, OtherTextsReachTheHandlersAsCeMsgOnly) {
  ConnectAndWait();
  struct Case {
    std::string text;
    const char* kind;
    const char* dataString;
  };
  const Case cases[] = {
      {Message("mkguid", "A1B2C3"), "mkguid", "A1B2C3"},
      {Message("mktext", "hi"), "mktext", "hi"},
      {"garbage{", "", ""},
      {"", "", ""},
      {R"({"$type":"twsMessage","Kind":"mkGuid ","DataString":"X"})", "mkGuid ", "X"},
  };
  for (const Case& c : cases) {
    // All cases share one connection; without this, the ceMsg of the previous case would end the
    // next wait too early.
    seen.clear();
    server.SendToClient(c.text);
    ASSERT_TRUE(PumpUntil([&] { return Has(ws::ceMsg); })) << c.text;
    ASSERT_EQ(Events(), std::vector<twcEventType>{ws::ceMsg}) << c.text;
    EXPECT_EQ(seen[0].kind, c.kind) << c.text;
    EXPECT_EQ(seen[0].dataString, c.dataString) << c.text;
  }
  // Checked after all the cases, so neither the lower-case "mkguid" nor "mkGuid " with its
  // trailing space has set the identifier.
  EXPECT_EQ(client.guid(), "");
  EXPECT_EQ(ws::WsCurGuid(), "");
}

TEST_F(WsClientTest, ConnectWithNoServerLogsOneLineAndRaisesNothing) {
  // Listening on port 0 lets the system pick a free port; closing the probe leaves a port number
  // on which nothing is expected to answer.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  client.client->Port = probe.serverPort();
  probe.close();

  // Both counts are taken as a baseline, since setting up may already have logged. The logger's
  // own counter and the captured texts must then each grow by exactly one.
  const int64_t before = applog::ClassLogger(client).msgcount();
  const size_t lines = log.texts.size();
  Connect();
  Pump(200);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(applog::ClassLogger(client).msgcount(), before + 1);
  ASSERT_EQ(log.texts.size(), lines + 1);
  EXPECT_NE(log.texts.back().find("127.0.0.1"), std::string::npos) << log.texts.back();
  EXPECT_FALSE(client.client->Active());

  // Sending while closed is dropped quietly.
  client.sendText("lost");
  Pump(50);
  EXPECT_TRUE(seen.empty());
}

// A peer that accepts TCP but never completes the handshake: connect gives up after the
// connect timeout with one line.
TEST_F(WsClientTest, HandshakeThatNeverCompletesEndsAtTheTimeout) {
  // Listening is enough for the system to complete the TCP connection, but nothing here answers
  // the WebSocket upgrade request.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  client.client->Port = silent.serverPort();
  const size_t lines = log.texts.size();
  Connect();
  // Checked before any pumping, so the line must have been logged by the time connect() returned.
  // The "200 ms" in it matches the default ConnectTimeout of 200.
  ASSERT_EQ(log.texts.size(), lines + 1);
  EXPECT_NE(log.texts.back().find("200 ms"), std::string::npos) << log.texts.back();
  Pump(100);
  EXPECT_TRUE(seen.empty());
}

TEST_F(WsClientTest, DisconnectsRaiseCeDisCon) {
  client.disConnect();  // not connected: nothing at all
  Pump(50);
  EXPECT_TRUE(seen.empty());

  ConnectAndWait();
  client.disConnect();
  ASSERT_TRUE(PumpUntil([&] { return Has(ws::ceDisCon); }));
  EXPECT_FALSE(seen.back().hadMessage);

  // The server closing the connection is reported the same way, and connect works again.
  seen.clear();
  ConnectAndWait();
  EXPECT_EQ(server.connections, 2);
  // Last() is the peer of the second connection, as new peers are appended.
  server.Last()->close();
  ASSERT_TRUE(PumpUntil([&] { return Has(ws::ceDisCon); }));
  EXPECT_EQ(Events(), (std::vector<twcEventType>{ws::CeCon, ws::ceDisCon}));
}

// An exception from a handler cannot cross the event loop: it is reported like an
// unhandled one and later events still arrive.
TEST_F(WsClientTest, HandlerExceptionIsReportedAndTheClientGoesOn) {
  ConnectAndWait();
  int thrown = 0;
  // onMsgIn runs ahead of ceMsg, so throwing here also keeps the ceMsg of that message from being
  // raised. That is why seen ends up with only "after", although two texts were sent.
  client.onMsgIn = [&](twsMessage* m) {
    if (m->DataString == "throw") {
      ++thrown;
      throw std::runtime_error("handler failed");
    }
  };
  seen.clear();
  server.SendToClient(Message("mktext", "throw"));
  server.SendToClient(Message("mktext", "after"));
  ASSERT_TRUE(PumpUntil([&] { return Has(ws::ceMsg); }));
  EXPECT_EQ(thrown, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].dataString, "after");
  EXPECT_EQ(log.Count("UNHANDLED EXCEPTION handler failed"), 1u);
}

TEST_F(WsClientTest, ReleasingTheClientInsideItsOwnHandlerIsSafe) {
  // A separate client held by pointer, because the fixture's member cannot be released from inside
  // a handler.
  auto owned = std::make_unique<ws::tWSClient>();
  owned->client->Port = server.Port();
  bool released = false;
  owned->EventWatch([&](twcEventType e, twsMessage*, const std::string&) {
    if (e == ws::CeCon) {
      owned.reset();
      released = true;
    }
  });
  owned->connect();
  ASSERT_TRUE(PumpUntil([&] { return released; }));
  // Runs the loop a little longer, so that work still queued for the released client would surface
  // within this test.
  Pump(50);
}

}  // namespace
