// The logger's connection calls move a broker client that already exists: a line logged
// before Init (a configuration fault, say) makes the client for the default broker, and
// every later Init or init must still take it, and what it queued, to the broker named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cloudlog/broker_peer.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/format.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/startup/module_startup.h"

namespace {

using cloudlog::CloudLog;
using cloudlog::TLogLevel;
using cloudlog::testing::TBrokerPeer;

int Port(const std::string& endpoint) { return std::stoi(endpoint.substr(endpoint.rfind(':') + 1)); }

// The records the peer gets up to and including the one with text `last`; stops early when
// nothing more comes.
std::vector<cloudlog::TLogMessageProtocol> RecordsUntil(TBrokerPeer& peer, const std::string& last) {
  std::vector<cloudlog::TLogMessageProtocol> records;
  while (records.empty() || records.back().MessageText != last) {
    auto m = peer.Receive();
    if (!m) break;
    m->Pop();        // identity
    m->PopString();  // delimiter
    m->PopEnum(1);   // command
    m->PopString();  // service
    cloudlog::TLogMessageProtocol r;
    if (!m->PopProtocolBuffer(r)) break;
    records.push_back(std::move(r));
  }
  return records;
}

std::vector<std::string> TextsUntil(TBrokerPeer& peer, const std::string& last) {
  std::vector<std::string> texts;
  for (auto& r : RecordsUntil(peer, last)) texts.push_back(r.MessageText);
  return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class BrokerChange : public ::testing::Test {
 protected:
  void SetUp() override {
    applog::StartModules();
    CloudLog::Disconnect();
    // Stands in for the default broker, absent in a test run; nobody can listen on port 1
    // without privileges, so no other suite answers in its place.
    CloudLog::SetBroker("tcp://127.0.0.1:1");
    CloudLog::SetLogLevel(TLogLevel::Warning);
    applog::vrid().SetEnabled(true);
  }
  void TearDown() override {
    CloudLog::Disconnect();
    CloudLog::SetService("Default");
    CloudLog::SetLogLevel(TLogLevel::Warning);
    ::unsetenv("KORVANE_BROKER_HOST2");
  }
};

TEST_F(BrokerChange, EveryInitMovesTheClientMadeBeforeIt) {
  applog::tLogTest& log = applog::vrid();
  log.error(rtl::Variant(std::string("before init")), applog::xError);
  auto live = CloudLog::Logger();
  ASSERT_TRUE(live);

  TBrokerPeer first;  // a port of its own, not the default
  log.Init("127.0.0.1", "svc", Port(first.endpoint));
  log.error(rtl::Variant(std::string("after init")), applog::xError);
  std::vector<std::string> texts = TextsUntil(first, "after init");
  EXPECT_TRUE(Has(texts, "before init"));  // it waited in the queue and moved along
  EXPECT_TRUE(Has(texts, "connected"));
  EXPECT_TRUE(Has(texts, "after init"));
  EXPECT_EQ(CloudLog::Logger(), live);

  TBrokerPeer second;
  log.Init("127.0.0.1", "svc2", Port(second.endpoint));
  log.error(rtl::Variant(std::string("second init")), applog::xError);
  texts = TextsUntil(second, "second init");
  EXPECT_TRUE(Has(texts, "connected"));
  EXPECT_TRUE(Has(texts, "second init"));

  // init() names the second default host on the default port; the client follows it and
  // the broker before hears nothing more.
  ::setenv("KORVANE_BROKER_HOST2", "127.0.0.1", 1);
  log.init();
  EXPECT_EQ(live->Broker(), "tcp://127.0.0.1:7337");
  log.error(rtl::Variant(std::string("after init()")), applog::xError);
  EXPECT_EQ(second.Receive(200), nullptr);
}

// Both ways of logging put their caller's file, line and function on the wire, with the
// sending thread's id and name; the specified ThreadId field stays 0.
TEST_F(BrokerChange, RecordsCarryTheirCallSiteAndThread) {
  applog::tLogTest& log = applog::vrid();
  TBrokerPeer peer;
  log.Init("127.0.0.1", "svc", Port(peer.endpoint));
  const uint32_t oldLine = __LINE__ + 1;
  log.error(rtl::Variant(std::string("old call")), applog::xError);
  const uint32_t newLine = __LINE__ + 1;
  KORVANE_ERROR(log, "new call {}", 2);
  std::vector<cloudlog::TLogMessageProtocol> records = RecordsUntil(peer, "new call 2");
  auto find = [&](const std::string& text) {
    auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.MessageText == text; });
    return it == records.end() ? cloudlog::TLogMessageProtocol{} : *it;
  };
  const struct {
    const char* text;
    uint32_t line;
  } cases[] = {{"old call", oldLine}, {"new call 2", newLine}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    cloudlog::TLogMessageProtocol r = find(c.text);
    EXPECT_TRUE(r.SourceFile.ends_with("broker_change_test.cpp")) << r.SourceFile;
    EXPECT_EQ(r.SourceLine, c.line);
    EXPECT_EQ(r.SourceFunction, "TestBody");  // the test's own function, as the compiler names it
    EXPECT_EQ(r.ThreadName, "main");
    EXPECT_NE(r.ThreadNativeId, 0u);
    EXPECT_EQ(r.ThreadId, 0u);
    EXPECT_GT(r.Sequence, 0u);
  }
}

}  // namespace
