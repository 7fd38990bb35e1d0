// The headless Linux platform: everything from the kernel's files and the C library.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "korvane/rtl/files.h"
#include "korvane/rtl/linux_platform.h"
#include "korvane/rtl/strutils.h"

namespace rtl {

namespace {

// First line of a small system file, trimmed; empty when unreadable.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return Trim(line);
}

// Tries the second path only when reading the first one throws. If both fail the text is empty,
// and OsReleaseValue then returns an empty string for any key.
std::string OsRelease() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    try {
      return ReadTextFile(path);
    } catch (const EFileError&) {
    }
  }
  return {};
}

}  // namespace

std::string TLinuxPlatform::DeviceName() {
  std::string host = HostName();
  // "pc1.lan" gives "pc1". Without a dot, find returns npos and substr keeps the whole name.
  return host.substr(0, host.find('.'));
}

std::string TLinuxPlatform::UserName() {
  // pw's strings point into this buffer, so it has to live until pw_name has been copied into the
  // result.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user id has no entry, leaving found null, so both have to
  // be checked. USER is the fallback, for example in a container that runs under an unlisted id.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
    return found->pw_name;
  const char* env = std::getenv("USER");
  return env ? env : "";
}

std::string TLinuxPlatform::DeviceSummary() {
  utsname u{};
  if (uname(&u) != 0) return {};
  // Gives text of the form "Linux 6.1.0 x86_64".
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

std::string TLinuxPlatform::PackageVersion() { return KORVANE_VERSION; }
std::string TLinuxPlatform::PackageBuild() { return KORVANE_BUILD; }

std::string TLinuxPlatform::OSName() { return OsReleaseValue(OsRelease(), "NAME"); }
// VARIANT is optional in os-release, so an empty result is normal on many distributions.
std::string TLinuxPlatform::OSEdition() { return OsReleaseValue(OsRelease(), "VARIANT"); }
std::string TLinuxPlatform::OSVersion() { return OsReleaseValue(OsRelease(), "VERSION_ID"); }

// The kernel provides these DMI files only on machines whose firmware has the tables. Elsewhere
// FirstLine returns an empty string.
std::string TLinuxPlatform::Model() { return FirstLine("/sys/class/dmi/id/product_name"); }
std::string TLinuxPlatform::Vendor() { return FirstLine("/sys/class/dmi/id/sys_vendor"); }
std::string TLinuxPlatform::Mainboard() { return FirstLine("/sys/class/dmi/id/board_name"); }

std::string TLinuxPlatform::HostName() {
  char buf[256] = {};
  // The last byte is held back and stays zero, so buf is terminated even if the name is cut off.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// Gives one entry per IPv4 or IPv6 address, so an interface may appear several times. The loopback
// addresses are included.
std::vector<std::string> TLinuxPlatform::LocalAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // ifa_addr is null for an interface that has no address.
    if (!a->ifa_addr) continue;
    // INET6_ADDRSTRLEN is the larger of the two address text sizes, so it serves both families.
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

std::vector<std::string> TLinuxPlatform::MacAddresses() {
  std::vector<std::string> out;
  std::error_code ec;
  std::vector<std::filesystem::path> ifaces;
  // The error_code forms of the constructor and of increment end the loop on failure instead of
  // throwing, so a missing folder gives an empty list.
  for (auto it = std::filesystem::directory_iterator("/sys/class/net", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ifaces.push_back(it->path());
  std::sort(ifaces.begin(), ifaces.end());  // stable order across calls
  for (const auto& p : ifaces) {
    std::string mac = FirstLine((p / "address").string());
    // Skips interfaces without a real hardware address, such as loopback, which reports
    // 00:00:00:00:00:00.
    if (mac.empty() || mac.find_first_not_of("0:") == std::string::npos) continue;
    out.push_back(mac);
  }
  return out;
}

std::vector<TDisplay> TLinuxPlatform::Displays() { return {}; }

// There is no window to show, so the text goes to stderr and the call returns at once without
// waiting for the user.
void TLinuxPlatform::MessageBox(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void TLinuxPlatform::DebugOutput(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

uint64_t TLinuxPlatform::ResidentMemory() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  // statm counts in pages, and the resident count is its second field, so the total size must be
  // read first. 2500 resident pages of 4096 bytes give 10240000. 0 means the figure could not be
  // read.
  if (!(in >> size >> resident)) return 0;
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

std::unique_ptr<IPlatform> MakeLinuxPlatform() { return std::make_unique<TLinuxPlatform>(); }

}  // namespace rtl
