#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "broker_peer.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/watch_messages.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/component.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strings.h"

using namespace cloudlog;
using namespace cloudlog::testing;

namespace dumptest {

enum TColor { cRed, cGreen, cBlue };
RTTI_ENUM(TColor, "x.dumptest", "cRed", "cGreen", "cBlue")

class TDumpNode : public rtl::TObject {
  RTTI_DECLARE(TDumpNode)
 public:
  std::string Name = "n";
  int32_t Count = 0;
  TDumpNode* Next = nullptr;
  TDumpNode* Other = nullptr;
  rtl::TSet<TColor> Colors{cRed, cBlue};
  int32_t FSecret = 42;
  // Throws on reading, so the dump meets a property it can't get a value for.
  std::string GetBoom() const { throw std::runtime_error("cannot read"); }
};

// "Name" is registered twice, and the public entry reads Count on purpose: a dump that shows "0"
// used the public entry, one that shows the text used the published one. FSecret is registered
// first but is private, so only a dump that goes down to mvPrivate shows it.
RTTI_CLASS(TDumpNode, rtl::TObject, "x.dumptest", [](auto& c) {
  c.field("FSecret", &TDumpNode::FSecret, rtl::TMemberVisibility::mvPrivate)
      .field("Name", &TDumpNode::Count, rtl::TMemberVisibility::mvPublic)  // first "Name" wins
      .published("Name", &TDumpNode::Name)
      .published("Count", &TDumpNode::Count)
      .published("Next", &TDumpNode::Next)
      .published("Other", &TDumpNode::Other)
      .published("Colors", &TDumpNode::Colors)
      .published("Boom", &TDumpNode::GetBoom);
})

class TWidget : public rtl::TComponent {
  RTTI_DECLARE(TWidget)
 public:
  TWidget() : rtl::TComponent(nullptr) {}
};
RTTI_CLASS(TWidget, rtl::TComponent, "x.dumptest", [](auto&) {})

}  // namespace dumptest

using dumptest::TDumpNode;

namespace {

std::string Ref(const rtl::TObject* o) {
  // Sixteen hex digits and the terminating zero. The address is padded with zeros to full width,
  // because the result is compared with the dump's text as a whole.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(o)));
  return "(" + o->ClassName() + " @ " + buf + ")";
}

std::string Str(const TBytes& b) { return std::string(b.begin(), b.end()); }

// CloudLog's state is shared by the whole process, so each test starts by putting every setting it
// may depend on back to a known value. The identity is that of the client heard last, which
// matters in tests where a client is replaced.
struct CloudLogTest : ::testing::Test {
  TBrokerPeer broker;
  TZFrame identity;

  void SetUp() override {
    // Comes first, so that a client left over is let go before the settings change and the new
    // ones apply to a client made later.
    CloudLog::Disconnect();
    CloudLog::SetService("Default");
    CloudLog::SetLogLevel(TLogLevel::Warning);
    CloudLog::SetBroker(broker.endpoint);
    CloudLog::SetOnSend(nullptr);
    CloudLog::SetOnLoggerCreate(nullptr);
    CloudLog::SetMaxQueuedMessages(DEFAULT_MAX_QUEUED_MESSAGES);
  }
  // Runs while the broker member still exists, so the client goes before the socket it talks to.
  void TearDown() override { CloudLog::Disconnect(); }

  // The next record from the client; false when none came.
  bool Next(TLogMessageProtocol& r, std::string* service = nullptr, int timeoutMs = 3000) {
    return NextFrom(broker, r, service, timeoutMs);
  }
  bool NextFrom(TBrokerPeer& peer, TLogMessageProtocol& r, std::string* service = nullptr, int timeoutMs = 3000) {
    auto m = peer.Receive(timeoutMs);
    if (!m) return false;
    // The frames are popped in wire order: identity, empty delimiter, command 5, service name,
    // then the encoded record. The final Empty check makes sure that nothing follows the record.
    identity = *m->Pop();
    EXPECT_EQ(m->PopString(), "");
    EXPECT_EQ(m->PopEnum(1), 5u);
    std::string s = m->PopString();
    if (service) *service = s;
    EXPECT_TRUE(m->PopProtocolBuffer(r));
    EXPECT_TRUE(m->Empty());
    return true;
  }

