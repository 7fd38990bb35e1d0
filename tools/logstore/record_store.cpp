#include "record_store.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>

#include "sqlite_handle.h"
#include "store_schema.h"
#include "store_time.h"

namespace logstore {

// The writer thread's connection and its statements, prepared once.
struct TRecordStore::TWriter {
  TSqlDb Db;
  TSqlStatement Insert;
  TSqlStatement FirstId;
  TSqlStatement LastId;
  TSqlStatement RemoveUpTo;       // ids at or below ?1
  TSqlStatement RemoveOlderThan;  // up to ?2 records received before ?1, oldest first
  TSqlStatement SaveIssuedId;
  int64_t LastIssuedId = 0;  // saved with each batch that commits

  bool Open(const std::string& path, const TStoreOptions& options) {
    return Db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX) &&
           PrepareStore(Db, options.TextIndex) && Db.Exec("PRAGMA journal_mode = WAL") &&
           Db.Exec("PRAGMA synchronous = NORMAL") && LimitSize(options.MaxFileBytes) &&
           Insert.Prepare(Db, InsertRecordSql, true) && FirstId.Prepare(Db, "SELECT min(id) FROM records", true) &&
           LastId.Prepare(Db, "SELECT max(id) FROM records", true) &&
           RemoveUpTo.Prepare(Db, "DELETE FROM records WHERE id <= ?1", true) &&
           RemoveOlderThan.Prepare(Db,
                                   "DELETE FROM records WHERE id IN (SELECT id FROM records WHERE received_us < ?1"
                                   " ORDER BY received_us LIMIT ?2)",
                                   true) &&
           SaveIssuedId.Prepare(Db, SaveIssuedIdSql, true) && ReadLastIssuedId();
  }

  bool ReadLastIssuedId() {
    TSqlStatement s;
    return s.Prepare(Db, LastIssuedIdSql) && IdOf(s, LastIssuedId);
  }

  bool SaveLastIssuedId() {
    SaveIssuedId.BindInt(1, LastIssuedId);
    return Run(SaveIssuedId) >= 0;
  }

  bool LimitSize(uint64_t maxBytes) {
    if (maxBytes == 0) return true;
    int64_t pageSize = Db.QueryInt("PRAGMA page_size", 4096);
    // Pragmas take no parameters: the number is the store's own.
    std::string sql = "PRAGMA max_page_count = " + std::to_string(std::max<uint64_t>(1, maxBytes / static_cast<uint64_t>(pageSize)));
    return Db.Exec(sql.c_str());
  }

  // The id a one-value query gives, 0 on an empty table; false on failure.
  bool IdOf(TSqlStatement& s, int64_t& id) {
    int rc = s.Step();
    id = rc == SQLITE_ROW ? s.Int(0) : 0;
    s.Reset();
    return rc == SQLITE_ROW || rc == SQLITE_DONE || Db.Fail(rc, "");
  }

  // Runs a prepared change with its parameters bound; the rows it removed, or -1.
  int64_t Run(TSqlStatement& s) {
    int rc = s.Step();
    s.Reset();
    if (rc != SQLITE_DONE) {
      Db.Fail(rc, "");
      return -1;
    }
    return Db.Changes();
  }
};

namespace {

// Counts of zero would stall the writer or refuse every record: at least one each.
TStoreOptions Usable(TStoreOptions o) {
  o.MaxQueued = std::max<size_t>(o.MaxQueued, 1);
  o.MaxBatch = std::max<size_t>(o.MaxBatch, 1);
  o.RetentionBatch = std::max<size_t>(o.RetentionBatch, 1);
  return o;
}

}  // namespace

TRecordStore::TRecordStore(std::string path, TStoreOptions options, TStatusHandler onStatus)
    : FPath(std::move(path)), FOptions(Usable(options)), FOnStatus(std::move(onStatus)), FWriter(std::make_unique<TWriter>()) {
  FOpen = FWriter->Open(FPath, FOptions);
  if (!FOpen) {
    std::string error = FWriter->Db.Error();
    FWriter.reset();  // closes the file
    FStats.Errors = 1;
    Report(true, "record store " + FPath + ": " + error);
  }
  FReader = std::make_unique<TRecordReader>(FPath);
  FThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "record-store");
    // Linux keeps a nice value per thread; raising it needs no privilege.
    if (FOptions.WriterNice > 0)
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), ::getpriority(PRIO_PROCESS, 0) + FOptions.WriterNice);
    Run();
  });
}

TRecordStore::~TRecordStore() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

bool TRecordStore::Add(TReceivedRecord record) {
  if (record.ReceivedUs == 0) record.ReceivedUs = NowUs();
  bool wake;
  {
    std::lock_guard lock(FLock);
    if (FQueue.size() >= FOptions.MaxQueued) {
      ++FStats.Dropped;
      return false;
    }
    FQueue.push_back(std::move(record));
    ++FStats.Added;
    // The writer waits for a first record, then for a full batch: only those wake it.
    wake = FQueue.size() == 1 || FQueue.size() == FOptions.MaxBatch;
  }
  if (wake) FWake.notify_one();
  return true;
}

