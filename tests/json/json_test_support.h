#pragma once
// What the persistence tests share: module start-up, restoring the engine's process-wide
// settings after each test, and capturing the records the class loggers send.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloudlog/broker_peer.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/json/persistence.h"
#include "korvane/json/xj_ops.h"
#include "korvane/json/xj_settings.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"

namespace ptest {

// Puts the engine's process-wide settings back as a test found them.
class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xjson::StartJsonSettings();
    classType_ = xjson::XPersistence::ClassTypeVariable;
    exclude_ = xjson::XPersistence::FExcludeProperties;
    io_ = xjson::XPersistence::FIOReference;
    root_ = xjson::XPersistence::FRootObject;
    exComps_ = xjson::gExcludeComponents;
  }
  void TearDown() override {
    xjson::XPersistence::ClassTypeVariable = classType_;
    xjson::XPersistence::FExcludeProperties = exclude_;
    xjson::XPersistence::FIOReference = io_;
    xjson::XPersistence::FRootObject = root_;
    xjson::gExcludeComponents = exComps_;
    xjson::XPersistence::FOnCustomWriteProperty = nullptr;
    xjson::XPersistence::FOnCustomReadProperty = nullptr;
  }

  // A log receiver for writers and readers.
  xjson::txjLogEvent Collect(std::vector<std::string>& lines) {
    return [&lines](const std::string& s) { lines.push_back(s); };
  }

 private:
  std::string classType_;
  xjson::XExcludePropertyListArray exclude_;
  rtl::TObject* io_ = nullptr;
  rtl::TObject* root_ = nullptr;
  bool exComps_ = false;
};

// Switches the JSON classes' loggers on, points the cloud logger at a local broker and
// collects the text of every record sent; puts everything back when it goes.
class LoggedRecords {
 public:
  LoggedRecords() {
    static auto* peer = new cloudlog::testing::TBrokerPeer;  // one for the whole run
    cloudlog::CloudLog::SetBroker(peer->endpoint);
    level_ = cloudlog::CloudLog::LogLevel();
    cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Info);
    xjson::xjGlobals().setlog(true);
    hook().SetOnLogSent([this](const std::string& m, const std::string&, const std::string&, int32_t,
                               const cloudlog::TBytes& d) {
      texts.push_back(m);
      data.emplace_back(d.begin(), d.end());
    });
  }
  ~LoggedRecords() {
    hook().SetOnLogSent(nullptr);
    xjson::xjGlobals().setlog(false);
    cloudlog::CloudLog::SetLogLevel(level_);
  }
  LoggedRecords(const LoggedRecords&) = delete;
  LoggedRecords& operator=(const LoggedRecords&) = delete;

  bool Has(const std::string& text) const {
    for (const auto& t : texts)
      if (t == text) return true;
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    for (const auto& t : texts)
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::vector<std::string> texts;
  std::vector<std::string> data;

 private:
  static applog::tLogTest& hook() { return applog::vridCFG("JsonTestCapture"); }
  cloudlog::TLogLevel level_;
};

inline bool Contains(const std::vector<std::string>& lines, const std::string& s) {
  for (const auto& l : lines)
    if (l == s) return true;
  return false;
}

}  // namespace ptest
