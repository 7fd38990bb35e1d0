// The PostgreSQL record store against a real server of the test program's own (one for the
// whole program, a fresh database per test).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "logstore/pg_connection.h"
#include "logstore/pg_record_store.h"
#include "logstore/pg_schema.h"
#include "logstore/store_time.h"
#include "pg_test_server.h"
#include "store_test_support.h"

namespace logstore::testing {
namespace {

using namespace std::chrono_literals;

// Waits for a condition, at most `limit`.
template <class F>
bool WaitFor(F condition, std::chrono::milliseconds limit = 10s) {
  // The deadline uses the steady clock, so a change of the wall clock neither shortens nor
  // stretches the wait.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The deadline is looked at after the condition came out false, so the condition runs at least
    // once, on the caller's thread. The limit does not interrupt a condition that itself takes
    // long.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Status events as a store or follower reports them.
struct TEvents {
  // Guards List, so a handler called on another thread can append while the test reads.
  std::mutex Lock;
  std::vector<TStoreEvent> List;
  // The handler keeps a pointer to this object, so a TEvents has to outlive the store it is given
  // to; the tests declare it before the store for that reason.
  TPgRecordStore::TStatusHandler Handler() {
    return [this](const TStoreEvent& e) {
      std::lock_guard lock(Lock);
      List.push_back(e);
    };
  }
  // Returns a copy, so a test can walk the events without holding the lock a handler needs.
  std::vector<TStoreEvent> Copy() {
    std::lock_guard lock(Lock);
    return List;
  }
};

class TPgStoreTest : public ::testing::Test {
 protected:
  // GoogleTest leaves out the test body when SetUp skips or fails fatally, so the bodies may use
  // Server, Database and Uri unchecked.
  void SetUp() override {
    TPgTestServer* server = ProgramServer();
    if (!server || !server->Ready())
      GTEST_SKIP() << "PostgreSQL 15 cannot run here: " << (server ? server->Error() : "no server");
    Server = server;
    // A fresh database means the counts below start from zero, whatever earlier tests wrote on the
    // same server. An empty name means that creating it failed.
    Database = Server->CreateDatabase();
    ASSERT_FALSE(Database.empty()) << Server->Error();
    Uri = Server->Uri(Database);
  }

  // One number from a fixed statement, asked over a connection of the test's own.
  int64_t Number(const std::string& sql) {
    // Each call connects anew, so it sees what the stores have committed and shares no session
    // state with them.
    TPgConnection db;
    EXPECT_TRUE(db.Connect(Uri)) << db.Error();
    TPgResult r = db.Query(sql.c_str());
    EXPECT_TRUE(r.Ok()) << db.Error();
    // A failed query or a result of other than one row gives -1, which matches none of the counts
    // the tests expect.
    return r.Ok() && r.Rows() == 1 ? std::stoll(std::string(r.Value(0, 0))) : -1;
  }

  // The host is the same for each store made here, so the endpoint is what tells two brokers
  // apart. Retry waits of 20 to 200 ms keep the time to reconnect short once a halted server is
  // back.
  static TPgStoreOptions Broker(std::string endpoint) {
    TPgStoreOptions o;
    o.BrokerHost = "broker-host";
    o.BrokerEndpoint = std::move(endpoint);
    o.RetryMin = 20ms;
    o.RetryMax = 200ms;
    return o;
  }

  // Borrowed from ProgramServer and null until SetUp has found it ready. The other tests use the
  // same server, so a test that halts it has to resume it.
  TPgTestServer* Server = nullptr;
  std::string Database;
  std::string Uri;
};

TEST(PgUri, PasswordsAreMaskedWhereverTheyStand) {
  struct TCase {
    const char* Uri;
    const char* Masked;
    bool HasPassword;
  };
  // In the third case the password itself holds an @ and a slash: it ends at the last @, and
  // masking up to the first would leave "b/c" readable. A password given as a parameter is masked
  // up to the next ampersand, so sslmode stays. Text without a password comes back unchanged.
  const TCase cases[] = {
      {"postgresql://u:secret@db/logs", "postgresql://u:***@db/logs", true},
      {"postgres://u:p%40ss@db:5432/logs?sslmode=require", "postgres://u:***@db:5432/logs?sslmode=require", true},
      {"postgresql://u:a@b/c@db/logs", "postgresql://u:***@db/logs", true},
      {"postgresql://u@db/logs?password=secret&sslmode=verify-full", "postgresql://u@db/logs?password=***&sslmode=verify-full", true},
      {"postgresql://db/logs?user=u", "postgresql://db/logs?user=u", false},
      {"postgresql:///logs?host=/tmp/x", "postgresql:///logs?host=/tmp/x", false},
      {"records.db", "records.db", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Uri);
    EXPECT_EQ(MaskedUri(c.Uri), c.Masked);
    EXPECT_EQ(UriHasPassword(c.Uri), c.HasPassword);
  }
  EXPECT_TRUE(IsPgUri("postgres://x"));
  EXPECT_FALSE(IsPgUri("sqlite://x"));
}

TEST_F(TPgStoreTest, EveryFieldComesBackAsWritten) {
  TPgRecordStore store(Uri, Broker("tcp://*:5555"));
  ASSERT_TRUE(store.Open());
  TReceivedRecord r = Record(3, "server", "TNet", "hello", 1700000000123456);
  auto& m = r.Record;
  // Above the signed 32-bit maximum, and PostgreSQL has no unsigned integer types, so a narrow
  // column or a signed conversion would show here.
  m.ProcessId = 0xFFFFFFF0u;
  m.ThreadId = 7;
  m.DataFormat = cloudlog::LOG_FORMAT_OBJECT;
  // The zero in the middle shows that the bytes are stored by length and not cut like a C string.
  m.Data = {1, 0, 2};
  m.ClientID = 12.5;
  m.MessageData = {9};
  // Past INT64_MAX: read as a signed 64-bit number this is -16, and it has to come back as the
  // same unsigned value.
  m.Sequence = 0xFFFFFFFFFFFFFFF0ull;
  m.SourceFile = "net.cpp";
  m.SourceLine = 4000000000u;
  m.SourceFunction = "TNet::Send";
  // The top bit alone, which is the lowest signed 64-bit value.
  m.ThreadNativeId = 1ull << 63;
  m.ThreadName = "sender";
  r.Host = "app-host";
  r.LostBefore = 17;
  store.Add(r);
  // Bytes PostgreSQL texts cannot hold become U+FFFD; the record is kept, not its batch lost.
  store.Add(Record(1, "server", "TNet", std::string("nul\0 and \xFF", 10), 1700000000123457));
  // Add only queues a record; the flush has to succeed before the reader can be expected to find
  // it.
  ASSERT_TRUE(store.Flush(10s));
  EXPECT_EQ(store.Stats().Written, 2u);

  TRecordQuery q;
  // Oldest first, so got[0] is the full record and got[1] the one with the replaced bytes.
  q.NewestFirst = false;
  std::vector<TStoredRecord> got = store.Reader().Fetch(q);
  ASSERT_EQ(got.size(), 2u);
  const TStoredRecord& g = got[0];
  EXPECT_GT(g.Id, 0);
  EXPECT_EQ(g.ReceivedUs, r.ReceivedUs);
  EXPECT_EQ(g.Record.MessageText, "hello");
  EXPECT_EQ(g.Record.Level, 3);
  EXPECT_EQ(g.Record.AppName, "server");
  EXPECT_EQ(g.Record.LogClass, "TNet");
  EXPECT_EQ(g.Record.TimeStamp, m.TimeStamp);
  EXPECT_EQ(g.Record.ProcessId, m.ProcessId);
  EXPECT_EQ(g.Record.ThreadId, 7u);
  EXPECT_EQ(g.Record.DataFormat, m.DataFormat);
  EXPECT_EQ(g.Record.Data, m.Data);
  EXPECT_EQ(g.Record.ClientID, 12.5);
  EXPECT_EQ(g.Record.MessageData, m.MessageData);
  EXPECT_EQ(g.Record.Sequence, m.Sequence);
  EXPECT_EQ(g.Record.SourceFile, "net.cpp");
  EXPECT_EQ(g.Record.SourceLine, m.SourceLine);
  EXPECT_EQ(g.Record.SourceFunction, "TNet::Send");
  EXPECT_EQ(g.Record.ThreadNativeId, m.ThreadNativeId);
  EXPECT_EQ(g.Record.ThreadName, "sender");
  EXPECT_EQ(g.Host, "app-host");
  EXPECT_EQ(g.Service, "svc");
  EXPECT_EQ(g.Identity, r.Identity);
  EXPECT_EQ(g.LostBefore, 17u);
  // The NUL and the 0xFF each turn into the three bytes EF BF BD, so the 10 bytes that went in
  // come back as 14.
  EXPECT_EQ(got[1].Record.MessageText, "nul\xEF\xBF\xBD and \xEF\xBF\xBD");
}

TEST_F(TPgStoreTest, TwoBrokersShareOneDatabaseAndAThirdConnectionSeesBoth) {
  {
    TPgRecordStore a(Uri, Broker("tcp://*:5555"));
    TPgRecordStore b(Uri, Broker("tcp://*:5556"));
    // Both stores open on an empty database, so the second has to accept the layout the first has
    // just made.
    ASSERT_TRUE(a.Open() && b.Open());
    std::thread ta([&] { for (int i = 0; i < 3000; ++i) a.Add(Record(i % 4, "worker", "TA", "from a " + std::to_string(i))); });
    std::thread tb([&] { for (int i = 0; i < 2000; ++i) b.Add(Record(i % 4, "server", "TB", "from b " + std::to_string(i))); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a.Flush(20s) && b.Flush(20s));
  }
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_records r JOIN korvane_brokers b ON b.id = r.broker_id"
                   " WHERE b.endpoint = 'tcp://*:5555' AND r.log_class = 'TA'"),
            3000);
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_records r JOIN korvane_brokers b ON b.id = r.broker_id"
                   " WHERE b.endpoint = 'tcp://*:5556' AND r.log_class = 'TB'"),
            2000);
  // 3000 and 2000 records with 5000 different ids: the two writers draw from one id sequence and
  // do not collide.
  EXPECT_EQ(Number("SELECT count(DISTINCT id) FROM korvane_records"), 5000);
  TPgRecordReader third(Uri);
  TRecordQuery q;
  q.Program = "server";
  // Store b alone writes as "server", and i % 4 == 2 holds for 500 of its 2000 records. The
  // upper-case text matches "from b" because the search ignores case.
  q.Levels = {2};
  q.Text = "FROM B";
  TQueryStatus status;
  EXPECT_EQ(third.Fetch(q, &status).size(), 500u);
  EXPECT_TRUE(status.Ok()) << status.Error;
}

