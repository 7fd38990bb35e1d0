// The record store against real SQLite files: what goes in comes out through every filter,
// retention keeps its limits, and failures are reported while adding goes on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zframe.h"
#include "logstore/record_export.h"
#include "logstore/record_store.h"
#include "logstore/sqlite_handle.h"
#include "logstore/store_time.h"
#include "vrid/record_json_lines.h"
#include "store_test_support.h"

using namespace logstore;
using logstore::testing::Record;
using logstore::testing::TStoreTest;

namespace {

constexpr auto FlushLimit = std::chrono::seconds(60);
constexpr int64_t Second = 1000000;
constexpr int64_t T0 = 1700000000 * Second;

std::vector<int64_t> Ids(const std::vector<TStoredRecord>& records) {
  std::vector<int64_t> ids;
  for (const auto& r : records) ids.push_back(r.Id);
  return ids;
}

// Every status event, for the thread that looks at them later.
struct TEvents {
  std::mutex Lock;
  std::vector<TStoreEvent> List;

  TRecordStore::TStatusHandler Handler() {
    return [this](const TStoreEvent& e) {
      std::lock_guard lock(Lock);
      List.push_back(e);
    };
  }
  std::vector<TStoreEvent> Get() {
    std::lock_guard lock(Lock);
    return List;
  }
};

using RecordStore = TStoreTest;

}  // namespace

// Each filter alone and together, in both orders, on a file with the trigram index and on
// one without it (where text searches scan).
TEST_F(RecordStore, QueriesFilterAndOrder) {
  for (bool textIndex : {true, false}) {
    SCOPED_TRACE(textIndex ? "with the text index" : "without the text index");
    TStoreOptions options;
    options.TextIndex = textIndex;
    TRecordStore store(Path(textIndex ? "indexed.db" : "plain.db"), options);
    ASSERT_TRUE(store.Open());
    EXPECT_EQ(store.Reader().TextIndexed(), textIndex);
    const TReceivedRecord records[] = {
        Record(0, "app", "TNet", "Connected to server", T0),
        Record(3, "app", "TNet", "Connection LOST: timeout", T0 + 1 * Second),
        Record(2, "tool", "TDisk", "disk 95% full_ish", T0 + 2 * Second),
        Record(3, "tool", "", "\"quoted\" value", T0 + 3 * Second),
        Record(1, "app", "TDisk", "Grüße aus Köln", T0 + 4 * Second),
        Record(0, "tool", "TNet", "ok", T0 + 5 * Second),
    };
    for (const auto& r : records) ASSERT_TRUE(store.Add(r));
    ASSERT_TRUE(store.Flush(FlushLimit));

    auto q = [](auto&& set) {
      TRecordQuery query;
      set(query);
      return query;
    };
    struct TCase {
      const char* name;
      TRecordQuery query;
      std::vector<int64_t> ids;
    };
    const TCase cases[] = {
        {"everything, newest first", {}, {6, 5, 4, 3, 2, 1}},
        {"everything, oldest first", q([](auto& x) { x.NewestFirst = false; }), {1, 2, 3, 4, 5, 6}},
        {"one level", q([](auto& x) { x.Levels = {3}; }), {4, 2}},
        {"two levels", q([](auto& x) { x.Levels = {3, 2}; }), {4, 3, 2}},
        {"class", q([](auto& x) { x.LogClass = "TNet"; }), {6, 2, 1}},
        {"the empty class", q([](auto& x) { x.LogClass = ""; }), {4}},
        {"program", q([](auto& x) { x.Program = "tool"; }), {6, 4, 3}},
        {"text in another case", q([](auto& x) { x.Text = "CONNECT"; }), {2, 1}},
        {"text across words", q([](auto& x) { x.Text = "lost: TIME"; }), {2}},
        {"text with LIKE wildcards", q([](auto& x) { x.Text = "95% full_"; }), {3}},
        {"a percent sign alone", q([](auto& x) { x.Text = "%"; }), {3}},
        {"an underscore alone", q([](auto& x) { x.Text = "_"; }), {3}},
        {"two characters", q([](auto& x) { x.Text = "OK"; }), {6}},
        {"double quotes", q([](auto& x) { x.Text = "\"quoted\""; }), {4}},
        {"text beyond ASCII", q([](auto& x) { x.Text = "grüße"; }), {5}},
        {"text found nowhere", q([](auto& x) { x.Text = "zzz"; }), {}},
        {"since", q([](auto& x) { x.SinceUs = T0 + 2 * Second; }), {6, 5, 4, 3}},
        {"until", q([](auto& x) { x.UntilUs = T0 + 2 * Second; }), {2, 1}},
        {"since and until", q([](auto& x) { x.SinceUs = T0 + 1 * Second, x.UntilUs = T0 + 3 * Second; }), {3, 2}},
        {"level, program and text", q([](auto& x) { x.Levels = {3}, x.Program = "tool", x.Text = "VALUE"; }), {4}},
        {"limit", q([](auto& x) { x.Limit = 2; }), {6, 5}},
        {"limit, oldest first", q([](auto& x) { x.Limit = 2, x.NewestFirst = false; }), {1, 2}},
        {"a page after an id", q([](auto& x) { x.AfterId = 4; }), {6, 5}},
        {"a page before an id", q([](auto& x) { x.BeforeId = 3, x.Limit = 1; }), {2}},
        {"text and limit", q([](auto& x) { x.Text = "conn", x.Limit = 1; }), {2}},
        {"text in the class too", q([](auto& x) { x.Text = "tdisk", x.TextInClassToo = true; }), {5, 3}},
        {"text in text or class", q([](auto& x) { x.Text = "net", x.TextInClassToo = true; }), {6, 2, 1}},
        {"text in the text, class too", q([](auto& x) { x.Text = "köln", x.TextInClassToo = true; }), {5}},
        {"classes left out", q([](auto& x) { x.ExcludedClasses = {"TNet", ""}; }), {5, 3}},
        {"programs left out", q([](auto& x) { x.ExcludedPrograms = {"tool"}; }), {5, 2, 1}},
        {"left out and text", q([](auto& x) { x.ExcludedPrograms = {"app"}, x.Text = "O"; }), {6, 4}},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      TQueryStatus status;
      EXPECT_EQ(Ids(store.Reader().Fetch(c.query, &status)), c.ids);
      EXPECT_TRUE(status.Ok()) << status.Error;
    }
  }
}

