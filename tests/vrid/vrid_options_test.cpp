// The desktop viewer's command line: every number checked for its range, a retention that
// would empty the store refused, and the close timer that fires for any accepted length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logstore/record_store.h"
#include "logstore/store_time.h"
#include "vrid/close_timer.h"
#include "vrid/vrid_options.h"
#include "vrid_test_support.h"

using vrid::ParseVridOptions;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Covers the viewer's options in three ways: parser, usage text and retention check called
// directly, the built program run as a child process, and the close timer. The two store tests
// follow one path: TStoreDir makes a folder, WriteStore fills a file with records of a known age,
// then CheckRetention or RunVrid is tried against that file. For the child process, StoredRecords
// then counts what the file still holds. The first timer test runs the event loop to let its
// callback fire, while the second looks at the armed timer and stops it.
TEST(VridOptions, CommandLines) {
  struct TCase {
    std::vector<std::string> args;
    std::string error;  // a part of the error; empty: understood
    // Called only for rows whose error is empty, so failing rows can pass nullptr. A row with an
    // empty error needs a real function, since calling an empty std::function throws.
    std::function<bool(const vrid::TVridOptions&)> check;
  } cases[] = {
      {{}, "", [](auto& o) { return o.Bind == "tcp://127.0.0.1:7337" && o.StorePath.empty() && !o.NoStore; }},
      {{"--bind", "tcp://127.0.0.1:*", "--store", "/tmp/x.db"}, "",
       [](auto& o) { return o.Bind == "tcp://127.0.0.1:*" && o.StorePath == "/tmp/x.db"; }},
      {{"--bind", "tcp://[::1]:65535"}, "", [](auto& o) { return o.Bind == "tcp://[::1]:65535"; }},
      {{"--bind", "ipc:///tmp/vrid.sock"}, "", [](auto& o) { return o.Bind == "ipc:///tmp/vrid.sock"; }},
      {{"--keep-records", "0", "--keep-days", "2"}, "",
       [](auto& o) { return o.KeepRecords == 0 && o.KeepAge == std::chrono::seconds(2 * 86400); }},
      {{"--keep-days", "36500", "--keep-records", "1000000000000"}, "",
       [](auto& o) { return o.KeepAge == std::chrono::seconds(int64_t(36500) * 86400) && o.KeepRecords == 1000000000000; }},
      {{"--no-store", "--seconds", "1.5", "--screenshot", "a.png"}, "",
       [](auto& o) { return o.NoStore && o.Seconds == 1.5 && o.Screenshot == "a.png"; }},
      {{"--seconds", "1000000000"}, "", [](auto& o) { return o.Seconds == 1e9; }},
      {{"--allow-empty-retention"}, "", [](auto& o) { return o.AllowEmptyRetention; }},
      {{"--curve-secret", "server.key"}, "", [](auto& o) { return o.CurveSecretFile == "server.key"; }},
      {{"--help"}, "", [](auto& o) { return o.Help; }},
      {{"--version"}, "", [](auto& o) { return o.Version; }},
      // Numbers past their range are errors that name the option, never a wrap.
      {{"--keep-days", "200000000"}, "--keep-days: 200000000 is more than the most it takes, 36500", nullptr},
      {{"--keep-days", "36501"}, "--keep-days: 36501 is more", nullptr},
      {{"--keep-days", "99999999999999999999999"}, "--keep-days: 99999999999999999999999 is more", nullptr},
      {{"--keep-records", "1000000000001"}, "--keep-records: 1000000000001 is more", nullptr},
      {{"--keep-records", "-1"}, "--keep-records: '-1' is not a whole number", nullptr},
      {{"--keep-days", "1e3"}, "--keep-days: '1e3' is not a whole number", nullptr},
      {{"--seconds", "soon"}, "--seconds: 'soon' is not a number", nullptr},
      {{"--seconds", "inf"}, "--seconds: 'inf' is not a number", nullptr},
      {{"--seconds", "1000000001"}, "--seconds: 1000000001 is more than the most", nullptr},
      {{"--bind", "tcp://127.0.0.1:65536"}, "--bind: the port of 'tcp://127.0.0.1:65536' is not a number from 1 to 65535",
       nullptr},
      {{"--bind", "tcp://127.0.0.1:0"}, "--bind: the port", nullptr},
      {{"--bind", "tcp://127.0.0.1:80x"}, "--bind: the port", nullptr},
      {{"--bind", "tcp://127.0.0.1"}, "--bind: 'tcp://127.0.0.1' has no port", nullptr},
      {{"--bind"}, "--bind", nullptr},
      {{"--store", "a.db", "--no-store"}, "excludes", nullptr},
      {{"--what"}, "--what", nullptr},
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
      // A substring match lets a row give just the telling part of a message. A bad line that was
      // accepted leaves Error empty, so the search returns npos and the row fails.
      EXPECT_NE(o.Error.find(c.error), std::string::npos) << o.Error;
    }
  }
}