TEST_F(TPgStoreTest, AFollowerGetsAnotherWritersRecordsOnItsNotice) {
  TPgRecordStore writer(Uri, Broker("tcp://*:5555"));
  ASSERT_TRUE(writer.Open());
  writer.Add(Record(0, "server", "TNet", "before"));
  ASSERT_TRUE(writer.Flush(10s));
  // The database holds one record so far, so this is its id; the follower is to hand over what
  // comes after it.
  const int64_t after = writer.Reader().Fetch(TRecordQuery{})[0].Id;

  std::mutex lock;
  std::vector<TStoredRecord> seen;
  TPgFollowOptions options;
  options.Idle = 60s;  // only the writer's notice can wake the follower in time
  // Declared after lock and seen, which its callback refers to, so it is destroyed before them.
  TPgFollower follower(
      Uri, after,
      [&](std::vector<TStoredRecord>&& records) {
        std::lock_guard l(lock);
        seen.insert(seen.end(), records.begin(), records.end());
      },
      {}, options);
  // The follower's first look at the table, before it waits for notices.
  ASSERT_TRUE(WaitFor([&] { return follower.LastId() == after; }));
  std::this_thread::sleep_for(50ms);  // lets it reach its wait, so the next look is the notice's
  TPgRecordStore other(Uri, Broker("tcp://*:5556"));
  for (int i = 0; i < 100; ++i) other.Add(Record(1, "worker", "TDisk", "live " + std::to_string(i)));
  ASSERT_TRUE(other.Flush(10s));
  // The limit of 5 s is far below the 60 s idle time, so a follower that missed the notice fails
  // here instead of catching up by its own timer.
  ASSERT_TRUE(WaitFor([&] { std::lock_guard l(lock); return seen.size() >= 100; }, 5s));
  // Released before the follower is destroyed, as locals go in reverse order; the follower's
  // callback takes the same lock.
  std::lock_guard l(lock);
  std::set<int64_t> ids;
  for (const auto& r : seen) ids.insert(r.Id);
  // Had a record been delivered twice, the list could reach 100 entries with only 99 different
  // ids.
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(seen.front().Record.MessageText, "live 0");
}

