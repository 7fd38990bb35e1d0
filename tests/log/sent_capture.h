#pragma once
// Captures every record the loggers hand to the cloud logger (any thread), through the sent
// notification of a logger of its own, with a local Router playing the broker. The filter
// is Info while a capture lives, so lines at every level arrive.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "cloudlog/broker_peer.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/log_registry.h"
#include "korvane/log/logger.h"
#include "korvane/startup/module_startup.h"

namespace testlog {

struct TSentRecord {
  std::string msg;
  std::string level;
};

class TSentCapture {
 public:
  TSentCapture() {
    applog::StartModules();
    static auto* peer = new cloudlog::testing::TBrokerPeer;  // kept: the client may still send
    cloudlog::CloudLog::SetBroker(peer->endpoint);
    cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Info);
    // A configuration file left by another suite must not silence the classes looked at.
    for (const char* cls : {"TWatch", "TJSerial", "tSerializeroptions", "TaRTTI"})
      if (applog::tLogClassCFG* e = applog::vridCFG(cls).MyCFG()) e->SetEnable(true);
    hook().SetOnLogSent([this](const std::string& m, const std::string& l, const std::string&, int32_t,
                               const cloudlog::TBytes&) {
      std::lock_guard lock(mutex_);
      records_.push_back({m, l});
    });
  }
  ~TSentCapture() {
    hook().SetOnLogSent(nullptr);
    cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Warning);
  }
  TSentCapture(const TSentCapture&) = delete;
  TSentCapture& operator=(const TSentCapture&) = delete;

  std::vector<TSentRecord> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> r;
    for (const auto& rec : Records()) r.push_back(rec.msg);
    return r;
  }
  // Lines that begin with the prefix, in order.
  std::vector<std::string> Matching(const std::string& prefix) const {
    std::vector<std::string> r;
    for (const auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) r.push_back(l);
    return r;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  static applog::tLogTest& hook() { return applog::vridCFG("TSentCapture"); }

  mutable std::mutex mutex_;
  std::vector<TSentRecord> records_;
};

}  // namespace testlog
