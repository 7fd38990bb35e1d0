#include "pg_record_store.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <numeric>

#include "pg_connection.h"
#include "pg_schema.h"
#include "store_limits.h"
#include "store_time.h"

namespace logstore {

namespace {

// Tries a refused batch this often before its records are counted as failed.
constexpr int RefusedTries = 3;

TPgStoreOptions Usable(TPgStoreOptions o) {
  o.MaxQueued = std::max<size_t>(o.MaxQueued, 1);
  o.MaxBatch = std::max<size_t>(o.MaxBatch, 1);
  o.MaxQueuedBytes = std::max<uint64_t>(o.MaxQueuedBytes, 1);
  o.RetryMin = std::max(o.RetryMin, std::chrono::milliseconds(1));
  o.RetryMax = std::max(o.RetryMax, o.RetryMin);
  if (o.BrokerHost.empty()) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    o.BrokerHost = host;
  }
  return o;
}

int64_t DayOf(int64_t receivedUs) { return std::clamp<int64_t>(receivedUs, 0, PgLastUs) / PgDayUs; }

}  // namespace

uint64_t PgQueuedBytes(const TReceivedRecord& r) { return QueuedBytes(r); }

// One batch in the writer's hand: its number stays with it through every retry.
struct TPgRecordStore::TBatch {
  std::vector<TReceivedRecord> Records;
  uint64_t Bytes = 0;        // as the queue counted them
  int64_t Number = 0;        // the broker's batch number; 0 until first written
  bool MaybeWritten = false;  // a try ended with its commit's answer unknown

  void CountBytes() {
    Bytes = std::accumulate(Records.begin(), Records.end(), uint64_t{0},
                            [](uint64_t sum, const TReceivedRecord& r) { return sum + PgQueuedBytes(r); });
  }
};

TPgRecordStore::TPgRecordStore(std::string uri, TPgStoreOptions options, TStatusHandler onStatus)
    : FUri(std::move(uri)),
      FName(MaskedUri(FUri)),
      FOptions(Usable(std::move(options))),
      FOnStatus(std::move(onStatus)),
      FDb(std::make_unique<TPgConnection>()),
      FQueue(FOptions.MaxQueued, FOptions.MaxQueuedBytes, PgQueuedBytes, {.HoldTaken = true}) {
  FBrokerHost = FOptions.BrokerHost;
  FBrokerEndpoint = FOptions.BrokerEndpoint;
  FBrokerNamed = !FOptions.BrokerLater;
  if (UriHasPassword(FUri))
    Report(false, "record store " + FName +
                      ": the connection text holds a password; a password file (PGPASSFILE, ~/.pgpass) keeps it"
                      " out of command lines and process lists");
  FOpen = IsPgUri(FUri);
  if (!FOpen) {
    ++FStats.Errors;
    Report(true, "record store " + FName + ": not a PostgreSQL connection URI (postgresql://...)");
  } else if (Connect(true) < 0) {
    FOpen = false;  // reached but unusable: a newer layout or missing rights do not mend themselves
  }
  FReader = std::make_unique<TPgRecordReader>(FUri);
  if (!FOpen) return;
  FThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "pg-store");
    Run();
  });
}

TPgRecordStore::~TPgRecordStore() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
    FStopAt = std::chrono::steady_clock::now() + FOptions.CloseTimeout;
  }
  FWake.notify_all();
  // Close refuses later records and hands back the queued ones: the writer finishes the
  // batch in its hand, then they are written here, so nothing queued is lost at close.
  std::deque<TReceivedRecord> left = FQueue.Close();
  if (FThread.joinable()) FThread.join();
  if (FOpen) WriteLeft(std::move(left));
}

// What the queue handed back at close, in batches as the writer takes them.
void TPgRecordStore::WriteLeft(std::deque<TReceivedRecord> left) {
  while (!left.empty()) {
    TBatch batch;
    const size_t n = std::min(left.size(), FOptions.MaxBatch);
    const auto end = left.begin() + static_cast<std::ptrdiff_t>(n);
    batch.Records.assign(std::make_move_iterator(left.begin()), std::make_move_iterator(end));
    left.erase(left.begin(), end);
    batch.CountBytes();
    WriteWithRetry(batch);
  }
}

