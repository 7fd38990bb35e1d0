/*
 * Exercises the Linux platform layer, the lookup of values in os-release text, and the replacement
 * of the process-wide platform object. Facts about the host vary between machines, so they are
 * mostly checked for shape and not for exact values. The last test alters global state and
 * installs a Linux platform again before it ends.
 */
#include "korvane/rtl/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "korvane/rtl/linux_platform.h"

namespace {

TEST(Platform, HeadlessLinuxAnswers) {
  rtl::TLinuxPlatform p;
  EXPECT_EQ(p.PackageVersion(), KORVANE_VERSION);
  EXPECT_EQ(p.PackageBuild(), KORVANE_BUILD);
  EXPECT_FALSE(p.HostName().empty());
  EXPECT_EQ(p.DeviceName().find('.'), std::string::npos);
  EXPECT_FALSE(p.UserName().empty());
  EXPECT_NE(p.DeviceSummary().find("Linux"), std::string::npos);
  EXPECT_FALSE(p.OSName().empty());
  EXPECT_TRUE(p.Displays().empty());
  EXPECT_GT(p.ResidentMemory(), 0u);
  // Resident memory is counted in whole pages, so it must be a multiple of the page size.
  EXPECT_EQ(p.ResidentMemory() % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)), 0u);
  for (const auto& a : p.LocalAddresses()) EXPECT_NE(a.find_first_of(".:"), std::string::npos) << a;
  // The Linux loopback interface reports this address, so it has to be left out.
  for (const auto& mac : p.MacAddresses()) EXPECT_NE(mac, "00:00:00:00:00:00");
  (void)p.Model();  // empty inside containers; must not throw
}

TEST(Platform, OsReleaseParsing) {
  const std::string text =
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
      "VERSION_ID=\"12\"\nVARIANT='Server \\'x\\''\nID=debian\r\nBROKEN\n";
  // The whole key must match: PRETTY_NAME comes earlier in the text and ends in the same letters.
  EXPECT_EQ(rtl::OsReleaseValue(text, "NAME"), "Debian GNU/Linux");
  EXPECT_EQ(rtl::OsReleaseValue(text, "VERSION_ID"), "12");
  EXPECT_EQ(rtl::OsReleaseValue(text, "VARIANT"), "Server 'x'");
  EXPECT_EQ(rtl::OsReleaseValue(text, "ID"), "debian");
  // VERSION_ID does not count as VERSION, and a missing key gives an empty string.
  EXPECT_EQ(rtl::OsReleaseValue(text, "VERSION"), "");
  EXPECT_EQ(rtl::OsReleaseValue("\"", "NAME"), "");
}

class TFakePlatform : public rtl::TLinuxPlatform {
 public:
  std::vector<std::string> shown;
  void MessageBox(const std::string& text) override { shown.push_back(text); }
};

TEST(Platform, ReplacedPlatformKeepsOldReferencesValid) {
  rtl::IPlatform& before = rtl::Platform();
  auto fake = std::make_unique<TFakePlatform>();
  // Taken before the move, which leaves the unique_ptr empty.
  auto* raw = fake.get();
  rtl::SetPlatform(std::move(fake));
  rtl::Platform().MessageBox("hello");
  EXPECT_EQ(raw->shown, std::vector<std::string>{"hello"});
  EXPECT_FALSE(before.PackageVersion().empty());  // still alive
  rtl::SetPlatform(rtl::MakeLinuxPlatform());
  rtl::SetPlatform(nullptr);  // ignored
  // Only the address is compared, to show that the fake is no longer current.
  EXPECT_NE(&rtl::Platform(), raw);
}

}  // namespace