// Every field comes back as it went in, and is shown as the live viewer shows it.
TEST_F(RecordStore, FieldsRoundTripAndShowAsLive) {
  TReceivedRecord in = Record(3, "prog", "TFoo", std::string("text with\0nul", 13), T0);
  in.Record.DataFormat = cloudlog::LOG_FORMAT_MEMORY;
  in.Record.Data = {0, 255, 7};
  in.Record.MessageData = {9, 8};
  in.Record.ProcessId = 0xFFFFFFFF;
  in.Record.ThreadId = 42;
  in.Record.ClientID = 123.25;
  in.Record.TimeStamp = 45678.123456;
  in.Record.Sequence = 77;
  in.Record.SourceFile = "src/net/link.cpp";
  in.Record.SourceLine = 0xFFFFFFFF;
  in.Record.SourceFunction = "TLink::Open";
  in.Record.ThreadNativeId = 0xFEDCBA9876543210;  // past INT64_MAX: an id, kept bit for bit
  in.Record.ThreadName = "link-io";
  in.LostBefore = 5;
  in.Host = "host-a";
  in.Service = "svc-b";
  {
    TRecordStore store(Path("fields.db"));
    store.Add(in);
    TReceivedRecord bare = Record(0, "", "", "");
    bare.Identity.clear();
    store.Add(bare);
    ASSERT_TRUE(store.Flush(FlushLimit));
  }
  TRecordReader reader(Path("fields.db"));
  ASSERT_TRUE(reader.Ok()) << reader.Error();
  TRecordQuery oldestFirst;
  oldestFirst.NewestFirst = false;
  std::vector<TStoredRecord> out = reader.Fetch(oldestFirst);
  ASSERT_EQ(out.size(), 2u);
  const TStoredRecord& r = out[0];
  EXPECT_EQ(r.Id, 1);
  EXPECT_EQ(r.ReceivedUs, in.ReceivedUs);
  EXPECT_EQ(r.Record.MessageText, in.Record.MessageText);
  EXPECT_EQ(r.Record.Level, 3);
  EXPECT_EQ(r.Record.AppName, "prog");
  EXPECT_EQ(r.Record.LogClass, "TFoo");
  EXPECT_EQ(r.Record.DataFormat, cloudlog::LOG_FORMAT_MEMORY);
  EXPECT_EQ(r.Record.Data, in.Record.Data);
  EXPECT_EQ(r.Record.MessageData, in.Record.MessageData);
  EXPECT_EQ(r.Record.ProcessId, in.Record.ProcessId);
  EXPECT_EQ(r.Record.ThreadId, 42u);
  EXPECT_EQ(r.Record.ClientID, 123.25);
  EXPECT_EQ(r.Record.TimeStamp, in.Record.TimeStamp);
  EXPECT_EQ(r.Host, "host-a");
  EXPECT_EQ(r.Service, "svc-b");
  EXPECT_EQ(r.Identity, in.Identity);
  EXPECT_EQ(r.Record.Sequence, 77u);
  EXPECT_EQ(r.Record.SourceFile, in.Record.SourceFile);
  EXPECT_EQ(r.Record.SourceLine, in.Record.SourceLine);
  EXPECT_EQ(r.Record.SourceFunction, in.Record.SourceFunction);
  EXPECT_EQ(r.Record.ThreadNativeId, in.Record.ThreadNativeId);
  EXPECT_EQ(r.Record.ThreadName, in.Record.ThreadName);
  EXPECT_EQ(r.LostBefore, 5u);
  EXPECT_EQ(r.Notes, 0u);
  EXPECT_TRUE(out[1].Identity.empty());
  EXPECT_GT(out[1].ReceivedUs, T0);  // stamped when added

  const std::string hex = cloudlog::TZFrame(in.Identity).ToHexString();
  // The stored form is the JSON line both viewers export, with what the terminal viewer adds.
  const nlohmann::json j = nlohmann::json::parse(StoredRecordJson(r));
  const std::string time = j["time"];
  EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << time;
  EXPECT_EQ(time, vrid::IsoUtcTime(in.Record.TimeStamp));
  EXPECT_EQ(j["level"], "Error");
  EXPECT_EQ(j["host"], "host-a");
  EXPECT_EQ(j["program"], "prog");
  EXPECT_EQ(j["class"], "TFoo");
  EXPECT_EQ(j["text"], std::string("text with\0nul", 13));
  EXPECT_EQ(j["dataHex"], "00ff07");  // memory: its bytes
  EXPECT_EQ(j["routingId"], hex);
  EXPECT_EQ(j["sequence"], 77);
  EXPECT_EQ(j["lostBefore"], 5);
  // vrid opens it as its own export.
  TReceivedRecord back;
  std::string error;
  ASSERT_TRUE(vrid::ReadRecordJsonLine(StoredRecordJson(r), back, error)) << error;
  EXPECT_EQ(back.Host, "host-a");
  EXPECT_EQ(back.Record.AppName, "prog");
  EXPECT_EQ(back.Record.LogClass, "TFoo");
  EXPECT_EQ(back.Record.Level, 3);
  EXPECT_EQ(StoredRecordLine(r), cloudlog::RecordLine(in.Record, in.Service));

  std::ostringstream lines;
  ASSERT_TRUE(ExportJsonLines(reader, oldestFirst, lines).Ok());
  std::istringstream in_lines(lines.str());
  std::string line;
  std::vector<nlohmann::json> objects;
  while (std::getline(in_lines, line)) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]["service"], "svc-b");
  EXPECT_EQ(objects[0]["dataHex"], "00ff07");
  EXPECT_EQ(objects[0]["routingId"], hex);
  EXPECT_EQ(objects[1]["routingId"], "");
}