  // Precondition: identity was filled in by an earlier Next or NextFrom. Without it the Router has
  // no client to route to, and the command would not arrive. The service name sent here is the one
  // a reply is expected to carry back.
  void Command(int32_t code, const TBytes& args = {}, const std::string& service = "viewer") {
    TLogCommandProtocol c;
    c.Command = code;
    c.Args = args;
    broker.SendTo(identity, 5, {service, Str(Encode(c))});
  }
};

}  // namespace

TEST_F(CloudLogTest, ConnectSendsConnectedAndServicesDefault) {
  std::vector<std::string> sent;
  int created = 0;
  CloudLog::SetOnSend([&](const std::string& msg, int32_t, const std::string&, int32_t, const TBytes&) {
    sent.push_back(msg);
  });
  CloudLog::SetOnLoggerCreate([&](void* sender, TCloudLogger* l) {
    EXPECT_EQ(sender, nullptr);
    EXPECT_NE(l, nullptr);
    ++created;
  });
  // There has been no Connect yet: the send itself makes the client, using the broker and the
  // service "Default" from SetUp.
  CloudLog::Send("before", TLogLevel::Error);
  TLogMessageProtocol r;
  std::string service;
  ASSERT_TRUE(Next(r, &service));
  EXPECT_EQ(service, "Default");
  EXPECT_EQ(r.MessageText, "before");

  // Keeps the existing client but renames its service, and sends a "connected" record of its own.
  // That record arrives although the test never logs it.
  CloudLog::Connect(broker.endpoint, "test");
  ASSERT_TRUE(Next(r, &service));
  EXPECT_EQ(service, "test");
  EXPECT_EQ(r.MessageText, "connected");
  EXPECT_EQ(r.Level, 3);
  EXPECT_EQ(r.DataFormat, LOG_FORMAT_CONNECTED);
  EXPECT_TRUE(r.Data.empty());
  EXPECT_EQ(r.ThreadId, 0u);
  EXPECT_GT(r.ProcessId, 0u);
  EXPECT_EQ(r.AppName, "test_cloudlog");
  EXPECT_GT(r.TimeStamp, 40000.0);
  ASSERT_TRUE(CloudLog::Logger());
  EXPECT_GT(CloudLog::GetClientID(), 0.0);
  EXPECT_EQ(r.ClientID, CloudLog::GetClientID());

  CloudLog::Send("after", TLogLevel::Error);
  ASSERT_TRUE(Next(r, &service));
  EXPECT_EQ(service, "test");
  // One creation for all three records shows that Connect reused the client the first send had
  // made.
  EXPECT_EQ(created, 1);
  // The hook sees Connect's own record too, in the order of sending.
  EXPECT_EQ(sent, (std::vector<std::string>{"before", "connected", "after"}));

  // The id belongs to one client. It reads 0 while there is none, and the next send makes a second
  // client with a different id.
  double oldId = CloudLog::GetClientID();
  CloudLog::Disconnect();
  EXPECT_EQ(CloudLog::GetClientID(), 0.0);
  CloudLog::Send("again", TLogLevel::Error);
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(created, 2);
  EXPECT_NE(r.ClientID, oldId);
}

