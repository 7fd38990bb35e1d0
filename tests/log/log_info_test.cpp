// Device and application information: the lines in the writer's order, and the address
// helpers.
#include <gtest/gtest.h>

#include "korvane/log/log_info.h"
#include "korvane/rtl/format_settings.h"

namespace {

TEST(LogInfo, GetInfoGathersEveryFactInNameOrder) {
  applog::tLogInfo info;
  EXPECT_FALSE(info.gotinfo());
  rtl::FormatSettings().DecimalSeparator = ',';  // the run writes "." whatever the process uses
  info.GetInfo();
  // Put back straight after the run, since the setting belongs to the process and other tests read
  // it too.
  rtl::FormatSettings().DecimalSeparator = '.';
  EXPECT_TRUE(info.gotinfo()) << info.ParseError;
  EXPECT_EQ(info.ParseError, "");
  // Searching backwards from position 0 can only match at the very start, so this is a "starts
  // with" check.
  EXPECT_EQ(info.Json.rfind(R"({"$type":"tLogInfo","AppEXE":")", 0), 0u) << info.Json;

  std::vector<std::string> names;
  for (int i = 0; i < info.SL().Count(); ++i) names.push_back(info.SL().Names(i));
  // The order ignores case: "DeviceWidth" comes before "DevPlatform" because i sorts before p. A
  // comparison by character code would put the capital P first.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "$type", "AppEXE", "AppName", "AppVer", "DeviceBattery", "DeviceHeight",
                       "DeviceHostName", "DeviceID", "DeviceIP", "DeviceIPs", "DeviceMAC", "DeviceModel",
                       "DeviceName", "DeviceOS", "DeviceOSVersion", "DeviceScale", "DeviceScreenCount",
                       "DeviceScreenSize", "DeviceUser", "DeviceVendor", "DeviceWidth", "DevPlatform"}));
  EXPECT_EQ(info.SL().Values("$type"), "tLogInfo");
  EXPECT_EQ(info.SL().Values("DevPlatform"), "Qt");
  EXPECT_EQ(info.SL().Values("DeviceOS"), "Linux");
  EXPECT_EQ(info.SL().Values("AppName"), "test_log");
  EXPECT_EQ(info.SL().Values("AppVer"), std::string(KORVANE_BUILD) + " - " + KORVANE_VERSION);
  EXPECT_EQ(info.SL().Values("DeviceScreenCount"), "0");  // headless: no displays
  EXPECT_EQ(info.SL().Values("DeviceScreenSize"), "0x0");
  EXPECT_EQ(info.SL().Values("DeviceScale"), "1");
  EXPECT_EQ(info.SL().Values("DeviceHostName"), applog::tnw::GetHostName());
  for (int i = 0; i < info.SL().Count(); ++i) EXPECT_EQ(info.SL()[i].find('"'), std::string::npos);

  info.GetInfoIf();  // already gathered: nothing changes
  EXPECT_TRUE(info.gotinfo());
}

TEST(LogInfo, ListFactsBeforeAnyRefreshNameTheirError) {
  applog::tLogInfo info;
  // The address lists are still empty, and the getter hands back the text of the index error
  // instead of letting an exception out.
  EXPECT_EQ(info.DeviceIP(), "List index out of bounds (0)");
  EXPECT_EQ(info.DeviceMAC(), "List index out of bounds (0)");
  info.SysNetwork->IPAddresses = {"10.0.0.5", "fe80::1%eth0", "a b"};
  EXPECT_EQ(info.DeviceIP(), "10.0.0.5");
  // All addresses are joined with commas, and an item with a blank in it is put in quotes;
  // DeviceIP takes just the first.
  EXPECT_EQ(info.DeviceIPs(), "10.0.0.5,fe80::1%eth0,\"a b\"");
}

TEST(Tnw, AddressParts) {
  struct Case {
    const char* ip;
    const char* dot0;
    const char* chop;
    bool range;
  };
  // The five-part address shows that the fourth part is meant, not the last: dot0 turns 1.2.3.4.5
  // into 1.2.3.0.5, and ChopLast takes the 4 out and leaves 1.2.3.5. Text without four dotted
  // parts comes back unchanged and is no range.
  for (const Case& c : std::initializer_list<Case>{{"192.168.1.17", "192.168.1.0", "192.168.1", false},
                                                  {"10.0.0.0", "10.0.0.0", "10.0.0", true},
                                                  {"1.2.3.4.5", "1.2.3.0.5", "1.2.3.5", false},
                                                  {"fe80::1", "fe80::1", "fe80::1", false},
                                                  {"", "", "", false}}) {
    EXPECT_EQ(applog::tnw::dot0(c.ip), c.dot0) << c.ip;
    EXPECT_EQ(applog::tnw::ChopLast(c.ip), c.chop) << c.ip;
    EXPECT_EQ(applog::tnw::IsRange(c.ip), c.range) << c.ip;
  }
  auto range = applog::tnw::GetRange("192.168.1.0");
  // The hosts run from 1 to 254, leaving out 0 and 255, so index i holds the address ending in i +
  // 1.
  ASSERT_EQ(range->Count(), 254);
  EXPECT_EQ(range->Get(0), "192.168.1.1");
  EXPECT_EQ(range->Get(253), "192.168.1.254");

  auto ips = applog::tnw::getips(false);
  for (int i = 0; i < ips->Count(); ++i) {
    EXPECT_NE(ips->Get(i), "127.0.0.1");
    EXPECT_NE(ips->Get(i), "");
  }
  auto nets = applog::tnw::getips(true);
  // Each address gives one network, and two addresses in the same network are not merged.
  EXPECT_EQ(nets->Count(), ips->Count());
  rtl::TStringList all;
  applog::tnw::GetAll(true, all);
  int expected = 0;
  // The expected total is worked out from this machine's own networks, so the check holds whatever
  // its addresses are. A range counts for its 254 hosts and anything else for itself: one range
  // and one IPv6 address make 255.
  for (int i = 0; i < nets->Count(); ++i) expected += applog::tnw::IsRange(nets->Get(i)) ? 254 : 1;
  EXPECT_EQ(all.Count(), expected);
}

}  // namespace