// Retention removes the oldest records past each limit, in batches, and the text index
// follows the table.
TEST_F(RecordStore, RetentionKeepsItsLimits) {
  struct TCase {
    const char* name;
    uint64_t maxRecords;
    std::chrono::seconds maxAge;
    int old, recent;  // records received two days ago, and now
    size_t kept;
  };
  const TCase cases[] = {
      {"at most 100 records", 100, std::chrono::seconds(0), 0, 1000, 100},
      {"at most a day old", 0, std::chrono::hours(24), 300, 50, 50},
      {"both", 30, std::chrono::hours(24), 300, 50, 30},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStoreOptions options;
    options.MaxRecords = c.maxRecords;
    options.MaxAge = c.maxAge;
    options.RetentionBatch = 64;
    options.TextIndex = true;  // removals reach the index too
    TRecordStore store(Path(std::string(c.name) + ".db"), options);
    const int64_t twoDaysAgo = NowUs() - 48 * 3600 * Second;
    for (int i = 0; i < c.old; ++i) store.Add(Record(0, "app", "", "old record " + std::to_string(i), twoDaysAgo));
    for (int i = 0; i < c.recent; ++i) store.Add(Record(0, "app", "", "new record " + std::to_string(i)));
    ASSERT_TRUE(store.Flush(FlushLimit));

    std::vector<TStoredRecord> left = store.Reader().Fetch({});
    ASSERT_EQ(left.size(), c.kept);
    EXPECT_EQ(left.front().Id, c.old + c.recent);  // the newest stay
    EXPECT_EQ(left.back().Id, c.old + c.recent - static_cast<int64_t>(c.kept) + 1);
    EXPECT_EQ(store.Stats().Removed, static_cast<uint64_t>(c.old + c.recent) - c.kept);
    TRecordQuery text;
    text.Text = "RECORD";
    EXPECT_EQ(store.Reader().Fetch(text).size(), c.kept);
    text.Text = "old rec";
    EXPECT_TRUE(store.Reader().Fetch(text).empty());
  }
}