// Every way of changing the broker moves a client that already exists, to a Router on a
// port of its own, and the old broker hears nothing more.
TEST_F(CloudLogTest, EveryBrokerChangeMovesTheLiveClient) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::vector<std::string> want;  // texts the new broker gets, in order
  };
  const Case cases[] = {
      {"SetBroker", [](const std::string& e) { CloudLog::SetBroker(e); }, {"moved"}},
      {"Connect", [](const std::string& e) { CloudLog::Connect(e, "svc"); }, {"connected", "moved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On the second pass the setting still names the previous pass's peer, which is gone by now,
    // so the client is brought back to the fixture's broker first.
    CloudLog::SetBroker(broker.endpoint);
    CloudLog::Send("first", TLogLevel::Error);
    TLogMessageProtocol r;
    ASSERT_TRUE(Next(r));
    ASSERT_EQ(r.MessageText, "first");
    // Holding the pointer keeps the object alive, so the later comparison can't be fooled by a new
    // client that happens to get the same address.
    std::shared_ptr<TCloudLogger> live = CloudLog::Logger();

    TBrokerPeer other;
    c.change(other.endpoint);
    EXPECT_EQ(live->Broker(), other.endpoint);  // moved by the change itself, not by a send
    CloudLog::Send("moved", TLogLevel::Error);
    for (const std::string& text : c.want) {
      ASSERT_TRUE(NextFrom(other, r)) << text;
      EXPECT_EQ(r.MessageText, text);
    }
    EXPECT_EQ(CloudLog::Logger(), live);
    // A silent 100 ms is taken as proof that the old broker gets nothing; a longer wait would only
    // slow the test.
    EXPECT_FALSE(Next(r, nullptr, 100));
  }
}

// The worker is held inside a command handler until the log call after a broker change has
// returned; a call that waited for the connection would keep the handler waiting.
TEST_F(CloudLogTest, ALogCallAfterABrokerChangeDoesNotWaitForTheConnection) {
  CloudLog::Send("hello", TLogLevel::Error);
  TLogMessageProtocol r;
  ASSERT_TRUE(Next(r));

  std::mutex lock;
  std::condition_variable changed;
  bool entered = false, returned = false, sawReturn = false;
  CloudLog::Logger()->SetOnQe5Cmd([&](void*, const std::string&, std::string&) {
    std::unique_lock l(lock);
    entered = true;
    changed.notify_all();
    // Well below the connection timeout a waiting log call would sit out.
    sawReturn = changed.wait_for(l, std::chrono::milliseconds(TIMEOUT_CONNECT / 2), [&] { return returned; });
  });
  Command(LOG_FORMAT_QE5, ZCompress("hold"));
  {
    std::unique_lock l(lock);
    ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(30), [&] { return entered; }));
  }
  TBrokerPeer other;
  CloudLog::SetBroker(other.endpoint);
  CloudLog::Send("moved", TLogLevel::Error);
  {
    std::lock_guard l(lock);
    returned = true;
  }
  changed.notify_all();

  // The record, and the reply the worker queued after it, go to the new broker.
  std::vector<std::string> texts;
  while (texts.size() < 2 && NextFrom(other, r)) texts.push_back(r.MessageText);
  CloudLog::Logger()->SetOnQe5Cmd(nullptr);
  std::lock_guard l(lock);
  EXPECT_TRUE(sawReturn);
  EXPECT_EQ(texts, (std::vector<std::string>{"moved", ""}));
}

TEST_F(CloudLogTest, AChangedQueueBoundReachesTheLiveClient) {
  CloudLog::Send("hello", TLogLevel::Error);
  ASSERT_TRUE(CloudLog::Logger());
  // The bound is set after the client was made, so it has to be passed on to that client and not
  // just kept for the next one.
  CloudLog::SetMaxQueuedMessages(7);
  EXPECT_EQ(CloudLog::Logger()->MaxQueuedMessages(), 7u);
}

