#pragma once
// The record store on a PostgreSQL server, for a team: any number of brokers write into
// one database, each record naming the broker that took it (BrokerHost and BrokerEndpoint)
// and the program's host. Every record handed to Add goes into a bounded queue
// (rtl::TBoundedQueue, bounded by count and by bytes; records past either bound are dropped
// and counted) and from there, on the store's own writer thread, to the server: one binary
// COPY per batch of at most MaxBatch, in a transaction that also records the batch under
// the broker's own batch number and tells followers (NOTIFY korvane_records) once it
// commits. Add never waits for the server, nor (on an open store) takes a lock. The batch
// in the writer's hand keeps its room in the queue (HoldTaken) until it is written or
// failed, so the bounds hold for what waits and what is being written together.
//
// A lost connection is retried with a growing delay while records wait in the queue; the
// batch in hand keeps its number, and before it is written again the writer asks whether
// that number was committed already, so a commit whose answer was lost is never written
// twice. Status events (on the writer thread, or the constructing thread while opening)
// report the outage once and the recovery once. Records a server refuses outright are
// counted as failed after a few tries. At close the queue is closed: the writer finishes
// its batch in hand and the destructor writes what the queue handed back, each batch tried
// at least once and again until CloseTimeout has passed; what could not be written is
// counted as failed.
//
// Retention (MaxAge, whole UTC days) drops whole day partitions; the writer makes each
// day's partition before the first record of that day, and the next day's ahead.
//
// The connection text may carry a password, which is accepted but warned about (a status
// event) and never shown: messages carry MaskedUri(). Passwords, TLS and client
// certificates are otherwise libpq's: sslmode=..., PGPASSFILE or ~/.pgpass, PGPASSWORD.
//
// The store owns its queue, its writer thread and its reader; the destructor writes what
// is still queued (within CloseTimeout) and joins the writer. Add, Stats, Flush and Reader are for
// any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvane/rtl/bounded_queue.h"
#include "pg_record_reader.h"
#include "record_store.h"
#include "stored_record.h"

namespace logstore {

class TPgConnection;

struct TPgStoreOptions {
  size_t MaxQueued = 100000;               // records waiting (with the batch in hand); more are dropped
  uint64_t MaxQueuedBytes = 256ull << 20;  // their estimated bytes; more are dropped
  size_t MaxBatch = 10000;                 // records per COPY
  // Once a record waits, the writer waits this long for more (or a full batch) first.
  std::chrono::microseconds BatchDelay{2000};
  std::chrono::days MaxAge{0};  // 0: kept for ever; else whole days dropped past it
  // 0: no limit; else the oldest day partitions are dropped while the newer ones hold at
  // least this many records (as the server's statistics count them; today's is kept).
  uint64_t MaxRecords = 0;
  // How often the writer drops old partitions and makes the next day's.
  std::chrono::milliseconds RetentionInterval{60000};
  std::string BrokerHost;      // the broker that takes the records; "" for this machine's name
  std::string BrokerEndpoint;  // its endpoint; (host, endpoint) must be one broker's alone
  // The broker is named later (SetBroker, once it has bound): records wait in the queue
  // until then, and at close without a name are written under BrokerHost alone.
  bool BrokerLater = false;
  std::chrono::milliseconds RetryMin{100};   // the first delay after a lost connection,
  std::chrono::milliseconds RetryMax{5000};  // doubling up to this
  std::chrono::seconds ConnectTimeout{5};
  std::chrono::milliseconds CloseTimeout{5000};  // at close: how long to keep trying
};

struct TPgStoreStats : TStoreStats {
  uint64_t DroppedBytes = 0;  // estimated bytes of the dropped records
  uint64_t Queued = 0;        // waiting now, with the batch in hand
  uint64_t QueuedBytes = 0;
  uint64_t Reconnects = 0;    // connections made again after a loss
};

class TPgRecordStore {
 public:
  using TStatusHandler = std::function<void(const TStoreEvent&)>;