// Ids only grow, even when age retention removes the newest records or all of them, across
// reopening, and on a file made before the store kept the last id it gave.
TEST_F(RecordStore, IdsOnlyGrowPastRemovedRecords) {
  const std::string path = Path("ids.db");
  TStoreOptions options;
  options.MaxAge = std::chrono::hours(24);
  const int64_t twoDaysAgo = NowUs() - 48 * 3600 * Second;
  // Each round adds `old` records that retention removes at once, then `recent` that stay.
  auto addRound = [&](int old, int recent) {
    TRecordStore store(path, options);
    for (int i = 0; i < old; ++i) store.Add(Record(0, "app", "", "old", twoDaysAgo));
    EXPECT_TRUE(store.Flush(FlushLimit));
    for (int i = 0; i < recent; ++i) store.Add(Record(0, "app", "", "new"));
    EXPECT_TRUE(store.Flush(FlushLimit));
    return Ids(store.Reader().Fetch({}));
  };
  EXPECT_EQ(addRound(10, 0), std::vector<int64_t>{});
  EXPECT_EQ(addRound(3, 2), (std::vector<int64_t>{15, 14}));
  {
    // A file of the earlier layout: the ids go on from the highest one it holds.
    TSqlDb db;
    ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READWRITE));
    ASSERT_TRUE(db.Exec("DROP TABLE issued_ids"));
  }
  EXPECT_EQ(addRound(1, 1), (std::vector<int64_t>{17, 15, 14}));
}

// A path that cannot be written is reported before the constructor returns; adding goes
// on and counts what could not be kept.
TEST_F(RecordStore, UnwritablePathIsReportedAndAddingGoesOn) {
  const std::string cases[] = {Path("no/such/folder/store.db"), FDir.string()};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    TEvents events;
    TRecordStore store(path, {}, events.Handler());
    ASSERT_EQ(events.Get().size(), 1u);
    EXPECT_TRUE(events.Get()[0].Failing);
    EXPECT_NE(events.Get()[0].Text.find(path), std::string::npos) << events.Get()[0].Text;
    EXPECT_FALSE(store.Open());
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(store.Add(Record(0, "app", "", "lost")));
    ASSERT_TRUE(store.Flush(FlushLimit));
    TStoreStats s = store.Stats();
    EXPECT_EQ(s.Failed, 100u);
    EXPECT_EQ(s.Written, 0u);
    EXPECT_EQ(s.Errors, 1u);
    TQueryStatus status;
    EXPECT_TRUE(store.Reader().Fetch({}, &status).empty());
    EXPECT_FALSE(status.Ok());
  }
}