bool TPgRecordStore::Add(TReceivedRecord record) {
  if (record.ReceivedUs == 0) record.ReceivedUs = NowUs();
  if (!FOpen) {
    std::lock_guard lock(FLock);
    ++FStats.Failed;
    return false;
  }
  return FQueue.Push(std::move(record)) == rtl::TPushResult::Queued;
}

void TPgRecordStore::SetBroker(std::string host, std::string endpoint) {
  {
    std::lock_guard lock(FLock);
    if (!host.empty()) FBrokerHost = std::move(host);
    FBrokerEndpoint = std::move(endpoint);
    FBrokerChanged = FBrokerNamed || FBrokerId.load() != 0;
    FBrokerNamed = true;
  }
  FWake.notify_all();
}

bool TPgRecordStore::Flush(std::chrono::milliseconds limit) {
  const uint64_t target = FQueue.Accepted();
  std::unique_lock lock(FLock);
  return FDone.wait_for(lock, limit, [&] { return FHandled >= target; });
}

TPgStoreStats TPgRecordStore::Stats() const {
  TPgStoreStats s;
  {
    // The batch in hand leaves the queue's count under the lock Finished counts it under.
    std::lock_guard lock(FLock);
    s = FStats;
    s.Queued = FQueue.Count() + FQueue.InHand();
    s.QueuedBytes = FQueue.Bytes() + FQueue.InHandBytes();
  }
  s.Added = FQueue.Accepted();
  s.Dropped = FQueue.Dropped();
  s.DroppedBytes = FQueue.DroppedBytes();
  return s;
}

void TPgRecordStore::Report(bool failing, const std::string& text) {
  FFailing = failing;
  if (FOnStatus) FOnStatus(TStoreEvent{failing, text});
}

// Connects, checks or makes the layout and finds the broker's number: 1 when done, 0 when
// the server was not reached, -1 when it refused. Reports a failure only when the store
// was working (or on the first try), so an outage is one event.
int TPgRecordStore::Connect(bool first) {
  const bool reached = FDb->Connect(FUri, FOptions.ConnectTimeout);
  bool named;
  {
    std::lock_guard lock(FLock);
    named = FBrokerNamed;
  }
  if (reached && MigratePgStore(*FDb) && (!named || RegisterBroker())) {
    if (!first) {
      std::lock_guard lock(FLock);
      ++FStats.Reconnects;
    }
    return 1;
  }
  const bool refused = reached && FDb->Connected();
  {
    std::lock_guard lock(FLock);
    ++FStats.Errors;
  }
  if (first || !FFailing) Report(true, "record store " + FName + ": " + FDb->Error());
  FDb->Close();
  return refused ? -1 : 0;
}

bool TPgRecordStore::RegisterBroker() {
  TPgParams broker;
  {
    std::lock_guard lock(FLock);
    broker.Add(FBrokerHost).Add(FBrokerEndpoint);
    FBrokerChanged = false;
  }
  if (!FDb->Query("INSERT INTO korvane_brokers(host, endpoint) VALUES ($1, $2) ON CONFLICT DO NOTHING", broker).Ok())
    return false;
  TPgResult id = FDb->Query(
      "SELECT b.id, coalesce((SELECT max(batch) FROM korvane_batches WHERE broker_id = b.id), 0)"
      " FROM korvane_brokers b WHERE host = $1 AND endpoint = $2",
      broker);
  if (!id.Ok() || id.Rows() != 1) return id.Ok() ? FDb->Fail("broker row not found") : false;
  FBrokerId = std::stoi(std::string(id.Value(0, 0)));
  // Numbers already used (by an earlier run of this broker) are never given again.
  FLastBatch = std::max<int64_t>(FLastBatch, std::stoll(std::string(id.Value(0, 1))));
  return true;
}

// Until the broker is named, records wait in the queue: each must name the broker that
// took it. False when `limit` passed first.
bool TPgRecordStore::WaitForBroker(std::chrono::milliseconds limit) {
  std::unique_lock lock(FLock);
  return FWake.wait_for(lock, limit, [&] { return FStop || FBrokerNamed; });
}