TEST_F(CloudLogTest, FilteredSends) {
  // SetUp set the level to Warning, which is 2 in the records. Info and FYI fall below it, while a
  // record at Warning itself passes, as "flag" shows further down.
  CloudLog::SendText("quiet", "x", TLogLevel::Info);
  CloudLog::Send("quiet", TLogLevel::FYI);
  EXPECT_FALSE(CloudLog::Logger());  // filtered sends made no client
  CloudLog::EnterMethod("Run");
  rtl::TStringList list;
  list.Add("a b");
  list.Add("c");
  dumptest::TWidget w;
  w.SetName("w1");
  TDumpNode node;
  const uint8_t raw[] = {1, 2, 3};
  CloudLog::SendBoolean("flag", true, TLogLevel::Warning);
  CloudLog::SendInteger("n", -5, TLogLevel::Error);
  CloudLog::SendFloat("f", 0.1, TLogLevel::Error);
  CloudLog::SendFmt("%s has %d items at %.2f%%", {"list", 3, 99.5}, TLogLevel::Error);
  CloudLog::SendStrings("list", &list, TLogLevel::Error);
  // A null list sends nothing at all, so the table has no row for "none".
  CloudLog::SendStrings("none", nullptr, TLogLevel::Error);
  // Empty bytes still give a record, with no data, whereas SendMemory with length 0 gives none.
  // The difference shows in the table: "empty" has a row and "nothing" doesn't.
  CloudLog::SendBytes("empty", TBytes(), TLogLevel::Error);
  CloudLog::SendMemory("mem", raw, 3, TLogLevel::Error);
  CloudLog::SendMemory("nothing", raw, 0, TLogLevel::Error);
  // The method name is prefixed with the object's class, and a component adds its own name:
  // TWidget(w1).Run, against TDumpNode.Walk for a plain object.
  CloudLog::ExitMethod(&w, "Run");
  CloudLog::ExitMethod(&node, "Walk");

  struct Want { std::string text; int32_t level; int32_t format; std::string data; };
  // Rows stand in sending order and are matched one by one, so a call that should have stayed
  // silent would shift every row after it and fail the test.
  const Want want[] = {
      {"Run", LOG_LEVEL_ENTER_METHOD, LOG_FORMAT_NONE, ""},
      {"flag = True", 2, LOG_FORMAT_NONE, ""},
      {"n = -5", 3, LOG_FORMAT_NONE, ""},
      {"f = 0.1", 3, LOG_FORMAT_NONE, ""},
      {"list has 3 items at 99.50%", 3, LOG_FORMAT_NONE, ""},
      {"list", 3, LOG_FORMAT_TSTRINGS, "\"a b\",c"},
      {"empty", 3, LOG_FORMAT_MEMORY, ""},
      {"mem", 3, LOG_FORMAT_MEMORY, "\x01\x02\x03"},
      {"TWidget(w1).Run", LOG_LEVEL_EXIT_METHOD, LOG_FORMAT_NONE, ""},
      {"TDumpNode.Walk", LOG_LEVEL_EXIT_METHOD, LOG_FORMAT_NONE, ""},
  };
  for (const Want& w : want) {
    TLogMessageProtocol r;
    ASSERT_TRUE(Next(r)) << w.text;
    EXPECT_EQ(r.MessageText, w.text);
    EXPECT_EQ(r.Level, w.level) << w.text;
    EXPECT_EQ(r.DataFormat, w.format) << w.text;
    EXPECT_EQ(Str(r.Data), w.data) << w.text;
  }
}

