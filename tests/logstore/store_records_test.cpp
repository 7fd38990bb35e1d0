// What the store does with records and files it cannot take as they are: values past its
// limits, a record its file refuses, ages past the start of time, files of the earlier
// layout and files of other programs; and queries that must not grow with their matches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "cloudlog/viewer_process.h"
#include "logstore/record_store.h"
#include "logstore/sqlite_handle.h"
#include "logstore/store_limits.h"
#include "logstore/store_time.h"
#include "store_test_support.h"

using namespace logstore;
using logstore::testing::Record;

namespace {

using StoreRecords = logstore::testing::TStoreTest;

constexpr auto FlushLimit = std::chrono::seconds(60);
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

std::vector<TStoredRecord> All(const TRecordReader& reader) {
  TRecordQuery q;
  q.NewestFirst = false;
  TQueryStatus status;
  std::vector<TStoredRecord> out = reader.Fetch(q, &status);
  EXPECT_TRUE(status.Ok()) << status.Error;
  return out;
}

}  // namespace

// Each record past a limit is stored amended, with a note, among good records in the same
// batch; nothing else of the batch is touched.
TEST_F(StoreRecords, RecordsPastTheLimitsAreKeptAmended) {
  struct TCase {
    const char* name;
    std::function<void(TReceivedRecord&)> make;
    uint32_t notes;
    std::function<void(const TStoredRecord&)> check;
  };
  const int64_t received = NowUs();
  const TCase cases[] = {
      {"time NaN", [](auto& r) { r.Record.TimeStamp = Nan; }, NoteTimeReplaced,
       [&](auto& s) { EXPECT_NEAR(s.Record.TimeStamp, 25569.0 + static_cast<double>(received) / 86400e6, 1e-6); }},
      {"time infinite", [](auto& r) { r.Record.TimeStamp = -Inf; }, NoteTimeReplaced,
       [](auto& s) { EXPECT_TRUE(std::isfinite(s.Record.TimeStamp)); }},
      {"client id NaN", [](auto& r) { r.Record.ClientID = Nan; }, NoteClientIdReplaced,
       [](auto& s) { EXPECT_EQ(s.Record.ClientID, 0.0); }},
      {"text past the limit", [](auto& r) { r.Record.MessageText = std::string(MaxTextBytes + 10, 'x'); }, NoteTextCut,
       [](auto& s) {
         EXPECT_EQ(s.Record.MessageText.size(), MaxTextBytes);
         EXPECT_TRUE(s.Record.MessageText.ends_with(TextCutMark));
       }},
      {"text cut inside a character", [](auto& r) { r.Record.MessageText = "a" + [] { std::string t; while (t.size() < MaxTextBytes) t += "\u00e9"; return t; }(); },
       NoteTextCut,
       [](auto& s) {
         const std::string body = s.Record.MessageText.substr(0, s.Record.MessageText.size() - TextCutMark.size());
         EXPECT_EQ((body.size() - 1) % 2, 0u);  // whole two-byte characters after the "a"
       }},
      {"data past the limit", [](auto& r) { r.Record.Data.assign(MaxDataBytes + 1, 7); }, NoteDataCut,
       [](auto& s) { EXPECT_EQ(s.Record.Data.size(), MaxDataBytes); }},
      {"class past the limit", [](auto& r) { r.Record.LogClass = std::string(MaxNameBytes * 2, 'c'); }, NoteNameCut,
       [](auto& s) { EXPECT_EQ(s.Record.LogClass.size(), MaxNameBytes); }},
      {"sequence past int64", [](auto& r) { r.Record.Sequence = ~uint64_t{0}; }, NoteNumberClamped,
       [](auto& s) { EXPECT_EQ(s.Record.Sequence, uint64_t(std::numeric_limits<int64_t>::max())); }},
  };
  TRecordStore store(Path("amended.db"));
  for (const TCase& c : cases) {
    store.Add(Record(0, "app", "", "before"));
    TReceivedRecord r = Record(0, "app", "", "the case");
    r.ReceivedUs = received;
    c.make(r);
    store.Add(std::move(r));
    store.Add(Record(0, "app", "", "after"));
  }
  ASSERT_TRUE(store.Flush(FlushLimit));
  const TStoreStats s = store.Stats();
  EXPECT_EQ(s.Written, std::size(cases) * 3);
  EXPECT_EQ(s.Amended, std::size(cases));
  EXPECT_EQ(s.Failed + s.Refused, 0u);
  std::vector<TStoredRecord> out = All(store.Reader());
  ASSERT_EQ(out.size(), std::size(cases) * 3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(out[3 * i].Record.MessageText, "before");
    EXPECT_EQ(out[3 * i].Notes, 0u);
    EXPECT_EQ(out[3 * i + 1].Notes, cases[i].notes);
    cases[i].check(out[3 * i + 1]);
    EXPECT_EQ(out[3 * i + 2].Record.MessageText, "after");
  }
}