  // Connects, makes or upgrades the layout, and starts the writer. A text that is no
  // PostgreSQL URI, or a database this program cannot use (a newer layout, missing
  // rights), is reported through `onStatus` before this returns and leaves the store
  // closed (Open() false). A server that cannot be reached yet is reported too, but the
  // store stays open and keeps trying.
  TPgRecordStore(std::string uri, TPgStoreOptions options = {}, TStatusHandler onStatus = {});
  ~TPgRecordStore();
  TPgRecordStore(const TPgRecordStore&) = delete;
  TPgRecordStore& operator=(const TPgRecordStore&) = delete;

  // Queues the record; false when a bound was reached (the record is dropped).
  bool Add(TReceivedRecord record);
  // Waits until every record added before the call is written (or failed), at most `limit`.
  bool Flush(std::chrono::milliseconds limit);

  bool Open() const { return FOpen; }
  TPgStoreStats Stats() const;
  const TPgRecordReader& Reader() const { return *FReader; }
  // Names the broker the records come from (any thread); the writer registers it before
  // its next batch.
  void SetBroker(std::string host, std::string endpoint);
  // The store's number for the broker (TStoredRecord::BrokerId); 0 until registered.
  int32_t BrokerId() const { return FBrokerId.load(); }
  // The connection text as messages show it.
  const std::string& Name() const { return FName; }

 private:
  struct TBatch;
  int Connect(bool first);
  bool RegisterBroker();
  void Run();
  bool WaitForBroker(std::chrono::milliseconds limit);
  bool TakeBatch(TBatch& batch);
  void WriteLeft(std::deque<TReceivedRecord> left);
  void WriteWithRetry(TBatch& batch);
  // 1: committed; 0: the connection was lost; -1: the server refused the batch.
  int WriteOnce(TBatch& batch);
  bool BatchCommitted(const TBatch& batch);
  bool EnsurePartitions(const TBatch& batch);
  void RetentionStep();
  void DropPastMaxRecords();
  void Finished(const TBatch& batch, bool written);
  void Report(bool failing, const std::string& text);
  bool WaitBackoff(std::chrono::milliseconds delay);

  const std::string FUri;
  const std::string FName;  // masked
  const TPgStoreOptions FOptions;
  const TStatusHandler FOnStatus;
  bool FOpen = false;
  std::unique_ptr<TPgConnection> FDb;  // the writer's; used by the constructor before the thread starts
  std::unique_ptr<TPgRecordReader> FReader;
  // Records waiting; the batch in hand stays counted in it until Finished.
  rtl::TBoundedQueue<TReceivedRecord> FQueue;

  mutable std::mutex FLock;
  std::condition_variable FWake;  // the writer: the broker named, or stop
  std::condition_variable FDone;  // Flush: the writer finished a batch
  bool FStop = false;                  // guarded by FLock
  std::chrono::steady_clock::time_point FStopAt{};  // guarded by FLock
  uint64_t FHandled = 0;               // guarded by FLock: added records written or failed
  TPgStoreStats FStats;                // guarded by FLock (Added, Dropped and Queued are the queue's)
  std::string FBrokerHost, FBrokerEndpoint;  // guarded by FLock
  bool FBrokerNamed = false;           // guarded by FLock
  bool FBrokerChanged = false;         // guarded by FLock: named again, to be registered

  // Writer only (after construction):
  bool FFailing = false;
  std::atomic<int32_t> FBrokerId{0};  // set by the writer (and the constructor)
  int64_t FLastBatch = 0;         // the broker's last batch number given
  std::set<int64_t> FDaysMade;    // partitions known to exist
  std::chrono::steady_clock::time_point FLastRetention{};
  std::thread FThread;
};

// The bytes a record is counted as while it waits: the file store's count (QueuedBytes).
uint64_t PgQueuedBytes(const TReceivedRecord& r);

}  // namespace logstore
