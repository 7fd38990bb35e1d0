#pragma once
// The headless Linux platform. The Qt application derives from it and overrides what the
// toolkit knows better.
//
// Ownership: one instance, installed at start-up and kept until the process ends. Threading:
// its services may be called from any thread; the debug output is serialised. Failure: a
// service the machine lacks answers with an empty text or false; nothing throws.
#include "korvane/rtl/platform.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TLinuxPlatform : public IPlatform {
 public:
  std::string DeviceName() override;
  std::string UserName() override;
  std::string DeviceSummary() override;
  std::string PackageVersion() override;
  std::string PackageBuild() override;
  std::string OSName() override;
  std::string OSEdition() override;
  std::string OSVersion() override;
  std::string Model() override;
  std::string Vendor() override;
  std::string Mainboard() override;
  std::string HostName() override;
  std::vector<std::string> LocalAddresses() override;
  std::vector<std::string> MacAddresses() override;
  std::vector<TDisplay> Displays() override;
  void MessageBox(const std::string& text) override;
  void DebugOutput(const std::string& text) override;
  uint64_t ResidentMemory() override;
};

}  // namespace rtl

#pragma GCC visibility pop