bool TRecordStore::Flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(FLock);
  uint64_t target = FStats.Added;
  return FDone.wait_for(lock, limit, [&] { return FHandled >= target && !FRetentionPending; });
}

TStoreStats TRecordStore::Stats() const {
  std::lock_guard lock(FLock);
  return FStats;
}

void TRecordStore::Report(bool failing, const std::string& text) {
  FFailing = failing;
  if (FOnStatus) FOnStatus(TStoreEvent{failing, text});
}

void TRecordStore::Run() {
  std::vector<TReceivedRecord> batch;
  bool retentionPending = false;
  for (;;) {
    {
      std::unique_lock lock(FLock);
      FWake.wait_for(lock, FOptions.RetentionInterval,
                     [&] { return FStop || !FQueue.empty() || retentionPending; });
      if (FStop && FQueue.empty()) break;
      if (!FStop && !FQueue.empty() && FQueue.size() < FOptions.MaxBatch)
        FWake.wait_for(lock, FOptions.BatchDelay, [&] { return FStop || FQueue.size() >= FOptions.MaxBatch; });
      batch.swap(FQueue);
    }
    for (size_t from = 0; from < batch.size(); from += FOptions.MaxBatch)
      WriteBatch(batch, from, std::min(batch.size(), from + FOptions.MaxBatch));
    retentionPending = EnforceRetention();
    {
      std::lock_guard lock(FLock);
      FHandled += batch.size();
      FRetentionPending = retentionPending;
    }
    batch.clear();
    FDone.notify_all();
  }
}

void TRecordStore::WriteBatch(std::vector<TReceivedRecord>& batch, size_t from, size_t to) {
  const uint64_t n = to - from;
  bool ok = FOpen;
  std::string error = "record store " + FPath + " is closed";
  if (ok) {
    TWriter& w = *FWriter;
    const int64_t lastBefore = w.LastIssuedId;
    ok = w.Db.Exec("BEGIN IMMEDIATE");
    for (size_t i = from; ok && i < to; ++i) {
      BindRecord(w.Insert, batch[i]);
      w.Insert.BindInt(16, w.LastIssuedId + 1);
      int rc = w.Insert.Step();
      w.Insert.Reset();
      ok = rc == SQLITE_DONE || w.Db.Fail(rc, "");
      if (ok) ++w.LastIssuedId;
    }
    ok = ok && w.SaveLastIssuedId() && w.Db.Exec("COMMIT");
    if (!ok) {
      w.LastIssuedId = lastBefore;  // nothing of the batch was kept
      error = "record store " + FPath + ": " + w.Db.Error();
      // A failed COMMIT may have ended the transaction already; the message is kept above.
      if (sqlite3_get_autocommit(w.Db.Handle()) == 0) w.Db.Exec("ROLLBACK");
    }
  }
  {
    std::lock_guard lock(FLock);
    (ok ? FStats.Written : FStats.Failed) += n;
    if (!ok && FOpen) ++FStats.Errors;
  }
  if (!ok && FOpen && !FFailing) Report(true, error);
  if (ok && FFailing) Report(false, "record store " + FPath + ": writing again");
}

// One step of retention: removes at most RetentionBatch records past each limit. True when
// more are left to remove.
bool TRecordStore::EnforceRetention() {
  if (!FOpen || (FOptions.MaxRecords == 0 && FOptions.MaxAge.count() == 0)) return false;
  TWriter& w = *FWriter;
  const auto batch = static_cast<int64_t>(FOptions.RetentionBatch);
  int64_t removed = 0;
  bool more = false, ok = true;
  if (FOptions.MaxRecords > 0) {
    // Ids only grow, so at most MaxRecords records have an id above last - MaxRecords
    // (fewer where age retention left gaps).
    int64_t first = 0, last = 0;
    ok = w.IdOf(w.FirstId, first) && w.IdOf(w.LastId, last);
    int64_t cutoff = last - static_cast<int64_t>(FOptions.MaxRecords);
    if (ok && first > 0 && cutoff >= first) {
      w.RemoveUpTo.BindInt(1, std::min(cutoff, first + batch - 1));
      int64_t n = w.Run(w.RemoveUpTo);
      ok = n >= 0;
      removed += std::max<int64_t>(n, 0);
      more = cutoff >= first + batch;
    }
  }
  if (ok && FOptions.MaxAge.count() > 0) {
    w.RemoveOlderThan.BindInt(1, NowUs() - std::chrono::duration_cast<std::chrono::microseconds>(FOptions.MaxAge).count());
    w.RemoveOlderThan.BindInt(2, batch);
    int64_t n = w.Run(w.RemoveOlderThan);
    ok = n >= 0;
    removed += std::max<int64_t>(n, 0);
    more = more || n == batch;
  }
  {
    std::lock_guard lock(FLock);
    FStats.Removed += static_cast<uint64_t>(removed);
    if (!ok) ++FStats.Errors;
  }
  if (!ok && !FFailing) Report(true, "record store " + FPath + ": retention: " + w.Db.Error());
  return ok && more;
}

}  // namespace logstore
