#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "broker_peer.h"
#include "cloudlog/murmur_hash.h"
#include "korvane/cloudlog/zmq_protocol.h"

using namespace cloudlog;
using namespace cloudlog::testing;

namespace {

struct TReceived {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> items;  // service, payload
  void Add(const std::string& s, const std::string& p) {
    std::lock_guard g(lock);
    items.emplace_back(s, p);
  }
  size_t Count() {
    std::lock_guard g(lock);
    return items.size();
  }
  bool WaitCount(size_t n, int timeoutMs = 3000) {
    for (int i = 0; i < timeoutMs / 5 && Count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Count() >= n;
  }
};

struct ClientTest : ::testing::Test {
  TBrokerPeer broker;
  TLogCapture log;
  TReceived received;
  std::unique_ptr<TZMQClientProtocol> client = std::make_unique<TZMQClientProtocol>();

  void SetUp() override {
    client->SetOnRecv([this](const std::string& service, TZMessage& m) { received.Add(service, m.PopString()); });
    ASSERT_TRUE(client->Connect(broker.endpoint, "", TZSocketType::Dealer));
    ASSERT_EQ(client->State(), TZMQState::Connected);
  }

  void SendText(const std::string& service, const std::string& text) {
    TZMessage m;
    m.PushString(text);
    client->Send(service, m);
    EXPECT_TRUE(m.Empty());
  }