// A file full to its limit fails the writes that do not fit, says so once, and keeps
// what it holds readable.
TEST_F(RecordStore, FullFileIsReportedAndAddingGoesOn) {
  TEvents events;
  TStoreOptions options;
  options.MaxFileBytes = 256 * 1024;
  options.MaxBatch = 10;
  TRecordStore store(Path("full.db"), options, events.Handler());
  ASSERT_TRUE(store.Open());
  constexpr int N = 500;
  for (int i = 0; i < N; ++i) ASSERT_TRUE(store.Add(Record(0, "app", "", std::string(4000, 'x'))));
  ASSERT_TRUE(store.Flush(FlushLimit));
  TStoreStats s = store.Stats();
  EXPECT_GT(s.Written, 0u);
  EXPECT_GT(s.Failed, 0u);
  EXPECT_EQ(s.Written + s.Failed, static_cast<uint64_t>(N));
  // Reported when writing starts to fail, and again only when a smaller batch fits again.
  std::vector<TStoreEvent> e = events.Get();
  ASSERT_FALSE(e.empty());
  EXPECT_NE(e[0].Text.find("full"), std::string::npos) << e[0].Text;
  for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].Failing, i % 2 == 0) << i << ": " << e[i].Text;
  EXPECT_EQ(store.Reader().Fetch({}).size(), s.Written);
}

// A file that is no record store is left as it is; a store whose pages were overwritten
// reports its failures instead of crashing.
TEST_F(RecordStore, CorruptFilesAreReported) {
  const std::string foreign = Path("foreign.db");
  const std::string garbage(8192, 'G');
  std::ofstream(foreign, std::ios::binary) << garbage;
  {
    TEvents events;
    TRecordStore store(foreign, {}, events.Handler());
    EXPECT_FALSE(store.Open());
    ASSERT_EQ(events.Get().size(), 1u);
    EXPECT_NE(events.Get()[0].Text.find("not a database"), std::string::npos) << events.Get()[0].Text;
    store.Add(Record(0, "app", "", "lost"));
    ASSERT_TRUE(store.Flush(FlushLimit));
    EXPECT_EQ(store.Stats().Failed, 1u);
  }
  std::stringstream after;
  after << std::ifstream(foreign, std::ios::binary).rdbuf();
  EXPECT_EQ(after.str(), garbage);

  const std::string damaged = Path("damaged.db");
  {
    TRecordStore store(damaged);
    for (int i = 0; i < 3000; ++i) store.Add(Record(i % 4, "app", "TCls", "record " + std::to_string(i)));
    ASSERT_TRUE(store.Flush(FlushLimit));
  }
  {
    // Everything after the first page (the schema) is overwritten.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0, std::ios::end);
    const auto size = static_cast<size_t>(f.tellp());
    ASSERT_GT(size, 8192u);
    f.seekp(4096);
    const std::string noise(size - 4096, '\x5A');
    f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  TEvents events;
  TRecordStore store(damaged, {}, events.Handler());
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(store.Add(Record(0, "app", "", "after the damage")));
  ASSERT_TRUE(store.Flush(FlushLimit));
  std::vector<TStoreEvent> e = events.Get();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].Failing);
  EXPECT_NE(e[0].Text.find(damaged), std::string::npos) << e[0].Text;
  EXPECT_EQ(store.Stats().Failed, 10u);
  TQueryStatus status;
  store.Reader().Fetch({}, &status);
  EXPECT_FALSE(status.Ok());
}

// While the writer waits for the file, Add neither waits with it nor lets the queue grow
// past its bound: what does not fit is dropped and counted.
TEST_F(RecordStore, FullQueueDropsInsteadOfWaiting) {
  TStoreOptions options;
  options.MaxQueued = 8;
  const std::string path = Path("busy.db");
  TRecordStore store(path, options);
  ASSERT_TRUE(store.Open());
  // Another connection holds the write lock: the writer's next insert waits for it.
  TSqlDb other;
  ASSERT_TRUE(other.Open(path, SQLITE_OPEN_READWRITE));
  ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE")) << other.Error();
  constexpr int N = 100;
  int accepted = 0;
  for (int i = 0; i < N; ++i) accepted += store.Add(Record(0, "app", "", "r" + std::to_string(i)));
  ASSERT_TRUE(other.Exec("COMMIT"));
  ASSERT_TRUE(store.Flush(FlushLimit));
  TStoreStats s = store.Stats();
  // At most one queue's worth with the writer and one in the queue.
  EXPECT_LE(accepted, 16);
  EXPECT_EQ(s.Added, static_cast<uint64_t>(accepted));
  EXPECT_EQ(s.Dropped, static_cast<uint64_t>(N - accepted));
  EXPECT_EQ(s.Written, s.Added);
}