TEST_F(CloudLogTest, ViewerCommandsAreAnswered) {
  // This text is what the client gives back for LOG_FORMAT_REQINIT.
  SetLoggerInfoStr("machine and program");
  CloudLog::Send("hello", TLogLevel::Error);
  TLogMessageProtocol r;
  ASSERT_TRUE(Next(r));

  // Sends one command and takes the next record as its answer. The reply returns to the service
  // that asked, at level 3, with the command's code as its data format.
  auto reply = [&](int32_t code, const TBytes& args = {}) {
    Command(code, args);
    TLogMessageProtocol out;
    std::string service;
    EXPECT_TRUE(Next(out, &service)) << code;
    EXPECT_EQ(service, "viewer");
    EXPECT_EQ(out.Level, 3);
    EXPECT_EQ(out.DataFormat, code);
    EXPECT_EQ(out.MessageText, "");
    return out.Data;
  };

  EXPECT_EQ(Str(reply(LOG_FORMAT_ALIVE)), "AllGood");
  // An unknown code gets nothing: the next reply is the one to the next command.
  Command(7);
  EXPECT_EQ(Str(reply(LOG_FORMAT_REQINIT)), "machine and program");

  // With no handler set, the command is still answered, with a default text. Both directions are
  // compressed, so the test has to unpack the reply.
  EXPECT_EQ(Str(ZDecompress(reply(LOG_FORMAT_QE5, ZCompress("do it")))), "All Good");
  std::mutex seenLock;
  std::string seen;
  CloudLog::Logger()->SetOnQe5Cmd([&](void* sender, const std::string& cmd, std::string& r) {
    EXPECT_EQ(sender, CloudLog::Logger().get());
    // The handler runs on the client's worker while the test thread reads the text, hence the lock
    // on both sides.
    std::lock_guard lock(seenLock);
    seen = cmd;
    r = "";
  });
  TBytes empty = reply(LOG_FORMAT_QE5, ZCompress("clear"));
  {
    std::lock_guard lock(seenLock);
    EXPECT_EQ(seen, "clear");
  }
  // A handler that clears the reply still gets it sent: the data is the compressed form of an
  // empty string, which is not the same as no bytes.
  EXPECT_EQ(empty, ZCompress(""));

  TLogMemoryUsageProtocol mu;
  Decode(reply(LOG_FORMAT_MEMORY_USAGE), mu);
  EXPECT_TRUE(mu.Entries.empty());
  EXPECT_GT(mu.AllocatedBytes, 0);

  // With no subscriber there are no watches, and a record without watches encodes to zero bytes.
  EXPECT_TRUE(reply(LOG_FORMAT_LIVE_WATCHES).empty());
  int sub = rtl::TMessageManager::DefaultManager().Subscribe<TLiveWatchesMessage>(
      [](const void*, TLiveWatchesMessage& m) {
        // The request arrives on the worker but the watches are gathered on the main thread. This
        // works because Receive keeps processing main-thread messages while the test waits for the
        // reply.
        EXPECT_TRUE(rtl::IsMainThread());
        m.Add("a", "1");
        m.Add("ok", true, TWatchAlign::Right);
        m.Add("pi", 3.14159, 2);
      });
  TLogLiveWatchesProtocol lw;
  Decode(reply(LOG_FORMAT_LIVE_WATCHES), lw);
  rtl::TMessageManager::DefaultManager().Unsubscribe(sub);
  ASSERT_EQ(lw.Watches.size(), 3u);
  EXPECT_EQ(lw.Watches[0].Name, "a");
  EXPECT_EQ(lw.Watches[1].Value, "True");
  EXPECT_EQ(lw.Watches[1].ValueAlign, TWatchAlign::Right);
  // Two decimals were asked for, so 3.14159 is shown as 3.14.
  EXPECT_EQ(lw.Watches[2].Value, "3.14");
}

TEST_F(CloudLogTest, BadCommandsGetNoReply) {
  TLogCapture log;
  CloudLog::Send("hello", TLogLevel::Error);
  TLogMessageProtocol r;
  ASSERT_TRUE(Next(r));

  Command(LOG_FORMAT_QE5, TBytes{1, 2, 3});  // not zlib data
  EXPECT_TRUE(log.WaitFor("Error! Recv exception [Invalid zlib data]", 20000));
  Command(LOG_FORMAT_QE5);  // empty Args
  // 20 MiB of zeros compress to a few KiB; they must not be inflated.
  std::string bomb(20u << 20, '\0');
  Command(LOG_FORMAT_QE5, ZCompress(bomb));
  EXPECT_TRUE(log.WaitFor("Error! Recv exception [Inflated data too large]", 20000));
  broker.SendTo(identity, 5, {"viewer", "\x08"});  // a record cut short
  broker.SendTo(identity, 5, {"viewer"});           // no record at all
  // A good command goes last. If any of the bad ones had been answered, that reply would arrive
  // before this one and fail the format check; the answer also shows that the worker survived them
  // all.
  Command(LOG_FORMAT_ALIVE);
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(r.DataFormat, LOG_FORMAT_ALIVE);
  EXPECT_FALSE(Next(r, nullptr, 100));
}