// One NaN time among 20,000 records in full batches: every record is stored.
TEST_F(StoreRecords, OneBadTimeLosesNoBatch) {
  TRecordStore store(Path("nan.db"));
  constexpr int N = 20000;
  for (int i = 0; i < N; ++i) {
    TReceivedRecord r = Record(0, "app", "", "r");
    if (i == 12345) r.Record.TimeStamp = Nan;
    store.Add(std::move(r));
  }
  ASSERT_TRUE(store.Flush(FlushLimit));
  EXPECT_EQ(store.Stats().Written, uint64_t{N});
  EXPECT_EQ(store.Stats().Amended, 1u);
}

// A record the file itself refuses (here by a trigger of its own) is counted alone; the
// rest of its batch is stored.
TEST_F(StoreRecords, RecordTheFileRefusesIsCountedAlone) {
  const std::string path = Path("refusing.db");
  { TRecordStore made(path); }
  {
    TSqlDb db;
    ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READWRITE));
    ASSERT_TRUE(db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON records WHEN new.text = 'poison'"
                        " BEGIN SELECT RAISE(ABORT, 'poisoned'); END"));
  }
  TRecordStore store(path);
  for (int i = 0; i < 1000; ++i) store.Add(Record(0, "app", "", i == 500 ? "poison" : "r" + std::to_string(i)));
  ASSERT_TRUE(store.Flush(FlushLimit));
  const TStoreStats s = store.Stats();
  EXPECT_EQ(s.Written, 999u);
  EXPECT_EQ(s.Refused, 1u);
  EXPECT_EQ(s.Failed, 0u);
  std::vector<TStoredRecord> out = All(store.Reader());
  ASSERT_EQ(out.size(), 999u);
  EXPECT_EQ(out[500].Record.MessageText, "r501");
}

// Ages that reach back past 1970, or past what microseconds hold, set no limit at all.
TEST_F(StoreRecords, AgesPastTheStartOfTimeRemoveNothing) {
  const std::chrono::seconds ages[] = {std::chrono::seconds(int64_t{200000000} * 86400),
                                       std::chrono::seconds(std::numeric_limits<int64_t>::max()),
                                       std::chrono::seconds(std::numeric_limits<int64_t>::min()), std::chrono::seconds(-1)};
  for (auto age : ages) {
    SCOPED_TRACE(age.count());
    const std::string path = Path("age-" + std::to_string(age.count()) + ".db");
    TStoreOptions options;
    options.MaxAge = age;
    TRecordStore store(path, options);
    for (int i = 0; i < 50; ++i) store.Add(Record(0, "app", "", "r", NowUs() - int64_t(3600) * 1000000 * 24 * 365 * 40));
    ASSERT_TRUE(store.Flush(FlushLimit));
    EXPECT_EQ(store.Stats().Removed, 0u);
    EXPECT_EQ(All(store.Reader()).size(), 50u);
  }
}

