// The configuration file while the program runs: where it is looked for, re-reading it on
// change, a broken file keeping the last good settings (and saying why), writing settings
// back, and the privacy setting of the information string.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "korvane/log/format.h"
#include "korvane/log/log_config.h"
#include "korvane/log/log_registry.h"
#include "korvane/rtl/files.h"
#include "sent_capture.h"

namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& tag) {
  fs::path d = fs::temp_directory_path() /
               ("korvane-" + tag + "-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

template <class Condition>
bool waitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ConfigPlaces, LookupOrder) {
  fs::path root = freshDir("places");
  const std::string exe = (root / "bin").string(), xdg = (root / "xdg").string(), home = (root / "home").string();
  const std::string besideExe = exe + "/vrid/vrid.json", inXdg = xdg + "/korvane/vrid.json",
                    inHome = home + "/.config/korvane/vrid.json", inDir = (root / "dir").string() + "/vrid/vrid.json";
  struct Case {
    const char* what;
    applog::TConfigPlaces places;
    std::vector<std::string> present;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"beside the executable first", {"", exe, xdg, home}, {besideExe, inXdg}, besideExe},
      {"then XDG_CONFIG_HOME", {"", exe, xdg, home}, {inXdg, inHome}, inXdg},
      {"then ~/.config without XDG_CONFIG_HOME", {"", exe, "", home}, {inHome}, inHome},
      {"a relative XDG_CONFIG_HOME is passed over", {"", exe, "rel", home}, {inHome}, inHome},
      {"KORVANE_CONFIG_DIR wins", {(root / "dir").string(), exe, xdg, home}, {besideExe, inXdg}, inDir},
      {"none: beside a writable executable folder", {"", exe, xdg, home}, {}, besideExe},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    fs::create_directories(exe);
    for (const std::string& p : c.present) writeFile(p, "{}");
    EXPECT_EQ(applog::FindConfigFile(c.places), c.found) << c.what;
  }
  // An executable folder the user cannot write (an installed program): the per-user place.
  if (::geteuid() != 0) {
    fs::remove_all(root);
    fs::create_directories(exe);
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(applog::FindConfigFile({"", exe, xdg, home}), inXdg);
    fs::permissions(exe, fs::perms::owner_all);
  }
  fs::remove_all(root);
}

TEST(ConfigText, FaultsNameTheLineAndTheReason) {
  struct Case {
    const char* text;
    int line;
    const char* reason;  // a part of the reason
  };
  const Case cases[] = {
      {"{\n \"classes\": [\n  {\"enable\": false \"OwnerClass\": \"A\"}\n ]\n}", 3, "syntax error"},
      {"{\n \"classes\": [\n", 3, "unexpected end of input"},
      {"[1]", 1, "not one JSON object"},
      {"{\n\"classes\": 5}", 2, "\"classes\" is not an array"},
      {"{\"classes\":[\n{\"OwnerClass\":\"A\"},\n{\"OwnerClass\":\"A\"}]}", 3, "class A is named twice"},
      {"{\"classes\":[\n{\"OwnerClass\":\"A\",\"level\":\"loud\"}]}", 2, "\"level\" of class A"},
      {"{\"classes\":[\n{\"OwnerClass\":\"A\",\"enable\":\"yes\"}]}", 2, "\"enable\" of class A"},
      {"{\"classes\":[{\"enable\":true}]}", 0, "no text \"OwnerClass\""},
      {"{\"port\": 1e99999}", 0, "number overflow"},
  };
  for (const Case& c : cases) {
    applog::TConfigFault f;
    EXPECT_FALSE(applog::CheckConfigText(c.text, f)) << c.text;
    EXPECT_EQ(f.Line, c.line) << c.text << "\n" << f.Reason;
    EXPECT_NE(f.Reason.find(c.reason), std::string::npos) << c.text << "\n" << f.Reason;
  }
  applog::TConfigFault f;
  EXPECT_TRUE(applog::CheckConfigText(R"({"classes":[{"enable":false,"OwnerClass":"A"}]})", f)) << f.Reason;
  EXPECT_TRUE(applog::CheckConfigText(R"({"server":""})", f)) << f.Reason;
}

// The running program's configuration, pointed at a folder of its own.
class ConfigReload : public ::testing::Test {
 protected:
  void SetUp() override {
    base = freshDir("reload");
    ::setenv("KORVANE_CONFIG_DIR", base.c_str(), 1);
    file = base / "vrid" / "vrid.json";
    applog::SetConfigCheckInterval(std::chrono::milliseconds(0));  // the tests check by hand
  }
  void TearDown() override {
    ::unsetenv("KORVANE_CONFIG_DIR");
    fs::remove_all(base);
  }
  // Writes the file and waits for the check to take it (a stamp can only differ once the
  // modification time or size moves, which a rewrite within one tick may not do).
  bool writeAndTake(const std::string& text) {
    writeFile(file, text);
    return waitUntil([&] {
      if (applog::CheckConfigNow()) return true;
      writeFile(file, text + " ");  // a new size: a new stamp
      return false;
    });
  }
  static std::string classes(const std::string& entries) { return R"({"classes":[)" + entries + "]}"; }

  testlog::TSentCapture capture;
  fs::path base, file;
};