  // Receives one client message and returns its identity; the frames after it in `rest`.
  TZFrame ReceiveFrom(std::vector<std::string>& rest) {
    auto m = broker.Receive();
    EXPECT_TRUE(m);
    if (!m) return TZFrame();
    TZFrame id = *m->Pop();
    rest.clear();
    while (!m->Empty()) rest.push_back(m->PopString());
    return id;
  }
};

}  // namespace

TEST_F(ClientTest, OutgoingFramesForAService) {
  EXPECT_EQ(log.Texts().size(), 2u);
  EXPECT_EQ(log.Texts()[0], "Connecting to broker at " + broker.endpoint);
  EXPECT_EQ(log.Texts()[1], "Connected to broker at " + broker.endpoint);
  SendText("test", "payload");
  std::vector<std::string> rest;
  ReceiveFrom(rest);
  EXPECT_EQ(rest, (std::vector<std::string>{"", "\x05", "test", "payload"}));

  TZMessage empty;
  client->Send(empty);
  EXPECT_EQ(client->QueuedMessages(), 0u);
  EXPECT_EQ(client->NextMessageId(), 1);
  EXPECT_EQ(client->NextMessageId(), 2);
}

TEST_F(ClientTest, IncomingCommandsAndFaults) {
  SendText("svc", "hello");
  std::vector<std::string> rest;
  TZFrame id = ReceiveFrom(rest);

  broker.SendTo(id, 1, {"client-7"});  // Ready
  broker.SendTo(id, 5, {"svc", "for you"});
  ASSERT_TRUE(received.WaitCount(1));
  EXPECT_EQ(client->SelfId(), "client-7");
  EXPECT_EQ(received.items[0], (std::pair<std::string, std::string>{"svc", "for you"}));

  // A two-byte command frame: reported, and the loop goes on.
  TZMessage bad;
  bad.PushString("xx");
  bad.PushEmptyFrame();
  bad.Push(id.Clone());
  broker.router.Send(bad);
  EXPECT_TRUE(log.WaitFor("Error! Recv exception [Unexpected frame in ZMQ message.]"));

  // A wrong checksum: nothing reaches the handler.
  id.Clone().Send(broker.router.Handle(), true);
  TZFrame().Send(broker.router.Handle(), true);
  TZFrame("\x05", 1).Send(broker.router.Handle(), true);
  TZFrame(std::string_view("svc")).Send(broker.router.Handle(), true);
  TZFrame("\0\0\0\0", 4).Send(broker.router.Handle(), false);
  EXPECT_TRUE(log.WaitFor("Error! Recv error"));

  broker.SendTo(id, 5, {"svc", "still here"});
  ASSERT_TRUE(received.WaitCount(2));
  EXPECT_EQ(received.items[1].second, "still here");
  EXPECT_EQ(received.Count(), 2u);

  // Heartbeats off: a heartbeat only refreshes the time.
  auto before = client->LastHeartbeatRecv();
  broker.SendTo(id, 2, {});
  for (int i = 0; i < 200 && client->LastHeartbeatRecv() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(client->LastHeartbeatRecv(), before);
  EXPECT_EQ(client->State(), TZMQState::Connected);
}

TEST_F(ClientTest, DisconnectCommandReconnectsAndDeliversWhatWasQueued) {
  SendText("svc", "first");
  std::vector<std::string> rest;
  TZFrame id = ReceiveFrom(rest);
  broker.SendTo(id, 3, {});
  for (int i = 0; i < 400 && client->State() == TZMQState::Connected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(client->State(), TZMQState::Connected);
  SendText("svc", "queued 1");
  SendText("svc", "queued 2");
  auto start = std::chrono::steady_clock::now();
  ReceiveFrom(rest);
  EXPECT_EQ(rest.back(), "queued 1");
  ReceiveFrom(rest);
  EXPECT_EQ(rest.back(), "queued 2");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_TRUE(log.WaitFor("Connected to broker at " + broker.endpoint));
  EXPECT_EQ(client->State(), TZMQState::Connected);
}

TEST(ZMQProtocol, RefusedEndpointFailsAtOnce) {
  TLogCapture log;
  TZMQClientProtocol client;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Connect("nonsense://nowhere", "", TZSocketType::Dealer));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(client.State(), TZMQState::Idle);
  EXPECT_TRUE(log.WaitFor("Error! Unable to connect to broker at nonsense://nowhere"));
}

namespace {

// The broker's side built from the same class: a Router that records what clients send.
class TTestBroker : public TZMQProtocol {
 public:
  TTestBroker() = default;
  ~TTestBroker() override { StopWorker(); }
  TReceived received;

 protected:
  void DoRecv(TZMQCommand command, TZMessage& msg, std::optional<TZFrame>& sentFrom) override {
    std::string service = msg.PopString();
    received.Add(service, msg.PopString());
    // Answer on the same route.
    TZMessage reply;
    reply.PushString("ack " + service);
    reply.PushEnum(5, 1);
    Send(reply, *sentFrom);
  }
};

}  // namespace

TEST(ZMQProtocol, CurveClientTalksToCurveBroker) {
  TLogCapture log;
  TTestBroker broker;
  ASSERT_TRUE(broker.Bind("tcp://127.0.0.1:*", TZSocketType::Router, TZMQBindSecurity::Curve));
  ASSERT_GT(broker.BoundPort(), 0);
  EXPECT_TRUE(log.WaitFor("Broker is active at tcp://127.0.0.1:*"));
  std::string key = broker.CertificatePublicTxt();
  ASSERT_EQ(key.size(), 40u);

  TReceived replies;
  TZMQClientProtocol client;
  client.SetOnRecv([&](const std::string&, TZMessage& m) { replies.Add("", m.PopString()); });
  ASSERT_TRUE(client.Connect(broker.BoundEndpoint(), key, TZSocketType::Dealer));
  TZMessage m;
  m.PushString("secret hello");
  client.Send("curve", m);
  ASSERT_TRUE(broker.received.WaitCount(1));
  EXPECT_EQ(broker.received.items[0], (std::pair<std::string, std::string>{"curve", "secret hello"}));
  ASSERT_TRUE(replies.WaitCount(1));

  // A plain client cannot talk to it.
  TZMQClientProtocol plain;
  ASSERT_TRUE(plain.Connect(broker.BoundEndpoint(), "", TZSocketType::Dealer));
  TZMessage p;
  p.PushString("plain");
  plain.Send("plain", p);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(broker.received.Count(), 1u);
}

TEST(ZMQProtocol, BindFailureAndPoolThreads) {
  TLogCapture log;
  TTestBroker first;
  ASSERT_TRUE(first.Bind("tcp://127.0.0.1:*", TZSocketType::Router));
  TTestBroker second;
  EXPECT_FALSE(second.Bind(first.BoundEndpoint(), TZSocketType::Router));
  EXPECT_TRUE(log.WaitFor("Error! Unable to start broker at " + first.BoundEndpoint()));

  // A client whose received messages are handled by pool threads.
  class TPooled : public TZMQProtocol {
   public:
    TPooled() : TZMQProtocol({.UseThreadPool = true, .PollThreads = 2}) {}
    ~TPooled() override { StopWorker(); }
    std::atomic<int> handled{0};
    std::atomic<bool> onWorker{false};

   protected:
    void DoRecv(TZMQCommand, TZMessage& msg, std::optional<TZFrame>&) override {
      onWorker = OnWorkerThread();
      ++handled;
    }
  } pooled;
  ASSERT_TRUE(pooled.Connect(first.BoundEndpoint(), "", TZSocketType::Dealer));
  TZMessage m;
  m.PushString("x");
  m.PushString("svc");
  m.PushEnum(5, 1);
  pooled.Send(m);
  ASSERT_TRUE(first.received.WaitCount(1));
  for (int i = 0; i < 400 && pooled.handled == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pooled.handled, 1);
  EXPECT_FALSE(pooled.onWorker);
}

namespace {

// A Dealer that records, for each received message, its routing frame ("-" without one)
// and its first payload frame.
class TRoutedClient : public TZMQProtocol {
 public:
  explicit TRoutedClient(const TZMQProtocolOptions& options) : TZMQProtocol(options) {}
  ~TRoutedClient() override { StopWorker(); }
  TReceived received;

 protected:
  void DoRecv(TZMQCommand, TZMessage& msg, std::optional<TZFrame>& sentFrom) override {
    received.Add(sentFrom ? sentFrom->AsString() : "-", msg.PopString());
  }
};

}  // namespace

TEST(ZMQProtocol, RoutingFramesAreTakenOffOnlyWhenExpected) {
  struct TCase {
    bool expectRoutingFrames;
    std::pair<std::string, std::string> routeAndPayload;
  };
  for (const TCase& c : {TCase{true, {"route-1", "payload"}}, TCase{false, {"-", "route-1"}}}) {
    SCOPED_TRACE(c.expectRoutingFrames ? "routing frames expected" : "no routing frames expected");
    TBrokerPeer broker;
    TRoutedClient client({.ExpectReplyRoutingFrames = c.expectRoutingFrames});
    ASSERT_TRUE(client.Connect(broker.endpoint, "", TZSocketType::Dealer));
    // The broker learns the client's identity from its first message.
    TZMessage hello;
    hello.PushString("hello");
    client.Send(hello);
    auto first = broker.Receive();
    ASSERT_TRUE(first);
    TZFrame id = *first->Pop();
    broker.SendTo(id, static_cast<uint8_t>(TZMQCommand::WorkerMessage), {"route-1", "", "payload"});
    ASSERT_TRUE(client.received.WaitCount(1));
    EXPECT_EQ(client.received.items[0], c.routeAndPayload);
  }
}

TEST(ZMQProtocol, BoundedQueueDropsTheOldest) {
  TBrokerPeer broker;
  TZMQClientProtocol client;
  client.SetMaxQueuedMessages(3);
  for (int i = 1; i <= 5; ++i) {
    TZMessage m;
    m.PushString("m" + std::to_string(i));
    client.Send("svc", m);
  }
  EXPECT_EQ(client.QueuedMessages(), 3u);
  EXPECT_EQ(client.DroppedCount(), 2u);
  ASSERT_TRUE(client.Connect(broker.endpoint, "", TZSocketType::Dealer));
  for (int i = 3; i <= 5; ++i) {
    auto m = broker.Receive();
    ASSERT_TRUE(m);
    m->Pop();
    m->Pop();
    m->Pop();
    m->Pop();
    EXPECT_EQ(m->PopString(), "m" + std::to_string(i));
  }
  EXPECT_EQ(client.TakeDroppedCount(), 2u);
  EXPECT_EQ(client.DroppedCount(), 0u);
}

// Nodes taken from the queue are used again for later messages: across many more messages
// than the spare ring holds (a small one, so that it runs both full and empty many times),
// from two threads at once, every message arrives whole, each thread's in its order, and a
// message of many frames leaves nothing behind in a reused node.
TEST(ZMQProtocol, ReusedQueueNodesCarryEveryMessageWhole) {
  TBrokerPeer broker;
  TZMQClientProtocol client(/*spareNodes=*/64);
  ASSERT_TRUE(client.Connect(broker.endpoint, "", TZSocketType::Dealer));
  constexpr int kPerThread = 1500;
  auto sendAll = [&](const std::string& tag) {
    for (int i = 0; i < kPerThread; ++i) {
      TZMessage m;
      if (i % 100 == 0)
        for (int extra = 0; extra < 10; ++extra) m.PushString("extra");  // past the inline frames
      m.PushString(tag + std::to_string(i));
      client.Send("svc", m);
    }
  };
  std::thread other(sendAll, "b");
  sendAll("a");
  other.join();
  int next[2] = {0, 0};
  for (int n = 0; n < 2 * kPerThread; ++n) {
    auto m = broker.Receive();
    ASSERT_TRUE(m) << "after " << n << " messages";
    m->Pop();  // routing identity
    m->Pop();  // delimiter
    m->Pop();  // command
    EXPECT_EQ(m->PopString(), "svc");
    std::string text = m->PopString();
    ASSERT_FALSE(text.empty());
    int& expected = next[text[0] == 'a' ? 0 : 1];
    EXPECT_EQ(text.substr(1), std::to_string(expected));
    EXPECT_EQ(m->Count(), expected % 100 == 0 ? 10u : 0u);
    ++expected;
  }
  EXPECT_EQ(client.DroppedCount(), 0u);
}

// Records encoded straight into queue nodes go out as the frames Send makes of the same
// bytes, checksum included: mixed with messages of frames from another thread, over more
// messages than the spare ring holds, with records past the room a node keeps and empty
// ones, each thread's in its order.
TEST(ZMQProtocol, RecordsMadeInPlaceGoOutAsTheFramesOfSend) {
  TBrokerPeer broker;
  TZMQClientProtocol client(/*spareNodes=*/64);
  ASSERT_TRUE(client.Connect(broker.endpoint, "", TZSocketType::Dealer));
  constexpr int kPerThread = 5000;
  auto recordText = [](int i) {
    if (i % 1000 == 7) return std::string(70000, 'r');  // more than a node keeps
    if (i % 1000 == 8) return std::string();
    return "a" + std::to_string(i);
  };
  std::thread frames([&] {
    for (int i = 0; i < kPerThread; ++i) {
      TZMessage m;
      m.PushString("b" + std::to_string(i));
      client.Send("svc", m);
    }
  });
  for (int i = 0; i < kPerThread; ++i)
    client.SendRecord("svc", [&](TBytes& out) {
      EXPECT_TRUE(out.empty());
      std::string t = recordText(i);
      out.insert(out.end(), t.begin(), t.end());
    });
  frames.join();
  int next[2] = {0, 0};
  for (int n = 0; n < 2 * kPerThread; ++n) {
    auto m = broker.Receive();  // refuses a message whose checksum is wrong
    ASSERT_TRUE(m) << "after " << n << " messages";
    m->Pop();  // routing identity
    ASSERT_EQ(m->Count(), 4u);
    EXPECT_EQ(m->PopString(), "");
    EXPECT_EQ(m->PopString(), "\x05");
    EXPECT_EQ(m->PopString(), "svc");
    std::string text = m->PopString();
    bool fromFrames = text.starts_with("b");
    int& expected = next[fromFrames ? 1 : 0];
    EXPECT_EQ(text, fromFrames ? "b" + std::to_string(expected) : recordText(expected));
    ++expected;
  }
  EXPECT_EQ(client.DroppedCount(), 0u);
}

// A full queue drops the oldest encoded records as it does messages of frames; an encoder
// that throws queues nothing and leaves the queue working.
TEST(ZMQProtocol, EncodedRecordsAreBoundedAndAFailedEncodingQueuesNothing) {
  TBrokerPeer broker;
  TZMQClientProtocol client;
  client.SetMaxQueuedMessages(2);
  auto sendText = [&](const std::string& t) {
    client.SendRecord("svc", [&](TBytes& out) { out.assign(t.begin(), t.end()); });
  };
  for (int i = 1; i <= 4; ++i) sendText("r" + std::to_string(i));
  EXPECT_THROW(client.SendRecord("svc", [](TBytes&) { throw std::runtime_error("no record"); }),
               std::runtime_error);
  EXPECT_EQ(client.QueuedMessages(), 2u);
  EXPECT_EQ(client.DroppedCount(), 2u);
  ASSERT_TRUE(client.Connect(broker.endpoint, "", TZSocketType::Dealer));
  for (const char* expected : {"r3", "r4"}) {
    auto m = broker.Receive();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Count(), 5u);
    EXPECT_EQ(m->Frame(4).AsString(), expected);
  }
}