TEST_F(CloudLogTest, FullQueueDropsTheOldestAndReportsTheCount) {
  TCloudLogger logger;  // not connected yet: records wait in its queue
  logger.SetMaxQueuedMessages(3);
  // Five records meet a bound of three: m1 and m2 are dropped, and m3 to m5 stay.
  for (int i = 1; i <= 5; ++i) logger.Send("", "m" + std::to_string(i), 3, LOG_FORMAT_NONE, {}, "", {});
  EXPECT_EQ(logger.QueuedMessages(), 3u);
  // Gives the waiting client somewhere to send to, and the queue is delivered oldest first.
  logger.SetBroker(broker.endpoint);
  TLogMessageProtocol r;
  for (int i = 3; i <= 5; ++i) {
    ASSERT_TRUE(Next(r));
    EXPECT_EQ(r.MessageText, "m" + std::to_string(i));
  }
  // The loss is reported by the next log call, as a warning placed ahead of that call's own
  // record.
  logger.Send("", "next", 3, LOG_FORMAT_NONE, {}, "", {});
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(r.Level, static_cast<int32_t>(TLogLevel::Warning));
  EXPECT_EQ(r.MessageText, "2 queued log messages were dropped");
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(r.MessageText, "next");
  // Once reported, the count isn't repeated: the next record comes without a warning in front.
  logger.Send("", "calm", 3, LOG_FORMAT_NONE, {}, "", {});
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(r.MessageText, "calm");
}

TEST(ObjectDump, ClassFirstRepeatsAndDepth) {
  TDumpNode a, b;
  a.Name = "a";
  a.Next = &a;    // refers back to itself
  a.Other = &b;
  b.Name = "b\"q";
  b.Other = &b;

  // The depth counts objects: a is the first level and b the second, so with a limit of 3 the
  // references inside b are still shown. An object already met is written as class and address,
  // which keeps the cycles from running on.
  auto j = nlohmann::ordered_json::parse(CloudLog::ObjectToJson(&a, rtl::TMemberVisibility::mvPublished, 3));
  EXPECT_EQ(j.begin().key(), "@Class");
  EXPECT_EQ(j["@Class"], "TDumpNode");
  EXPECT_EQ(j["Next"], Ref(&a));
  EXPECT_EQ(j["Other"]["@Class"], "TDumpNode");
  EXPECT_EQ(j["Other"]["Name"], "b\"q");
  EXPECT_EQ(j["Other"]["Other"], Ref(&b));  // a second appearance, not only a cycle
  EXPECT_EQ(j["Colors"], "[cRed,cBlue]");
  EXPECT_EQ(j["Count"], "0");
  EXPECT_FALSE(j.contains("Boom"));     // unreadable: left out
  EXPECT_FALSE(j.contains("FSecret"));  // private field below published
  auto two = nlohmann::ordered_json::parse(CloudLog::ObjectToJson(&a, rtl::TMemberVisibility::mvPublished, 2));
  EXPECT_EQ(two["Next"], Ref(&a));
  EXPECT_FALSE(two["Other"].contains("Other"));  // at the depth, references are left out

  // Going down to mvPrivate brings in every registered entry in order of registration, with "Name"
  // kept once. Other points to an object, so it is left out at this depth, and Boom can't be read.
  auto all = nlohmann::ordered_json::parse(CloudLog::ObjectToJson(&b, rtl::TMemberVisibility::mvPrivate, 1));
  std::vector<std::string> keys;
  for (auto it = all.begin(); it != all.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"@Class", "FSecret", "Name", "Count", "Next", "Colors"}));
  EXPECT_EQ(all["Name"], "0");       // the public field came first
  EXPECT_EQ(all["Next"], "(empty)");  // depth 1: none still shows, references are left out

  // A depth of 0 and a null object both give an empty string, not an empty JSON object.
  EXPECT_EQ(CloudLog::ObjectToJson(&a, rtl::TMemberVisibility::mvPublished, 0), "");
  EXPECT_EQ(CloudLog::ObjectToJson(nullptr, rtl::TMemberVisibility::mvPublished, 3), "");
}

TEST_F(CloudLogTest, ObjectSendCarriesCompressedDump) {
  TDumpNode a;
  // At depth 0 the dump is empty, but the record is still sent, with no data. The second call, at
  // depth 2, carries the JSON compressed.
  CloudLog::SendObject("obj", &a, rtl::TMemberVisibility::mvPublished, 0, TLogLevel::Error);
  CloudLog::SendObject("obj", &a, rtl::TMemberVisibility::mvPublished, 2, TLogLevel::Error);
  TLogMessageProtocol r;
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(r.DataFormat, LOG_FORMAT_OBJECT);
  EXPECT_TRUE(r.Data.empty());
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(Str(ZDecompress(r.Data)), CloudLog::ObjectToJson(&a, rtl::TMemberVisibility::mvPublished, 2));
}