// The next batch, or none when the wait for one (or for the broker's name) ran out and
// retention may look; false once the queue is closed.
bool TPgRecordStore::TakeBatch(TBatch& batch) {
  batch = TBatch{};
  const auto untilRetention = FOptions.MaxAge.count() > 0 ? FOptions.RetentionInterval : std::chrono::milliseconds(60000);
  if (!WaitForBroker(untilRetention)) return true;
  if (!FQueue.TakeBatch(batch.Records, FOptions.MaxBatch, FOptions.BatchDelay, untilRetention, FOptions.MaxBatch))
    return false;
  batch.CountBytes();
  return true;
}

void TPgRecordStore::Run() {
  TBatch batch;
  while (TakeBatch(batch)) {
    if (!batch.Records.empty()) WriteWithRetry(batch);
    if (FDb->Connected()) RetentionStep();
  }
}

// Waits `delay`, or less when stopping; false once the close timeout has passed.
bool TPgRecordStore::WaitBackoff(std::chrono::milliseconds delay) {
  std::unique_lock lock(FLock);
  if (FStop) {
    auto now = std::chrono::steady_clock::now();
    if (now >= FStopAt) return false;
    delay = std::min(delay, std::chrono::duration_cast<std::chrono::milliseconds>(FStopAt - now));
  }
  FWake.wait_for(lock, delay, [&] { return FStop && std::chrono::steady_clock::now() >= FStopAt; });
  return !(FStop && std::chrono::steady_clock::now() >= FStopAt);
}

void TPgRecordStore::WriteWithRetry(TBatch& batch) {
  auto delay = FOptions.RetryMin;
  int refused = 0;
  for (;;) {
    const bool connected = FDb->Connected() || Connect(false) == 1;
    const int result = connected ? WriteOnce(batch) : 0;
    if (result == 1) {
      if (FFailing) Report(false, "record store " + FName + ": writing again");
      return Finished(batch, true);
    }
    if (result < 0 && ++refused >= RefusedTries) {
      {
        std::lock_guard lock(FLock);
        ++FStats.Errors;
      }
      Report(true, "record store " + FName + ": " + std::to_string(batch.Records.size()) +
                       " records refused: " + FDb->Error());
      return Finished(batch, false);
    }
    if (result == 0 && connected && !FFailing) {
      {
        std::lock_guard lock(FLock);
        ++FStats.Errors;
      }
      Report(true, "record store " + FName + ": connection lost, records wait in the queue: " + FDb->Error());
    }
    if (!WaitBackoff(delay)) return Finished(batch, false);
    delay = std::min(delay * 2, FOptions.RetryMax);
  }
}

void TPgRecordStore::Finished(const TBatch& batch, bool written) {
  {
    std::lock_guard lock(FLock);
    (written ? FStats.Written : FStats.Failed) += batch.Records.size();
    FHandled += batch.Records.size();
    FQueue.Done(batch.Records.size(), batch.Bytes);
  }
  FDone.notify_all();
}

bool TPgRecordStore::BatchCommitted(const TBatch& batch) {
  TPgResult r = FDb->Query("SELECT 1 FROM korvane_batches WHERE broker_id = $1 AND batch = $2",
                           TPgParams().Add(FBrokerId).Add(batch.Number));
  return r.Ok() && r.Rows() == 1;
}

bool TPgRecordStore::EnsurePartitions(const TBatch& batch) {
  std::set<int64_t> days;
  for (const TReceivedRecord& r : batch.Records) days.insert(DayOf(r.ReceivedUs));
  for (int64_t day : days) {
    if (FDaysMade.contains(day)) continue;
    if (!MakePgPartition(*FDb, day)) return false;
    FDaysMade.insert(day);
  }
  return true;
}

