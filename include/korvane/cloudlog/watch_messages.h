#pragma once
// The two broadcast messages by which the cloud logger asks the rest of the program for
// live watches and for live instances of classes.
//
// Ownership: published on the process-wide message manager by the cloud logger, which
// owns the message; subscribers only fill it. Threading: filled on the thread that
// publishes (the main thread), read by the publisher after the publish. Failure: nothing
// here throws (allocation aside).
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/cloudlog/log_records.h"
#include "korvane/rtl/message_manager.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

class TLiveWatchesMessage : public rtl::TMessageBase {
 public:
  void Add(const std::string& AName, const std::string& AValue, TWatchAlign AValueAlign = TWatchAlign::Left);
  void Add(const std::string& AName, const char* AValue, TWatchAlign AValueAlign = TWatchAlign::Left) {
    Add(AName, std::string(AValue), AValueAlign);
  }
  void Add(const std::string& AName, int32_t AValue, TWatchAlign AValueAlign = TWatchAlign::Left);
  void Add(const std::string& AName, bool AValue, TWatchAlign AValueAlign = TWatchAlign::Left);
  // Fixed point with ANumDecimals digits after a "." (at most 15 significant digits).
  void Add(const std::string& AName, double AValue, int ANumDecimals, TWatchAlign AValueAlign = TWatchAlign::Left);
  std::vector<TLiveWatch> GetWatches() const { return FWatches; }

 private:
  std::vector<TLiveWatch> FWatches;
};

class TGetInstancesMessage : public rtl::TMessageBase {
 public:
  explicit TGetInstancesMessage(std::vector<uint64_t> AClasses) : FClasses(std::move(AClasses)) {}
  const std::vector<uint64_t>& Classes() const { return FClasses; }
  // Filled by the subscribers.
  TLogMemoryUsageProtocol Protocol;

 private:
  std::vector<uint64_t> FClasses;
};

}  // namespace cloudlog

#pragma GCC visibility pop