TEST(VridOptions, UsageNamesEveryOptionAndItsLimits) {
  const std::string usage = vrid::VridUsage();
  // 36500 is the highest --keep-days value the parser table accepts, so a changed limit has to
  // reach the help text as well as the parser.
  for (const char* word : {"--bind", "--store", "--no-store", "--keep-records", "--keep-days", "--allow-empty-retention",
                           "--seconds", "--screenshot", "--curve-secret", "--help", "--version", "36500"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;
}

TEST(VridOptions, DefaultStoreFollowsTheDataFolder) {
  // Both are put back as they were, for the tests after this one.
  struct TSavedEnv {
    const char* name;
    // An empty optional means the variable was not set at all, which differs from set to an empty
    // string. The destructor unsets it in the first case and writes the empty value back in the
    // second.
    std::optional<std::string> value;
    explicit TSavedEnv(const char* n) : name(n) {
      // The value is copied at once, because the pointer from getenv may no longer be valid after
      // the setenv calls below.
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

namespace {

// The process id keeps test programs running at the same time apart. Within one process each
// instance names the same folder, so two must not be alive together: the first destructor would
// delete the other's files.
struct TStoreDir {
  fs::path Dir = fs::temp_directory_path() / ("korvane-vrid-options-" + std::to_string(::getpid()));
  TStoreDir() { fs::create_directories(Dir); }
  ~TStoreDir() {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing; an exception leaving a
    // destructor would end the test program.
    fs::remove_all(Dir, ec);
  }
};

// Microseconds in a day, 86,400,000,000. That is past 32 bits, so the first factor is widened
// before the multiplication.
constexpr int64_t DayUs = int64_t(86400) * 1000000;

// A store file holding `n` records received `ageDays` ago.
void WriteStore(const std::string& path, int n, int64_t nowUs, int64_t ageDays) {
  logstore::TRecordStore store(path);
  ASSERT_TRUE(store.Open());
  for (int i = 0; i < n; ++i) {
    logstore::TReceivedRecord r = vrid::testing::MakeRecord("old " + std::to_string(i));
    // Adding i puts the records one microsecond apart in the order they are made. Five records
    // span 4 us, which is nothing against an age counted in days.
    r.ReceivedUs = nowUs - ageDays * DayUs + i;
    store.Add(std::move(r));
  }
  // ASSERT_TRUE marks the test failed but returns from this helper only, which is also why the
  // helper must return void.
  ASSERT_TRUE(store.Flush(10s));
}

uint64_t StoredRecords(const std::string& path) {
  logstore::TRecordReader reader(path);
  return reader.Fetch(logstore::TRecordQuery{}).size();
}

// Runs the built vrid with `args`; its exit status, with standard output and error in `out`.
int RunVrid(const std::string& args, std::string& out) {
  const char* bin = std::getenv("KORVANE_TEST_BIN");
  // The bin pointer must not be null here, so the caller skips its test when the variable is
  // unset. The shell splits the line at blanks, and 2>&1 is needed because popen reads standard
  // output alone.
  const std::string cmd = std::string(bin) + "/tools/vrid/vrid " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  // pclose gives a wait status, not the exit code: exit 2 must be unpacked with WEXITSTATUS. A
  // program ended by a signal gives -1, which matches no expected status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(VridOptions, ARetentionThatWouldEmptyTheStoreIsRefused) {
  TStoreDir temp;
  const std::string path = (temp.Dir / "old.db").string();
  // A fixed time in microseconds, used both to date the records and as the check's present moment,
  // so the ages do not depend on the machine's clock.
  const int64_t now = 1700000000LL * 1000000;
  WriteStore(path, 5, now, 10);  // received ten days ago
  vrid::TVridOptions o;
  o.StorePath = path;
  // The records are ten days old: keeping 30 or 11 days spares them, keeping 9 or 1 would drop
  // them all and is refused unless allowed. Zero days is accepted, so it stands for no age limit
  // and not for keeping nothing.
  struct TCase {
    int64_t keepDays;
    bool allow;
    bool refused;
  } cases[] = {{30, false, false}, {11, false, false}, {9, false, true}, {1, false, true},
               {1, true, false},   {0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("keep " + std::to_string(c.keepDays) + " days, allowed " + std::to_string(c.allow));
    o.KeepAge = std::chrono::seconds(c.keepDays * 86400);
    o.AllowEmptyRetention = c.allow;
    const std::string error = vrid::CheckRetention(o, now);
    EXPECT_EQ(!error.empty(), c.refused) << error;
    if (c.refused) {
      // The refusal has to name the option that overrides it, so the user can tell how to go
      // ahead.
      EXPECT_NE(error.find("--allow-empty-retention"), std::string::npos) << error;
    }
  }
  // No file yet, or --no-store: nothing to lose.
  o.KeepAge = std::chrono::seconds(86400);
  o.AllowEmptyRetention = false;
  // One day was refused for old.db in the table above, so an empty answer here comes from the file
  // not existing.
  o.StorePath = (temp.Dir / "new.db").string();
  EXPECT_EQ(vrid::CheckRetention(o, now), "");
  o.StorePath.clear();
  o.NoStore = true;
  EXPECT_EQ(vrid::CheckRetention(o, now), "");
}

// The program itself: an overflowing or emptying retention exits 2 before the store is
// touched; --help and --version print on standard output and exit 0.
TEST(VridOptions, TheProgramRefusesBadNumbersBeforeItTouchesTheStore) {
  if (!std::getenv("KORVANE_TEST_BIN")) GTEST_SKIP() << "KORVANE_TEST_BIN not set";
  TStoreDir temp;
  const std::string path = (temp.Dir / "copy.db").string();
  // Dated from the real clock, since RunVrid hands the program no time of its own. At three days
  // old, each record is past the one-day limit of the second row.
  WriteStore(path, 20, logstore::NowUs(), 3);
  struct TCase {
    std::string args;
    int status;
    std::string said;
  } cases[] = {
      {"--store " + path + " --keep-days 200000000", 2, "--keep-days: 200000000 is more than the most"},
      {"--store " + path + " --keep-days 1", 2, "--allow-empty-retention"},
      {"--store " + path + " --bind tcp://127.0.0.1:70000", 2, "--bind: the port"},
      {"--help", 0, "--keep-days"},
      {"--version", 0, "vrid "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // RunVrid appends to its output argument, so each row needs a fresh string or it could match
    // text from an earlier run.
    std::string out;
    EXPECT_EQ(RunVrid(c.args, out), c.status) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
  // Counted once after all the runs: if any of the three refused command lines had trimmed the
  // store, fewer than 20 would be left.
  EXPECT_EQ(StoredRecords(path), 20u);
}

TEST(VridCloseTimer, FiresAfterItsTimeInStepsNoLongerThanTheStep) {
  vrid::TCloseTimer timer;
  bool fired = false;
  QElapsedTimer clock;
  clock.start();
  // With steps capped at 25 ms, 120 ms cannot be one Qt timer shot; it takes at least five. The
  // clock is started first, so the time it measures includes the whole wait.
  timer.Start(120ms, [&] { fired = true; }, 25ms);
  EXPECT_LE(timer.CurrentStep(), 25ms);
  ASSERT_TRUE(vrid::testing::WaitFor([&] { return fired; }, 5000));
  EXPECT_GE(clock.elapsed(), 120);
  EXPECT_FALSE(timer.Active());
}

TEST(VridCloseTimer, TheLongestAcceptedRunStillArmsATimer) {
  // 1e9 s is past what one Qt timer counts (2^31 - 1 ms): the first step is the step cap.
  vrid::TCloseTimer timer;
  bool fired = false;
  // The product is 1e12 ms, which needs 64 bits. Leaving out the step argument selects the default
  // cap, which the CurrentStep check below compares with MaxStep.
  timer.Start(std::chrono::milliseconds(static_cast<int64_t>(vrid::MaxSeconds * 1000)), [&] { fired = true; });
  EXPECT_TRUE(timer.Active());
  EXPECT_EQ(timer.CurrentStep(), vrid::TCloseTimer::MaxStep);
  timer.Stop();
  EXPECT_FALSE(fired);
}