// Queries on other threads see consistent, ordered results while records pour in.
TEST_F(RecordStore, QueriesRunWhileTheWriterWrites) {
  TRecordStore store(Path("busy.db"));
  ASSERT_TRUE(store.Open());
  constexpr int Producers = 2, PerProducer = 5000;
  std::atomic<int> producing{Producers};
  std::vector<std::thread> threads;
  for (int p = 0; p < Producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < PerProducer; ++i)
        store.Add(Record(i % 4, "app" + std::to_string(p), i % 2 ? "TOdd" : "TEven", "record " + std::to_string(i)));
      --producing;
    });
  std::atomic<int> queries{0};
  std::vector<std::string> failures[2];
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      TRecordQuery q;
      q.Levels = {3};
      q.LogClass = "TOdd";
      q.Text = "RECORD 1";
      q.Limit = 50;
      q.NewestFirst = t == 0;
      do {
        TQueryStatus status;
        std::vector<TStoredRecord> got = store.Reader().Fetch(q, &status);
        if (!status.Ok()) failures[t].push_back(status.Error);
        for (size_t i = 0; i < got.size(); ++i) {
          const auto& r = got[i];
          if (r.Record.Level != 3 || r.Record.LogClass != "TOdd" || r.Record.MessageText.find("record 1") != 0)
            failures[t].push_back("a record off the filter: " + r.Record.MessageText);
          if (i > 0 && (got[i - 1].Id < r.Id) != (t == 1)) failures[t].push_back("out of order");
        }
        ++queries;
      } while (producing > 0);
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(store.Flush(FlushLimit));
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
  EXPECT_GT(queries.load(), 0);
  EXPECT_EQ(store.Stats().Written, static_cast<uint64_t>(Producers * PerProducer));
  TRecordQuery all;
  all.Text = "record";
  EXPECT_EQ(store.Reader().Fetch(all).size(), static_cast<size_t>(Producers * PerProducer));
}

TEST(StoreTime, ParsesIsoTimes) {
  struct TCase {
    const char* text;
    bool ok;
    int64_t us;  // for the zoned ones
  };
  const TCase cases[] = {
      {"2023-11-14T22:13:20Z", true, T0},
      {"2023-11-14T22:13:20.25Z", true, T0 + Second / 4},
      {"2023-11-14 23:13:20+01:00", true, T0},
      {"2023-11-14T20:13-02:00", true, T0 - 20 * Second},
      {"2023-11-14", true, 0},
      {"2023-02-29", false, 0},
      {"2023-11-14T24:00Z", false, 0},
      {"2023-11-14T22:13:20+1", false, 0},
      {"2023-11-14T22", false, 0},
      {"yesterday", false, 0},
      {"", false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t us = 0;
    EXPECT_EQ(ParseIsoTime(c.text, us), c.ok);
    if (c.ok && c.us) {
      EXPECT_EQ(us, c.us);
    }
  }
}

// The writer thread carries its own name and, when asked, a higher nice value than the
// thread that made the store.
TEST_F(RecordStore, WriterThreadIsNamedAndNicedAsAsked) {
  auto writerNice = []() -> int {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name != "record-store") continue;
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      std::istringstream rest(line.substr(line.rfind(')') + 2));  // fields from the third on
      std::string field;
      for (int i = 3; i <= 19 && rest >> field; ++i)
        if (i == 19) return std::stoi(field);
    }
    return -100;  // not found
  };
  const int base = ::getpriority(PRIO_PROCESS, 0);
  TStoreOptions options;
  options.WriterNice = 3;
  TRecordStore store(Path("niced.db"), options);
  ASSERT_TRUE(store.Add(Record(1, "program", "TClass", "text")));
  ASSERT_TRUE(store.Flush(FlushLimit));  // the writer has started and run
  EXPECT_EQ(writerNice(), std::min(base + 3, 19));
}
