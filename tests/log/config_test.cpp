// The per-class configuration file: loading, its faults, saving, and the registry it feeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "korvane/log/log_globals.h"
#include "korvane/log/log_registry.h"
#include "korvane/startup/module_startup.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/files.h"

namespace {

namespace fs = std::filesystem;

// A configuration pointed at its own file in a fresh folder.
class ConfigFile : public ::testing::Test {
 protected:
  // Process id and test name both go into the folder name, so tests running at the same time in
  // separate processes do not share a file.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("korvane-cfg-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    cfg = std::make_unique<applog::tLogCFG>();
    // Only the folder exists at this point. The file itself appears when a test calls write, so a
    // test that skips it loads from a missing file.
    cfg->fn = (dir / "vrid.json").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following Load. Binary mode keeps bytes such as "\r\n" unchanged.
  void write(const std::string& text) { std::ofstream(cfg->fn, std::ios::binary) << text; }

  fs::path dir;
  std::unique_ptr<applog::tLogCFG> cfg;
};

// The count is checked before GetClass because asking for an unknown class adds an entry to dic,
// switched on.
TEST_F(ConfigFile, MissingFileLeavesEverythingOn) {
  EXPECT_FALSE(cfg->Load());
  EXPECT_FALSE(cfg->loaded());
  EXPECT_EQ(cfg->dic().Count(), 0);
  EXPECT_TRUE(cfg->GetClass("Anything")->enable());
}

// Besides the entries, the text carries keys that must not win: "loaded": false still ends as
// loaded() true, and "OwnerClassLC": "ignored" comes out as "tumf", the lower-case form of
// OwnerClass.
TEST_F(ConfigFile, EntriesSwitchClassesByExactName) {
  write(R"({
    "server": "s", "profile": "p", "Enabled": true, "WatchesEnabled": false, "port": 9,
    "classes": [
      {"enable": false, "OwnerClass": "TuMF", "OwnerClassLC": "ignored", "AutoCreated": true},
      {"enable": true, "OwnerClass": "TOther"}
    ],
    "loaded": false, "onAfterSend": null
  })");
  ASSERT_TRUE(cfg->Load());
  EXPECT_TRUE(cfg->loaded());
  EXPECT_EQ(cfg->server, "s");
  EXPECT_EQ(cfg->port, 9);
  EXPECT_TRUE(cfg->Enabled);
  ASSERT_EQ(cfg->classes()->Count(), 2);
  applog::tLogClassCFG* mf = cfg->GetClass("TuMF");
  EXPECT_FALSE(mf->enable());
  EXPECT_FALSE(mf->AutoCreated());  // read from the file
  EXPECT_EQ(mf->OwnerClassLC(), "tumf");
  applog::tLogClassCFG* lower = cfg->GetClass("tuMF");  // case matters
  EXPECT_TRUE(lower->enable());
  EXPECT_TRUE(lower->AutoCreated());
  EXPECT_EQ(cfg->classes()->Count(), 2);  // made on demand: in dic, not in classes

  // Loading again makes new entries; one held from before keeps its old object.
  ASSERT_TRUE(cfg->Load());
  EXPECT_NE(cfg->GetClass("TuMF"), mf);
  EXPECT_EQ(cfg->classes()->Count(), 2);
  // Before the second Load dic held three entries: TuMF, TOther and the tuMF made on demand. Two
  // remain, so a reload drops what was only made on demand.
  EXPECT_EQ(cfg->dic().Count(), 2);
}

// Each row gives the file text, the value expected from both Load and loaded(), and the entries
// left in dic. An empty or blank file loads successfully with no entries, unlike a missing one. In
// the duplicate row the first A stays and the second ends the load, giving false and 1; the
// unclosed array keeps nothing, although its one object is complete.
TEST_F(ConfigFile, FaultsEndTheLoadWithoutLosingEarlierEntries) {
  struct Case {
    const char* name;
    const char* text;
    bool result;
    int entries;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"empty", "", true, 0},
           {"blanks", " \r\n\t ", true, 0},
           {"malformed", R"({"classes":[{"enable":false,"OwnerClass":"A"})", false, 0},
           {"duplicate", R"({"classes":[{"enable":false,"OwnerClass":"A"},{"enable":true,"OwnerClass":"A"}]})",
            false, 1},
           {"wrong type", R"({"port":"x"})", false, 0}}) {
    SCOPED_TRACE(c.name);
    // A new configuration for each row keeps entries and the loaded state of the previous row out
    // of the counts. The file is the same one, overwritten by write.
    cfg = std::make_unique<applog::tLogCFG>();
    cfg->fn = (dir / "vrid.json").string();
    write(c.text);
    EXPECT_EQ(cfg->Load(), c.result);
    EXPECT_EQ(cfg->loaded(), c.result);
    EXPECT_EQ(cfg->dic().Count(), c.entries);
  }
}