// A file of the first layout is read as it is, and upgraded in place by the first writer:
// every old record stays, new records carry the new fields, and the programs table knows
// the old programs.
TEST_F(StoreRecords, FirstLayoutFilesAreUpgradedInPlace) {
  const std::string path = Path("layout1.db");
  {
    TSqlDb db;
    ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_TRUE(db.Exec(
        "CREATE TABLE records(id INTEGER PRIMARY KEY, received_us INTEGER NOT NULL, record_time REAL NOT NULL,"
        " level INTEGER NOT NULL, program TEXT NOT NULL, host TEXT NOT NULL, service TEXT NOT NULL,"
        " log_class TEXT NOT NULL, text TEXT NOT NULL, identity BLOB, data_format INTEGER NOT NULL, data BLOB,"
        " process_id INTEGER NOT NULL, thread_id INTEGER NOT NULL, client_id REAL NOT NULL, message_data BLOB);"
        "CREATE TABLE issued_ids(last_id INTEGER NOT NULL); INSERT INTO issued_ids VALUES (40);"
        "INSERT INTO records VALUES (7, 1, 45000.5, 2, 'old', 'h', 's', 'C', 'old one', NULL, 0, NULL, 9, 1, 1.5, NULL);"
        "INSERT INTO records VALUES (8, 2, 45000.5, 2, 'old', 'h', 's', 'C', 'old two', NULL, 0, NULL, 9, 1, 1.5, NULL);"
        "PRAGMA application_id = 1266043987; PRAGMA user_version = 1;"))
        << db.Error();
  }
  {
    TRecordReader before(path);  // reads without changing the file
    ASSERT_TRUE(before.Ok()) << before.Error();
    ASSERT_EQ(All(before).size(), 2u);
    EXPECT_EQ(All(before)[1].Record.MessageText, "old two");
  }
  TRecordStore store(path);
  ASSERT_TRUE(store.Open());
  TReceivedRecord r = Record(0, "new", "", "new one");
  r.Record.Sequence = 12;
  r.Record.ThreadName = "worker";
  r.LostBefore = 3;
  store.Add(r);
  ASSERT_TRUE(store.Flush(FlushLimit));
  std::vector<TStoredRecord> out = All(store.Reader());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Record.MessageText, "old one");
  EXPECT_EQ(out[0].Record.Sequence, 0u);
  EXPECT_EQ(out[2].Id, 41);  // after the highest id the old file gave
  EXPECT_EQ(out[2].Record.Sequence, 12u);
  EXPECT_EQ(out[2].Record.ThreadName, "worker");
  EXPECT_EQ(out[2].LostBefore, 3u);
  std::vector<TProgramSequence> programs = store.LastSequences();
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].AppName, "new");
  EXPECT_EQ(programs[1].AppName, "old");
  EXPECT_EQ(programs[1].ProcessId, 9u);
  EXPECT_EQ(programs[1].ClientID, 1.5);
  TSqlDb db;
  ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READONLY));
  EXPECT_EQ(db.QueryInt("PRAGMA user_version", 0), 2);
}

// Per program: the highest sequence number stored and the losses, across reopening and
// past retention that removed the records themselves.
TEST_F(StoreRecords, LastSequencesOutliveTheirRecords) {
  const std::string path = Path("sequences.db");
  auto add = [](TRecordStore& store, const std::string& app, uint32_t pid, double client, uint64_t seq, uint64_t lost) {
    TReceivedRecord r = Record(0, app, "", "r");
    r.Record.ProcessId = pid;
    r.Record.ClientID = client;
    r.Record.Sequence = seq;
    r.LostBefore = lost;
    r.Host = "host-" + app;
    store.Add(std::move(r));
  };
  {
    TRecordStore store(path);
    add(store, "a", 1, 0.5, 10, 0);
    add(store, "a", 1, 0.5, 14, 3);
    add(store, "a", 2, 0.5, 4, 1);  // another process of the same program
    add(store, "b", 1, 0.5, 7, 0);
    ASSERT_TRUE(store.Flush(FlushLimit));
  }
  TStoreOptions options;
  options.MaxRecords = 1;
  TRecordStore store(path, options);
  add(store, "a", 1, 0.5, 12, 2);  // late, after a restart: the highest stays 14
  ASSERT_TRUE(store.Flush(FlushLimit));
  EXPECT_EQ(All(store.Reader()).size(), 1u);
  TQueryStatus status;
  std::vector<TProgramSequence> p = store.LastSequences(&status);
  ASSERT_TRUE(status.Ok()) << status.Error;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].AppName, "a");
  EXPECT_EQ(p[0].ProcessId, 1u);
  EXPECT_EQ(p[0].Host, "host-a");
  EXPECT_EQ(p[0].LastSequence, 14u);
  EXPECT_EQ(p[0].Lost, 5u);
  EXPECT_EQ(p[1].ProcessId, 2u);
  EXPECT_EQ(p[1].LastSequence, 4u);
  EXPECT_EQ(p[1].Lost, 1u);
  EXPECT_EQ(p[2].AppName, "b");
  EXPECT_EQ(p[2].LastSequence, 7u);
}