TEST_F(TPgStoreTest, RetentionDropsWholeDayPartitions) {
  const int64_t now = NowUs();
  const int64_t day = PgDayUs;
  {
    TPgRecordStore store(Uri, Broker("tcp://*:5555"));
    // The ages are whole days back from one instant, so 9, 5, 1 and 0 fall into four day
    // partitions and the two records aged 5 share one.
    for (int64_t age : {9, 5, 5, 1, 0}) store.Add(Record(0, "server", "TNet", "aged " + std::to_string(age), now - age * day));
    ASSERT_TRUE(store.Flush(10s));
  }
  EXPECT_EQ(Number("SELECT count(*) FROM pg_inherits WHERE inhparent = 'korvane_records'::regclass"), 5);  // 4 days and tomorrow
  TPgStoreOptions options = Broker("tcp://*:5555");
  // Three days puts the partitions aged 9 and 5 past the limit. They hold 1 + 2 = 3 records, which
  // leaves 2 records and 5 - 2 = 3 partitions.
  options.MaxAge = std::chrono::days(3);
  options.RetentionInterval = 20ms;
  TPgRecordStore store(Uri, options);
  // Nothing is added to this store before the wait, so retention has to run by itself. Removed
  // counts records, not partitions.
  ASSERT_TRUE(WaitFor([&] { return store.Stats().Removed == 3; })) << store.Stats().Removed;
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_records"), 2);
  EXPECT_EQ(Number("SELECT count(*) FROM pg_inherits WHERE inhparent = 'korvane_records'::regclass"), 3);
  // A late record for a dropped day still finds a partition.
  store.Add(Record(0, "server", "TNet", "late", now - 5 * day));
  ASSERT_TRUE(store.Flush(10s));
  EXPECT_EQ(store.Stats().Failed, 0u);
}

