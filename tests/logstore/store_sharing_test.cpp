// One store file shared by several writers at once: three built viewers storing what their
// senders send, and a store that meets another connection's lock for longer than a
// write waits.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "cloudlog/viewer_process.h"
#include "korvane/cloudlog/cloud_logger.h"
#include "logstore/record_store.h"
#include "logstore/sqlite_handle.h"
#include "store_test_support.h"

using namespace cloudlog;
using cloudlog::testing::Endpoint;
using cloudlog::testing::TViewer;
using cloudlog::testing::ViewerPath;
using logstore::testing::Record;

namespace {

using SharedStore = logstore::testing::TStoreTest;

constexpr auto FlushLimit = std::chrono::seconds(60);

}  // namespace

// Three viewer processes store into one file at the same time: every record of each is
// stored, under an id no other writer gave, and each sender's records in the order sent.
TEST_F(SharedStore, ThreeViewersStoreEveryRecordInOneFile) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string file = Path("shared.db");
  constexpr int Viewers = 3;
  constexpr int N = 4000;
  std::vector<std::unique_ptr<TViewer>> viewers;
  std::vector<std::unique_ptr<TCloudLogger>> senders;
  for (int v = 0; v < Viewers; ++v) {
    viewers.push_back(std::make_unique<TViewer>(
        std::vector<std::string>{"--bind", "tcp://127.0.0.1:*", "--count", std::to_string(N), "--store", file}));
    std::string endpoint = Endpoint(*viewers.back());
    ASSERT_FALSE(endpoint.empty());
    senders.push_back(std::make_unique<TCloudLogger>());
    senders.back()->SetBroker(endpoint);
  }
  // Interleaved, so that the writers' batches overlap.
  for (int i = 0; i < N; ++i)
    for (int v = 0; v < Viewers; ++v)
      senders[v]->Send("svc", "v" + std::to_string(v) + " " + std::to_string(i), 0, LOG_FORMAT_NONE, {}, "T", {});
  // Each viewer shows every record before it stops; its output is read as it comes.
  std::vector<int> shown(Viewers, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::any_of(shown.begin(), shown.end(), [](int n) { return n < N; }) &&
         std::chrono::steady_clock::now() < until)
    for (int v = 0; v < Viewers; ++v)
      if (shown[v] < N && !viewers[v]->Line(false, 20).empty()) ++shown[v];
  for (int v = 0; v < Viewers; ++v) {
    ASSERT_EQ(shown[v], N) << "viewer " << v;
    std::vector<std::string> errors = viewers[v]->LinesToEnd(true, 30000);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "korvane-logview: " + std::to_string(N) + " records stored, 0 dropped, 0 failed")
        << "viewer " << v;
    EXPECT_EQ(viewers[v]->Wait(), 0);
  }

  logstore::TRecordReader reader(file);
  ASSERT_TRUE(reader.Ok()) << reader.Error();
  logstore::TRecordQuery all;
  all.NewestFirst = false;
  std::map<int, int> next;  // per viewer, the number its next record must carry
  int64_t lastId = 0, stored = 0;
  logstore::TQueryStatus status = reader.Query(all, [&](const logstore::TStoredRecord& r) {
    EXPECT_GT(r.Id, lastId);
    lastId = r.Id;
    const std::string& t = r.Record.MessageText;
    const int v = t[1] - '0';
    EXPECT_EQ(std::stoi(t.substr(3)), next[v]++) << t;
    ++stored;
    return true;
  });
  ASSERT_TRUE(status.Ok()) << status.Error;
  EXPECT_EQ(stored, Viewers * N);
}

// Another connection keeps the write lock past the store's busy timeout: the batch waits
// and is written once the lock is gone; the store says it waited and that it writes again.
TEST_F(SharedStore, BatchWaitsOutAnotherWritersLock) {
  const std::string file = Path("busy.db");
  logstore::TStoreOptions options;
  options.BusyTimeout = std::chrono::milliseconds(20);
  std::mutex lock;
  std::vector<logstore::TStoreEvent> events;
  logstore::TRecordStore store(file, options, [&](const logstore::TStoreEvent& e) {
    std::lock_guard guard(lock);
    events.push_back(e);
  });
  ASSERT_TRUE(store.Open());
  logstore::TSqlDb other;
  ASSERT_TRUE(other.Open(file, SQLITE_OPEN_READWRITE));
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE")) << other.Error();
  for (int i = 0; i < 100; ++i) store.Add(Record(0, "app", "", "r" + std::to_string(i)));
  // Held until the store has met the lock and said so.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto eventCount = [&] {
    std::lock_guard guard(lock);
    return events.size();
  };
  while (eventCount() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(other.Exec("COMMIT"));
  ASSERT_TRUE(store.Flush(FlushLimit));
  logstore::TStoreStats s = store.Stats();
  EXPECT_EQ(s.Written, 100u);
  EXPECT_EQ(s.Failed, 0u);
  std::lock_guard guard(lock);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].Failing);
  EXPECT_NE(events[0].Text.find("waiting for another writer"), std::string::npos) << events[0].Text;
  EXPECT_FALSE(events[1].Failing);
}
