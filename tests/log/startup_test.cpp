// Module start-up end to end: the counts it leaves, and what a real broker socket receives
// from vrid.Init, in order.
#include <gtest/gtest.h>

#include "cloudlog/broker_peer.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/log_records.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/startup/module_startup.h"
#include "korvane/log/watch.h"
#include "korvane/rtl/main_thread.h"

namespace {

struct Record {
  cloudlog::TZFrame identity;
  std::string service;
  cloudlog::TLogMessageProtocol rec;
};

// Takes apart [identity, "", 05, service, record] as a Router receives it: the socket's
// receive has already checked and removed the checksum frame the Dealer appended.
Record receiveRecord(cloudlog::testing::TBrokerPeer& peer) {
  Record r;
  auto m = peer.Receive();
  if (!m) {
    ADD_FAILURE() << "no record";
    return r;
  }
  EXPECT_EQ(m->Count(), 5u);
  r.identity = *m->Pop();
  EXPECT_EQ(m->PopString(), "");    // delimiter
  EXPECT_EQ(m->PopEnum(1), 5u);     // ClientMessage
  r.service = m->PopString();
  m->PopProtocolBuffer(r.rec);
  return r;
}

TEST(Startup, CountsAfterStartupAndInitAndTheBrokerSeesThemInOrder) {
  if (applog::LogListExists()) GTEST_SKIP() << "needs a fresh process (ctest runs each test alone)";
  applog::StartModules();
  EXPECT_EQ(applog::VridGlobalMsgCount.load(), 1);  // "Watches created"
  EXPECT_EQ(applog::vridCFG("TWatch").msgcount(), 1);
  ASSERT_NE(applog::wm(), nullptr);
  ASSERT_NE(applog::wm()->msgwatch, nullptr);
  EXPECT_EQ(applog::wm()->msgwatch->count.load(), 0);  // wm was not yet set while it logged
  EXPECT_FALSE(applog::vrid().Connected());
  EXPECT_EQ(cloudlog::CloudLog::LogLevel(), cloudlog::TLogLevel::Warning);
  EXPECT_TRUE(applog::oLog() != nullptr);

  cloudlog::testing::TBrokerPeer peer;
  std::string port = peer.endpoint.substr(peer.endpoint.rfind(':') + 1);
  applog::vrid().Init("127.0.0.1", "test", std::stoi(port));

  EXPECT_TRUE(applog::vrid().Connected());
  EXPECT_GT(applog::vrid().Clientid(), 0.0);
  EXPECT_EQ(applog::vrid().msgcount(), 3);
  EXPECT_EQ(applog::VridGlobalMsgCount.load(), 4);
  EXPECT_EQ(applog::wm()->msgwatch->count.load(), 3);
  EXPECT_LE(applog::wm()->msgwatch->FirstMsg.Get().value, applog::wm()->msgwatch->connected.Get().value);
  EXPECT_EQ(applog::vrid().LogURI, "tcp://127.0.0.1:" + port);

  Record connected = receiveRecord(peer);
  EXPECT_EQ(connected.service, "test");
  EXPECT_EQ(connected.rec.MessageText, "connected");
  EXPECT_EQ(connected.rec.Level, 3);
  EXPECT_EQ(connected.rec.DataFormat, -1);
  Record started = receiveRecord(peer);
  EXPECT_EQ(started.rec.MessageText, "Timer Started [GetInfoIf]");
  EXPECT_EQ(started.rec.Level, 1);
  Record ended = receiveRecord(peer);
  EXPECT_EQ(ended.rec.MessageText.rfind("TIMER ENDED [GetInfoIf] ms: ", 0), 0u);
  EXPECT_EQ(ended.rec.Level, 1);
  Record info = receiveRecord(peer);
  EXPECT_EQ(info.service, "test");
  EXPECT_EQ(info.rec.Level, 1);
  EXPECT_EQ(info.rec.MessageText.rfind("!n=", 0), 0u);
  EXPECT_EQ(info.rec.MessageText, cloudlog::LoggerInfoStr());
  EXPECT_EQ(info.rec.LogClass, "");  // the process-wide logger has no owner class

  // The viewer asks for live watches: a running watches thread answers through the logger.
  applog::vrid().SetEnableWatches(true);
  applog::wm()->SetInterval(10);
  applog::wm()->SetEnabled(true);
  for (int i = 0; i < 500 && applog::wm()->AllValues().size() < 4; ++i)
    rtl::WaitAndProcessMessages(std::chrono::milliseconds(5));
  cloudlog::TLogCommandProtocol ask;
  ask.Command = cloudlog::LOG_FORMAT_LIVE_WATCHES;
  cloudlog::TBytes askBytes = cloudlog::Encode(ask);
  peer.SendTo(info.identity, 5, {"test", std::string(askBytes.begin(), askBytes.end())});
  Record reply;
  for (int i = 0; i < 20; ++i) {  // log lines of the watches may come first
    reply = receiveRecord(peer);
    if (reply.rec.DataFormat == cloudlog::LOG_FORMAT_LIVE_WATCHES) break;
  }
  ASSERT_EQ(reply.rec.DataFormat, cloudlog::LOG_FORMAT_LIVE_WATCHES);
  EXPECT_EQ(reply.rec.Level, 3);
  cloudlog::TLogLiveWatchesProtocol watches;
  cloudlog::Decode(reply.rec.Data, watches);
  std::vector<std::string> names;
  for (const auto& w : watches.Watches) {
    names.push_back(w.Name);
    EXPECT_EQ(w.ValueAlign, cloudlog::TWatchAlign::Left);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"TMsgWatch.connected", "TMsgWatch.FirstMsg", "TMsgWatch.LastMsg",
                                             "TMsgWatch.count"}));
  applog::wm()->SetEnabled(false);
}

}  // namespace