TEST_F(TPgStoreTest, AServerRestartMidIngestLosesAndDoublesNothing) {
  TEvents events;
  TPgStoreOptions options = Broker("tcp://*:5555");
  // 20000 records in batches of at most 500 need 40 batches or more, which leaves many still to
  // write when the server goes down.
  options.MaxBatch = 500;
  TPgRecordStore store(Uri, options, events.Handler());
  ASSERT_TRUE(store.Open());
  constexpr int N = 20000;
  std::atomic<int> added{0};
  std::thread producer([&] {
    for (int i = 0; i < N; ++i) {
      store.Add(Record(0, "server", "TNet", std::to_string(i)));
      added = i + 1;
      // 200 pauses of 1 ms stretch the adding over at least 200 ms, so that the shutdown can fall
      // while records are still coming in.
      if (i % 100 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_TRUE(WaitFor([&] { return store.Stats().Written > 2000; }));
  ASSERT_TRUE(Server->Halt());
  // Waits until the writer has run into the outage; resuming earlier could let the restart pass
  // unnoticed.
  ASSERT_TRUE(WaitFor([&] { return store.Stats().Errors > 0; }));
  const uint64_t writtenWhileDown = store.Stats().Written;
  ASSERT_TRUE(Server->Resume()) << Server->Error();
  producer.join();
  ASSERT_TRUE(store.Flush(30s));
  const TPgStoreStats s = store.Stats();
  // Shows that the outage came in the middle: with all N written by then, the counts below would
  // prove nothing about recovery.
  EXPECT_LT(writtenWhileDown, static_cast<uint64_t>(N));
  EXPECT_EQ(s.Written, static_cast<uint64_t>(N));
  EXPECT_EQ(s.Dropped + s.Failed, 0u);
  EXPECT_GE(s.Reconnects, 1u);
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_records"), N);
  // Each text is a different number. One record lost and another doubled would still give N rows
  // above, but N - 1 distinct texts here.
  EXPECT_EQ(Number("SELECT count(DISTINCT text) FROM korvane_records"), N);
  const auto list = events.Copy();
  ASSERT_GE(list.size(), 2u);
  // The first event has to be the failure and the last the recovery; more may lie between them, as
  // the number of retries depends on timing.
  EXPECT_TRUE(list.front().Failing) << list.front().Text;
  EXPECT_FALSE(list.back().Failing) << list.back().Text;
  EXPECT_EQ(list.back().Text, "record store " + MaskedUri(Uri) + ": writing again");
}

TEST_F(TPgStoreTest, AWriterRoleThatMayOnlyInsertAndSelectWritesAndItsPasswordIsNeverShown) {
  { TPgRecordStore owner(Uri, Broker("owner")); ASSERT_TRUE(owner.Open()); }  // makes the layout
  // GRANT needs the tables to exist, hence the owner store above. The writer gets no right to
  // create tables; for day partitions it has EXECUTE on the two functions. The reader gets SELECT
  // alone.
  const std::string grants =
      "GRANT SELECT, INSERT ON korvane_records, korvane_batches, korvane_brokers TO korvane_writer;"
      "GRANT USAGE ON SEQUENCE korvane_record_id TO korvane_writer;"
      "GRANT EXECUTE ON FUNCTION korvane_make_partition(bigint), korvane_drop_partitions(bigint) TO korvane_writer;"
      "GRANT SELECT ON korvane_records, korvane_schema TO korvane_reader;"
      "GRANT SELECT ON korvane_schema TO korvane_writer;";
  Server->Run("DROP ROLE IF EXISTS korvane_writer; DROP ROLE IF EXISTS korvane_reader;"
              "CREATE ROLE korvane_writer LOGIN PASSWORD 'Wr1te-s3cret'; CREATE ROLE korvane_reader LOGIN PASSWORD 'R3ad-s3cret'");
  // Roles belong to the whole server but tables to one database, so the grants run in this test's
  // database.
  ASSERT_TRUE(Server->Run(grants, Database)) << Server->Error();
  // Goes over TCP because the server asks for a password there; on its socket a login is trusted,
  // and a wrong password would not be noticed.
  const std::string writerUri = Server->TcpUri(Database, "korvane_writer", "Wr1te-s3cret");
  const std::string readerUri = Server->TcpUri(Database, "korvane_reader", "R3ad-s3cret");

  TEvents events;
  {
    TPgRecordStore writer(writerUri, Broker("tcp://*:5557"), events.Handler());
    ASSERT_TRUE(writer.Open());
    writer.Add(Record(2, "server", "TNet", "by the writer", NowUs() + 3 * PgDayUs));  // a day not made yet
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(writer.Stats().Written, 1u);
    // The name carries the whole URI with the password masked, so it can be shown in messages.
    EXPECT_EQ(writer.Name(), Server->TcpUri(Database, "korvane_writer", "***"));
  }
  TPgRecordReader reader(readerUri);
  TQueryStatus status;
  EXPECT_EQ(reader.Fetch(TRecordQuery{}, &status).size(), 1u);
  EXPECT_TRUE(status.Ok()) << status.Error;
  {
    // The reader role may not write: the store refuses to open, and says why.
    TPgRecordStore wrongRole(readerUri, Broker("tcp://*:5558"), events.Handler());
    EXPECT_FALSE(wrongRole.Open());
  }
  {
    TPgRecordStore wrongPassword(Server->TcpUri(Database, "korvane_writer", "Wr0ng-s3cret"), Broker("x"), events.Handler());
    TPgRecordReader wrongReader(Server->TcpUri(Database, "korvane_writer", "Wr0ng-s3cret"));
    TQueryStatus refused;
    wrongReader.Fetch(TRecordQuery{}, &refused);
    EXPECT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Error.find("Wr0ng-s3cret"), std::string::npos) << refused.Error;
  }
  const auto list = events.Copy();
  ASSERT_GE(list.size(), 4u);
  bool warned = false, refusedWrite = false;
  // Each event of the three stores is searched for each of the three passwords. The two flags need
  // just one matching event from any of them.
  for (const TStoreEvent& e : list) {
    SCOPED_TRACE(e.Text);
    for (const char* secret : {"Wr1te-s3cret", "R3ad-s3cret", "Wr0ng-s3cret"}) EXPECT_EQ(e.Text.find(secret), std::string::npos);
    warned = warned || e.Text.find("holds a password") != std::string::npos;
    refusedWrite = refusedWrite || e.Text.find("permission denied") != std::string::npos;
  }
  EXPECT_TRUE(warned);
  EXPECT_TRUE(refusedWrite);
}

TEST_F(TPgStoreTest, QueryTextIsTakenLiterallyAndANulIsRefused) {
  TPgRecordStore store(Uri, Broker("tcp://*:5555"));
  // The texts come in near pairs: if the percent sign or the underscore worked as a wildcard,
  // "1000 done" or "axb" would be found as well and the counts below would be too high.
  for (const char* text : {"it's \"quoted\"", "path C:\\dir\\file", "100% done", "1000 done", "a_b", "axb",
                           "'; DROP TABLE korvane_records; --", "plain"})
    store.Add(Record(0, "server", "TNet", text));
  ASSERT_TRUE(store.Flush(10s));
  struct TCase {
    std::string Text;
    size_t Found;
  };
  // "0%" finds "100% done" but not "1000 done", and "a_b" does not find "axb". "done" finds both
  // of the first pair.
  const TCase cases[] = {
      {"'s \"QUOT", 1}, {"C:\\dir\\", 1}, {"\\", 1}, {"0%", 1}, {"%", 1}, {"a_b", 1}, {"_", 2},  // and korvane_records
      {"'; drop table", 1}, {"\"", 1}, {"done", 2}, {"zzz", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TRecordQuery q;
    q.Text = c.Text;
    TQueryStatus status;
    EXPECT_EQ(store.Reader().Fetch(q, &status).size(), c.Found);
    EXPECT_TRUE(status.Ok()) << status.Error;
  }
  TRecordQuery q;
  // The length is given because a plain C string would end at the NUL.
  q.Text = std::string("a\0b", 3);
  TQueryStatus status;
  EXPECT_TRUE(store.Reader().Fetch(q, &status).empty());
  EXPECT_EQ(status.Error, "query text holds a NUL character");
  // Starts from an empty query again; the refused text would otherwise still be in it.
  q = TRecordQuery{};
  // All eight records are of class TNet, so leaving it out leaves nothing. The first name holds a
  // quote and a backslash: quoted wrongly, it would break the list and fail the query or let TNet
  // through.
  q.ExcludedClasses = {"T\"N\\et", "TNet"};
  EXPECT_TRUE(store.Reader().Fetch(q, &status).empty());
  EXPECT_TRUE(status.Ok()) << status.Error;
  // All eight rows are still there, so the text with DROP TABLE was stored and searched for but
  // not run.
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_records"), 8);
}

TEST_F(TPgStoreTest, FiltersPagingAndOrderMatchTheFileStore) {
  TPgRecordStore store(Uri, Broker("tcp://*:5555"));
  // Level, program, class and time all follow from i, so each expected result can be worked out:
  // record 31 has level 3, program "worker" and class TC1.
  for (int i = 0; i < 40; ++i)
    store.Add(Record(i % 4, i % 2 ? "worker" : "server", "TC" + std::to_string(i % 5), "n" + std::to_string(i), 1700000000000000 + i));
  ASSERT_TRUE(store.Flush(10s));
  // Joins the texts in the order they arrive, so one comparison checks both which records match
  // and how they are sorted.
  auto texts = [&](const TRecordQuery& q) {
    std::string out;
    TQueryStatus status;
    for (const auto& r : store.Reader().Fetch(q, &status)) out += r.Record.MessageText + " ";
    EXPECT_TRUE(status.Ok()) << status.Error;
    return out;
  };
  TRecordQuery q;
  // Levels 1 and 3 are the odd numbers and TC1 those with i % 5 == 1, which together leaves 1, 11,
  // 21 and 31.
  q.Levels = {1, 3};
  q.LogClass = "TC1";
  EXPECT_EQ(texts(q), "n31 n21 n11 n1 ");
  q = TRecordQuery{};
  // The start is included and the end is not: from 10 until 13 gives 10, 11 and 12.
  q.SinceUs = 1700000000000010;
  q.UntilUs = 1700000000000013;
  q.NewestFirst = false;
  EXPECT_EQ(texts(q), "n10 n11 n12 ");
  q.ExcludedPrograms = {"worker"};
  EXPECT_EQ(texts(q), "n10 n12 ");
  q = TRecordQuery{};
  q.Limit = 3;
  const auto newest = store.Reader().Fetch(q);
  ASSERT_EQ(newest.size(), 3u);
  // The first page is n39, n38, n37. BeforeId leaves out the id it names, so the next page starts
  // at n36 without repeating n37.
  q.BeforeId = newest.back().Id;
  EXPECT_EQ(texts(q), "n36 n35 n34 ");
  q = TRecordQuery{};
  // No text contains "tc4", so the 8 hits, 40 / 5, come from the class name.
  q.Text = "tc4";
  q.TextInClassToo = true;
  EXPECT_EQ(store.Reader().Fetch(q).size(), 8u);
  // Stopping early ends the query cleanly; the connection serves the next one.
  size_t rows = 0;
  // The callback returns true to go on. At the fifth row 5 < 5 is false, so the query stops having
  // handed over that row.
  EXPECT_TRUE(store.Reader().Query(TRecordQuery{}, [&](const TStoredRecord&) { return ++rows < 5; }).Ok());
  EXPECT_EQ(rows, 5u);
  EXPECT_EQ(store.Reader().Fetch(TRecordQuery{}).size(), 40u);
}

TEST_F(TPgStoreTest, ANewerLayoutOrABadUriLeavesTheStoreClosed) {
  { TPgRecordStore store(Uri, Broker("a")); ASSERT_TRUE(store.Open()); }
  // The store opened above has made the layout and its version row; this raises the version past
  // what the store knows.
  ASSERT_TRUE(Server->Run("UPDATE korvane_schema SET version = 99", Database));
  TEvents events;
  TPgRecordStore newer(Uri, Broker("a"), events.Handler());
  EXPECT_FALSE(newer.Open());
  // A store that refused the layout takes no records, so the caller learns of it from Add.
  EXPECT_FALSE(newer.Add(Record(0, "p", "c", "t")));
  TPgRecordStore notPg("records.db", {}, events.Handler());
  EXPECT_FALSE(notPg.Open());
  const auto list = events.Copy();
  // One event for each store: the refused Add has not reported the failure a second time.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].Text.find("layout 99 is newer"), std::string::npos) << list[0].Text;
  EXPECT_NE(list[1].Text.find("not a PostgreSQL connection URI"), std::string::npos) << list[1].Text;
}

TEST_F(TPgStoreTest, AFullQueueDropsAndCountsRecordsAndBytes) {
  TPgStoreOptions options = Broker("a");
  // 100 texts of 100 bytes come to 10000 bytes, more than twice the bound, so some have to be
  // dropped.
  options.MaxQueuedBytes = 4096;
  options.BatchDelay = 200ms;
  TPgRecordStore store(Uri, options);
  int taken = 0;
  for (int i = 0; i < 100; ++i) taken += store.Add(Record(0, "p", "c", std::string(100, 'x')));
  ASSERT_TRUE(store.Flush(10s));
  const TPgStoreStats s = store.Stats();
  // How many fit depends on how far the writer gets during the loop, so the test checks loose
  // limits here and exact sums below.
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 100);
  EXPECT_EQ(s.Dropped, static_cast<uint64_t>(100 - taken));
  // The records are all the same size, so the dropped bytes are the dropped count times the size
  // of one.
  EXPECT_EQ(s.DroppedBytes, s.Dropped * PgQueuedBytes(Record(0, "p", "c", std::string(100, 'x'))));
  EXPECT_EQ(s.Written, static_cast<uint64_t>(taken));
}

// The batch the writer holds while the server is away keeps its room: the bound is for
// what waits and what is in hand together, and once the server is back all of it is
// written.
TEST_F(TPgStoreTest, ABatchInHandCountsAgainstTheBoundWhileTheServerIsAway) {
  TPgStoreOptions options = Broker("a");
  options.MaxBatch = 10;
  options.MaxQueued = 50;
  TPgRecordStore store(Uri, options);
  ASSERT_TRUE(store.Open());
  ASSERT_TRUE(Server->Halt());
  const TReceivedRecord record = Record(0, "p", "c", "waiting");
  // Ten records fill one batch, which the writer takes and cannot write.
  for (int i = 0; i < 10; ++i) store.Add(record);
  ASSERT_TRUE(WaitFor([&] { return store.Stats().Errors > 0; }));  // the writer holds them
  int taken = 0;
  for (int i = 0; i < 50; ++i) taken += store.Add(record);
  const TPgStoreStats waiting = store.Stats();
  // 50 allowed less the 10 in hand leaves room for 40, and the other 10 are dropped. Were the
  // batch in hand not counted, all 50 would be taken and 60 held.
  EXPECT_EQ(taken, 40);
  EXPECT_EQ(waiting.Dropped, 10u);
  EXPECT_EQ(waiting.Queued, 50u);
  EXPECT_EQ(waiting.QueuedBytes, 50 * PgQueuedBytes(record));
  ASSERT_TRUE(Server->Resume()) << Server->Error();
  ASSERT_TRUE(store.Flush(30s));
  const TPgStoreStats s = store.Stats();
  EXPECT_EQ(s.Written, 50u);
  EXPECT_EQ(s.Failed, 0u);
  // Once written, the records have to give back their room in both counters, or the bound would
  // shrink for good.
  EXPECT_EQ(s.Queued + s.QueuedBytes, 0u);
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_records"), 50);
}

// Records still waiting for the broker's name at close are written then, under the host
// alone, in batches of MaxBatch.
TEST_F(TPgStoreTest, RecordsWaitingForTheBrokersNameAreWrittenAtClose) {
  TPgStoreOptions options = Broker("");
  options.BrokerLater = true;
  options.MaxBatch = 10;
  {
    // The inner scope matters: leaving it destroys the store, and that close is what writes the
    // records counted below.
    TPgRecordStore store(Uri, options);
    ASSERT_TRUE(store.Open());
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(store.Add(Record(0, "p", "c", std::to_string(i))));
    EXPECT_FALSE(store.Flush(50ms));  // held for the name
    EXPECT_EQ(store.Stats().Queued, 25u);
  }
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_records"), 25);
  // 25 records in batches of at most 10 make 10 + 10 + 5, so three.
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_batches"), 3);
  EXPECT_EQ(Number("SELECT count(*) FROM korvane_brokers WHERE host = 'broker-host' AND endpoint = ''"), 1);
}

}  // namespace
}  // namespace logstore::testing