TEST_F(ConfigFile, SaveWritesEntriesMadeOnDemandToo) {
  write(R"({"classes":[{"enable":false,"OwnerClass":"A"}]})");
  ASSERT_TRUE(cfg->Load());
  cfg->GetClass("B");
  ASSERT_TRUE(cfg->Save());
  // After Load, classes held only A, and B was in dic alone. Save brings B into classes, which
  // makes two.
  EXPECT_EQ(cfg->classes()->Count(), 2);
  std::string text = rtl::ReadTextFile(cfg->fn);
  // The file gave no level for A, yet the saved entry names "debug", so saving writes the default
  // out.
  EXPECT_NE(text.find(R"({"enable":false,"OwnerClass":"A","OwnerClassLC":"a","AutoCreated":false,"level":"debug"})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"enable":true,"OwnerClass":"B","OwnerClassLC":"b","AutoCreated":true,"level":"debug"})"),
            std::string::npos)
      << text;
  EXPECT_LT(text.find("\"server\""), text.find("\"classes\""));

  auto back = std::make_unique<applog::tLogCFG>();
  back->fn = cfg->fn;
  ASSERT_TRUE(back->Load());
  // This count is what shows that B came from the file: GetClass below would make a missing B on
  // demand, also switched on.
  EXPECT_EQ(back->dic().Count(), 2);
  EXPECT_TRUE(back->GetClass("B")->enable());
}

// The process-wide registry reads <config dir>/vrid/vrid.json once, at its first use.
TEST(ConfigRegistry, AFileEntrySilencesItsClassLogger) {
  if (applog::LogListExists()) GTEST_SKIP() << "needs a fresh process (ctest runs each test alone)";
  fs::path base = fs::temp_directory_path() / ("korvane-reg-" + std::to_string(::getpid()));
  fs::create_directories(base / "vrid");
  std::ofstream(base / "vrid" / "vrid.json")
      << R"({"classes":[{"enable":false,"OwnerClass":"TuMF"},{"enable":false,"OwnerClass":"tstringlist"}]})";
  ::setenv("KORVANE_CONFIG_DIR", base.c_str(), 1);
  // The folder variable and the finished file must both be in place before this call, since the
  // registry does not read them again later.
  applog::createLogList();
  EXPECT_TRUE(applog::oLog()->loaded());
  applog::tLogTest& mf = applog::vridCFG("TuMF");
  ASSERT_NE(mf.MyCFG(), nullptr);
  EXPECT_FALSE(mf.MyCFG()->AutoCreated());
  EXPECT_FALSE(mf.Enabled());
  mf.SetEnabled(true);  // the entry decides
  EXPECT_FALSE(mf.Enabled());
  rtl::TStringList sl;
  EXPECT_TRUE(sl.vrid().Enabled());  // "tstringlist" is another class name
  // An object's own logger and the one looked up by its class name are the same instance, so a
  // setting made through either holds for both.
  EXPECT_EQ(&sl.vrid(), &applog::vridCFG("TStringList"));
  ::unsetenv("KORVANE_CONFIG_DIR");
  fs::remove_all(base);
}

// Only the base folder is made here. Creating the registry adds the vrid folder below it and sets
// fn to the path, but leaves loaded() false because there is no file.
TEST(ConfigRegistry, WithoutAFileTheFolderIsMadeAndNothingIsLoaded) {
  if (applog::LogListExists()) GTEST_SKIP() << "needs a fresh process (ctest runs each test alone)";
  fs::path base = fs::temp_directory_path() / ("korvane-nofile-" + std::to_string(::getpid()));
  fs::create_directories(base);
  ::setenv("KORVANE_CONFIG_DIR", base.c_str(), 1);
  applog::createLogList();
  EXPECT_FALSE(applog::oLog()->loaded());
  EXPECT_TRUE(fs::is_directory(base / "vrid"));
  EXPECT_EQ(applog::oLog()->fn, (base / "vrid" / "vrid.json").string());
  ::unsetenv("KORVANE_CONFIG_DIR");
  fs::remove_all(base);
}

}  // namespace

namespace {

// With TWatch switched on, start-up leaves both counts at 1 from the "Watches created" line. The
// file entry has to be read before that line is sent for both to stay at 0.
TEST(ConfigRegistry, SwitchingTheWatchesClassOffKeepsItsStartupLineUncounted) {
  if (applog::LogListExists()) GTEST_SKIP() << "needs a fresh process (ctest runs each test alone)";
  fs::path base = fs::temp_directory_path() / ("korvane-twatch-" + std::to_string(::getpid()));
  fs::create_directories(base / "vrid");
  std::ofstream(base / "vrid" / "vrid.json") << R"({"classes":[{"enable":false,"OwnerClass":"TWatch"}]})";
  ::setenv("KORVANE_CONFIG_DIR", base.c_str(), 1);
  applog::StartModules();
  EXPECT_EQ(applog::VridGlobalMsgCount.load(), 0);
  EXPECT_EQ(applog::vridCFG("TWatch").msgcount(), 0);
  ::unsetenv("KORVANE_CONFIG_DIR");
  fs::remove_all(base);
}

}  // namespace