// Senders on several threads while the client is let go and made again: every send either
// reaches a live client or makes one, none uses a client after it was freed, and the bound
// holds once the senders stop.
TEST_F(CloudLogTest, SendersOnManyThreadsWhileTheClientIsLetGo) {
  CloudLog::SetMaxQueuedMessages(50);
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t)
    senders.emplace_back([&] {
      while (!stop) CloudLog::Send("flood", 3, "", LOG_FORMAT_NONE, {});
    });
  // Each round waits until a sender has made a client again, so all twenty calls to Disconnect
  // have a client to let go while the others are sending.
  for (int i = 0; i < 20; ++i) {
    while (!CloudLog::Logger()) std::this_thread::yield();
    CloudLog::Disconnect();
  }
  stop = true;
  // The senders must be finished before the last send. Only then does that send trim the queue for
  // good and make the check of the bound reliable.
  for (auto& t : senders) t.join();
  CloudLog::Send("last", 3, "", LOG_FORMAT_NONE, {});
  ASSERT_TRUE(CloudLog::Logger());
  EXPECT_LE(CloudLog::Logger()->QueuedMessages(), 50u);
  TLogMessageProtocol r;
  // "last" is the newest record and the queue drops its oldest, so it must get through; the loop
  // reads past whatever is left of the flood.
  bool sawLast = false;
  while (!sawLast && Next(r)) sawLast = r.MessageText == "last";
  EXPECT_TRUE(sawLast);
}

// Many threads fill a client that has no broker yet: the queue keeps to its bound once they
// are done, and what went is counted.
TEST_F(CloudLogTest, FullQueueUnderManySendersKeepsItsBoundAndCounts) {
  TCloudLogger logger;
  logger.SetMaxQueuedMessages(100);
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) logger.Send("", "m", 3, LOG_FORMAT_NONE, {}, "", {});
    });
  for (auto& t : senders) t.join();
  logger.Send("", "m", 3, LOG_FORMAT_NONE, {}, "", {});  // a sender after the others trims what they left
  EXPECT_EQ(logger.QueuedMessages(), 100u);
  // Without a broker no record leaves the queue by being sent, so each one is either waiting or
  // counted as dropped: 4 x 2000 + 1 = 8001, of which 100 wait and 7901 were dropped.
  EXPECT_EQ(logger.DroppedCount() + logger.QueuedMessages(), 8001u);
}

// A program whose main thread never processes its messages still answers the watches
// command (with none, after a bounded wait) and goes on sending its records.
TEST_F(CloudLogTest, AWatchesCommandDoesNotHoldUpAProgramThatNeverProcessesItsMessages) {
  CloudLog::Send("first", 3, "", LOG_FORMAT_NONE, {});
  TLogMessageProtocol r;
  ASSERT_TRUE(Next(r));
  ASSERT_EQ(r.MessageText, "first");
  Command(LOG_FORMAT_LIVE_WATCHES);
  CloudLog::Send("after", 3, "", LOG_FORMAT_NONE, {});
  // Received off the main thread, which meanwhile only waits: nothing processes its messages.
  auto received = std::async(std::launch::async, [&] {
    std::vector<std::string> seen;
    TLogMessageProtocol next;
    while (seen.size() < 2 && NextFrom(broker, next, nullptr, 10000)) {
      seen.push_back(next.DataFormat == LOG_FORMAT_LIVE_WATCHES ? "watches:" + Str(next.Data) : next.MessageText);
    }
    std::sort(seen.begin(), seen.end());
    return seen;
  });
  EXPECT_EQ(received.get(), (std::vector<std::string>{"after", "watches:"}));
  CloudLog::Send("later", 3, "", LOG_FORMAT_NONE, {});
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(r.MessageText, "later");
}