int TPgRecordStore::WriteOnce(TBatch& batch) {
  // A try whose commit went unanswered may have committed: then it is done.
  if (batch.MaybeWritten) {
    if (BatchCommitted(batch)) return 1;
    if (!FDb->Connected()) return 0;
  }
  bool registered;
  {
    std::lock_guard lock(FLock);
    registered = FBrokerId.load() != 0 && !FBrokerChanged;
  }
  if (!registered && !RegisterBroker()) return FDb->Connected() ? -1 : 0;
  if (batch.Number == 0) batch.Number = ++FLastBatch;
  if (!EnsurePartitions(batch)) return FDb->Connected() ? -1 : 0;
  TPgCopyWriter copy;
  for (const TReceivedRecord& r : batch.Records) CopyPgRecord(copy, r, FBrokerId);
  TPgParams marker;
  marker.Add(FBrokerId).Add(batch.Number).Add(static_cast<int64_t>(batch.Records.size())).Add(NowUs());
  bool ok = FDb->Exec("BEGIN") &&
            FDb->Query("INSERT INTO korvane_batches(broker_id, batch, records, written_us) VALUES ($1, $2, $3, $4)",
                       marker)
                .Ok() &&
            FDb->CopyIn(PgCopyRecordsSql, copy.Finish()) && FDb->Exec("NOTIFY korvane_records");
  if (ok) {
    batch.MaybeWritten = true;  // until the server's answer says otherwise
    ok = FDb->Exec("COMMIT");
    if (ok) return 1;
    if (!FDb->Connected()) return 0;
    batch.MaybeWritten = false;  // the server answered: rolled back
    return -1;
  }
  if (!FDb->Connected()) return 0;
  const std::string error = FDb->Error();
  FDb->Exec("ROLLBACK");
  FDb->Fail(error);
  return -1;
}

void TPgRecordStore::RetentionStep() {
  const auto now = std::chrono::steady_clock::now();
  if (FLastRetention != std::chrono::steady_clock::time_point{} && now - FLastRetention < FOptions.RetentionInterval)
    return;
  FLastRetention = now;
  // Tomorrow's partition ahead, so that the first records after midnight wait for nothing.
  const int64_t tomorrow = DayOf(NowUs()) + 1;
  if (!FDaysMade.contains(tomorrow) && MakePgPartition(*FDb, tomorrow)) FDaysMade.insert(tomorrow);
  if (FOptions.MaxRecords > 0) DropPastMaxRecords();
  if (FOptions.MaxAge.count() <= 0) return;
  const int64_t cutoff = NowUs() - std::chrono::duration_cast<std::chrono::microseconds>(FOptions.MaxAge).count();
  const int64_t removed = DropPgPartitions(*FDb, cutoff);
  std::lock_guard lock(FLock);
  if (removed < 0) {
    ++FStats.Errors;
    return;
  }
  FStats.Removed += static_cast<uint64_t>(removed);
  // Days dropped are made again should a late record need them.
  std::erase_if(FDaysMade, [&](int64_t day) { return (day + 1) * PgDayUs <= cutoff; });
}

}  // namespace logstore

namespace logstore {

// Counts the day partitions from the newest back (by the server's row estimates, which
// cost nothing to read) and drops every day older than the one that reached MaxRecords.
void TPgRecordStore::DropPastMaxRecords() {
  TPgResult days = FDb->Query(
      "SELECT (to_date(substr(c.relname, 17), 'YYYYMMDD') - date '1970-01-01')::bigint, greatest(c.reltuples, 0)::bigint"
      " FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid"
      " WHERE i.inhparent = 'korvane_records'::regclass AND c.relname ~ '^korvane_records_[0-9]{8}$'"
      " ORDER BY c.relname DESC");
  if (!days.Ok()) return;
  const int64_t today = DayOf(NowUs());
  uint64_t kept = 0;
  for (int i = 0; i < days.Rows(); ++i) {
    kept += static_cast<uint64_t>(std::max<int64_t>(std::stoll(std::string(days.Value(i, 1))), 0));
    if (kept < FOptions.MaxRecords) continue;
    // This day holds the oldest of the newest MaxRecords: the days before it go.
    const int64_t day = std::stoll(std::string(days.Value(i, 0)));
    if (day <= 0 || day > today) return;
    const int64_t removed = DropPgPartitions(*FDb, day * PgDayUs);
    std::lock_guard lock(FLock);
    if (removed < 0) ++FStats.Errors;
    else FStats.Removed += static_cast<uint64_t>(removed);
    std::erase_if(FDaysMade, [&](int64_t d) { return d < day; });
    return;
  }
}

}  // namespace logstore