// A text far longer than any LIKE pattern may be is searched as it is, with and without
// the trigram index.
TEST_F(StoreRecords, LongTextsAreSearched) {
  const std::string needle(60000, 'q');
  for (bool textIndex : {false, true}) {
    SCOPED_TRACE(textIndex);
    TStoreOptions options;
    options.TextIndex = textIndex;
    TRecordStore store(Path(std::string("long-") + (textIndex ? "indexed" : "plain") + ".db"), options);
    store.Add(Record(0, "app", "", "short"));
    store.Add(Record(0, "app", "", "<" + needle + "Q>"));
    store.Add(Record(0, "app", "", "50% off_\\"));
    ASSERT_TRUE(store.Flush(FlushLimit));
    TRecordQuery q;
    q.Text = needle;
    TQueryStatus status;
    std::vector<TStoredRecord> found = store.Reader().Fetch(q, &status);
    ASSERT_TRUE(status.Ok()) << status.Error;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Id, 2);
    q.Text = "% OFF_\\";  // its own wildcards are plain characters
    EXPECT_EQ(store.Reader().Fetch(q).size(), 1u);
  }
}

// A file of another program is left alone, and the reason names the file and says why.
TEST_F(StoreRecords, ForeignFilesAreNamedAndLeftAlone) {
  struct TCase {
    const char* name;
    const char* sql;
    const char* why;
  };
  const TCase cases[] = {
      {"tables of its own", "CREATE TABLE accounts(id INTEGER)", "not a Korvane record store (no records table)"},
      {"a records table but no marks", "CREATE TABLE records(id INTEGER)", "not a Korvane record store (no store marks)"},
      {"another program's mark", "PRAGMA application_id = 42; CREATE TABLE records(id INTEGER)",
       "not a Korvane record store (application id 42)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".db");
    {
      TSqlDb db;
      ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
      ASSERT_TRUE(db.Exec(c.sql));
    }
    const auto size = std::filesystem::file_size(path);
    TRecordReader reader(path);
    EXPECT_EQ(reader.Error(), path + ": " + c.why);
    std::vector<TStoreEvent> events;
    {
      TRecordStore store(path, {}, [&](const TStoreEvent& e) { events.push_back(e); });
      EXPECT_FALSE(store.Open());
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Text, "record store " + path + ": " + c.why);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  }
}

// The viewer's --query --limit keeps one record in memory however many match: stopped on
// its first line (nobody reads its output), it holds far less than the matches.
TEST_F(StoreRecords, LimitedQueryStreams) {
  if (cloudlog::testing::ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string path = Path("big.db");
  constexpr int N = 2000;
  constexpr size_t TextBytes = 64 << 10;  // 128 MiB of matches in all
  {
    TRecordStore store(path);
    for (int i = 0; i < N; ++i) ASSERT_TRUE(store.Add(Record(0, "app", "", std::string(TextBytes, char('a' + i % 26)))));
    ASSERT_TRUE(store.Flush(FlushLimit));
  }
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string viewer = cloudlog::testing::ViewerPath();
  std::vector<std::string> args = {viewer, "--query", "--store", path, "--limit", std::to_string(N)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, viewer.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Waits until the pipe is full: the viewer is blocked on its output.
  int queued = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       queued < 60000 && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    ::ioctl(out[0], FIONREAD, &queued);
  long peakKb = -1;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) peakKb = std::stol(line.substr(6));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  ASSERT_GE(queued, 60000) << "the viewer wrote no first record";
  ASSERT_GT(peakKb, 0);
  EXPECT_LT(peakKb, 96 << 10) << "peak resident kB of a query over 128 MiB of matches";
}