TEST_F(ConfigReload, AChangedFileIsTakenAndClassesLeftOutGoBackToTheDefaults) {
  applog::tLogTest& pump = applog::vridCFG("TReloadPump");
  applog::tLogTest& valve = applog::vridCFG("TReloadValve");
  ASSERT_TRUE(writeAndTake(classes(R"({"enable":true,"OwnerClass":"TReloadPump","level":"warn"},
                                      {"enable":false,"OwnerClass":"TReloadValve"})")));
  EXPECT_EQ(pump.MyCFG()->wireLevel(), applog::fmtlog::kWarn);
  EXPECT_FALSE(valve.Enabled());
  KORVANE_INFO(pump, "held back");
  KORVANE_WARN(pump, "sent");
  KORVANE_ERROR(valve, "off");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"sent"});

  // The old on/off form still reads; the valve is no longer named.
  ASSERT_TRUE(writeAndTake(classes(R"({"enable":false,"OwnerClass":"TReloadPump","OwnerClassLC":"treloadpump",
                                      "AutoCreated":false})")));
  EXPECT_FALSE(pump.Enabled());
  EXPECT_EQ(pump.MyCFG()->wireLevel(), applog::fmtlog::kDebug);
  EXPECT_TRUE(valve.Enabled());
  EXPECT_FALSE(applog::CheckConfigNow()) << "an unchanged file is not read again";
}

TEST_F(ConfigReload, ABrokenFileKeepsTheLastGoodSettingsAndSaysWhy) {
  applog::tLogTest& pump = applog::vridCFG("TBrokenPump");
  ASSERT_TRUE(writeAndTake(classes(R"({"enable":true,"OwnerClass":"TBrokenPump","level":"error"})")));
  capture.Clear();
  writeFile(file, "{\"classes\":[\n{\"enable\":false,\n\"OwnerClass\":\"TBrokenPump\",}]}");
  std::string want = "Configuration file not read = " + file.string() + ", line 3: ";
  ASSERT_TRUE(waitUntil([&] {
    applog::CheckConfigNow();
    return !capture.Matching(want).empty();
  })) << testing::PrintToString(capture.Lines());
  auto records = capture.Records();
  auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.msg.rfind(want, 0) == 0; });
  EXPECT_EQ(it->level, "Warning");
  EXPECT_NE(it->msg.find("syntax error"), std::string::npos) << it->msg;
  EXPECT_TRUE(pump.Enabled());
  EXPECT_EQ(pump.MyCFG()->wireLevel(), applog::fmtlog::kError);
}

TEST_F(ConfigReload, TheWatchingThreadNoticesAChange) {
  applog::tLogTest& pump = applog::vridCFG("TWatchedPump");
  ASSERT_TRUE(writeAndTake(classes(R"({"OwnerClass":"TWatchedPump","level":"info"})")));
  applog::SetConfigCheckInterval(std::chrono::milliseconds(10));
  writeFile(file, classes(R"({"OwnerClass":"TWatchedPump","level":"error","enable":true})"));
  EXPECT_TRUE(waitUntil([&] { return pump.MyCFG()->wireLevel() == applog::fmtlog::kError; }));
  applog::SetConfigCheckInterval(std::chrono::milliseconds(0));
}

TEST_F(ConfigReload, SettingsWrittenBackReadAgainAsTheyWere) {
  ASSERT_TRUE(writeAndTake(classes(R"({"OwnerClass":"TOtherClass","enable":false})")));
  ASSERT_TRUE(applog::SetClassSetting("TSavedPump", true, applog::fmtlog::kWarn, true));
  std::string text = rtl::ReadTextFile(file.string());
  EXPECT_NE(text.find(R"("OwnerClass":"TSavedPump")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("level":"warn")"), std::string::npos) << text;
  applog::TConfigFault f;
  EXPECT_TRUE(applog::CheckConfigText(text, f)) << f.Reason;

  applog::SetClassSetting("TSavedPump", false, applog::fmtlog::kDebug);
  ASSERT_TRUE(writeAndTake(text));
  EXPECT_TRUE(applog::vridCFG("TSavedPump").Enabled());
  EXPECT_EQ(applog::vridCFG("TSavedPump").MyCFG()->wireLevel(), applog::fmtlog::kWarn);
  EXPECT_FALSE(applog::vridCFG("TOtherClass").Enabled());
}

TEST_F(ConfigReload, PrivacyLeavesAddressesUserAndPathsOut) {
  applog::tLogTest& anyClass = applog::vridCFG("TPrivacyClient");  // as the messaging client asks
  std::string full = anyClass.InfoStr();
  for (const char* part : {"user=", "exe=", "DeviceMAC=", "DeviceIP=", "DeviceIPs=", "DeviceUser="})
    EXPECT_NE(full.find(part), std::string::npos) << part << " missing from\n" << full;

  ASSERT_TRUE(writeAndTake(R"({"PrivateInfo":true,"classes":[]})"));
  EXPECT_TRUE(applog::PrivateInfo());
  for (const std::string& info : {anyClass.InfoStr(), applog::vrid().InfoStr()}) {
    for (const char* part : {"user=", "exe=", "DeviceMAC=", "DeviceIP=", "DeviceIPs=", "DeviceUser="})
      EXPECT_EQ(info.find(part), std::string::npos) << part << " left in\n" << info;
    EXPECT_NE(info.find("cpu="), std::string::npos) << info;
    EXPECT_NE(info.find("AppName="), std::string::npos) << info;
  }
  std::string json = applog::WithoutPersonalMembers(R"({"$type":"tLogInfo","DeviceMAC":"aa","AppName":"x"})");
  EXPECT_EQ(json, R"({"$type":"tLogInfo","AppName":"x"})");

  applog::SetPrivateInfo(false);
  EXPECT_NE(anyClass.InfoStr().find("user="), std::string::npos);
}

}  // namespace
