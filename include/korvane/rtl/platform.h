#pragma once
// The few services taken from the platform. The headless Linux implementation is the
// default; the Qt application replaces it where it knows better (displays, message box,
// debug output).
//
// Ownership: the installed platform is kept until the process ends; installing replaces the
// default. Threading: install before other threads start; the services themselves may be called
// from any thread. Failure: nothing throws; a missing service answers empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

struct TDisplay {
  int left = 0, top = 0, width = 0, height = 0;
  double scale = 1.0;
  bool primary = false;
};

class IPlatform {
 public:
  virtual ~IPlatform() = default;
  virtual std::string DeviceName() = 0;      // short host name
  virtual std::string UserName() = 0;        // login name of the effective user
  virtual std::string DeviceSummary() = 0;   // OS release and machine
  virtual std::string PackageVersion() = 0;  // "a.b.c"
  virtual std::string PackageBuild() = 0;    // "d"
  virtual std::string OSName() = 0;
  virtual std::string OSEdition() = 0;
  virtual std::string OSVersion() = 0;
  virtual std::string Model() = 0;  // empty when unknown
  virtual std::string Vendor() = 0;
  virtual std::string Mainboard() = 0;
  virtual std::string HostName() = 0;
  virtual std::vector<std::string> LocalAddresses() = 0;  // IPv4 and IPv6 text
  virtual std::vector<std::string> MacAddresses() = 0;    // without all-zero ones
  virtual std::vector<TDisplay> Displays() = 0;
  virtual void MessageBox(const std::string& text) = 0;
  virtual void DebugOutput(const std::string& text) = 0;
  virtual uint64_t ResidentMemory() = 0;  // bytes; 0 when unknown
};

IPlatform& Platform();
// Replaces the process-wide platform. The previous one is kept alive, so references
// taken from Platform() earlier stay valid.
void SetPlatform(std::unique_ptr<IPlatform> platform);

// The headless implementation (TLinuxPlatform in rtl/linux_platform.h).
std::unique_ptr<IPlatform> MakeLinuxPlatform();

// Value of KEY in os-release text (quotes removed), empty when absent.
std::string OsReleaseValue(const std::string& osRelease, const std::string& key);

}  // namespace rtl

#pragma GCC visibility pop
