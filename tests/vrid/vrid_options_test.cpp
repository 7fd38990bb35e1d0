// The desktop viewer's command line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vrid/vrid_options.h"

using vrid::ParseVridOptions;

TEST(VridOptions, CommandLines) {
  struct TCase {
    std::vector<std::string> args;
    std::string error;  // a part of the error; empty: understood
    std::function<bool(const vrid::TVridOptions&)> check;
  } cases[] = {
      {{}, "", [](auto& o) { return o.Bind == "tcp://127.0.0.1:7337" && o.StorePath.empty() && !o.NoStore; }},
      {{"--bind", "tcp://127.0.0.1:*", "--store", "/tmp/x.db"}, "",
       [](auto& o) { return o.Bind == "tcp://127.0.0.1:*" && o.StorePath == "/tmp/x.db"; }},
      {{"--keep-records", "0", "--keep-days", "2"}, "",
       [](auto& o) { return o.KeepRecords == 0 && o.KeepAge == std::chrono::seconds(2 * 86400); }},
      {{"--no-store", "--seconds", "1.5", "--screenshot", "a.png"}, "",
       [](auto& o) { return o.NoStore && o.Seconds == 1.5 && o.Screenshot == "a.png"; }},
      {{"--curve-secret", "server.key"}, "", [](auto& o) { return o.CurveSecretFile == "server.key"; }},
      {{"--bind"}, "--bind needs", nullptr},
      {{"--store", ""}, "--store needs", nullptr},
      {{"--keep-records", "-1"}, "--keep-records needs a number", nullptr},
      {{"--keep-days", "1e3"}, "--keep-days needs a number", nullptr},
      {{"--seconds", "soon"}, "--seconds needs a number", nullptr},
      {{"--store", "a.db", "--no-store"}, "exclude each other", nullptr},
      {{"--what"}, "unknown argument --what", nullptr},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    vrid::TVridOptions o = ParseVridOptions(c.args);
    if (c.error.empty()) {
      EXPECT_EQ(o.Error, "");
      EXPECT_TRUE(c.check(o));
    } else {
      EXPECT_NE(o.Error.find(c.error), std::string::npos) << o.Error;
    }
  }
}

TEST(VridOptions, DefaultStoreFollowsTheDataFolder) {
  // Both are put back as they were, for the tests after this one.
  struct TSavedEnv {
    const char* name;
    std::optional<std::string> value;
    explicit TSavedEnv(const char* n) : name(n) {
      if (const char* v = std::getenv(n)) value = v;
    }
    ~TSavedEnv() {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  } dataHome("XDG_DATA_HOME"), home("HOME");
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(vrid::DefaultStorePath(), "/data/home/korvane/vrid.db");
  // A relative folder is not a data folder: the home's is used.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(vrid::DefaultStorePath(), "/home/someone/.local/share/korvane/vrid.db");
}
