#pragma once
// The record store: every record handed to Add goes into a bounded queue and from there,
// on the store's own writer thread, into an SQLite file (WAL mode), many records to one
// transaction through one prepared statement (records that come one by one are gathered
// for BatchDelay first). Add never waits for the disk: when the
// queue is full the record is dropped and counted. The queue's lock is held only to move
// records in or out, never while SQLite works.
//
// Retention (at most MaxRecords records, none older than MaxAge) is enforced by the writer
// between batches, at most RetentionBatch records at a time, so writes never stall behind
// a long delete.
//
// Failures (a path that cannot be written, a full disk, a corrupt file) never reach the
// caller's live path: they are counted, and reported through OnStatus on the writer thread
// (or on the constructing thread for the opening) when the store starts failing and again
// when it recovers. Records that could not be written are counted as failed. A store that
// could not be opened stays closed and counts every record it is given as failed.
//
// The store owns its writer thread and its reader; the destructor writes what is still
// queued and joins the writer. Add, Stats, Flush and Reader are for any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record_reader.h"
#include "stored_record.h"

namespace logstore {

class TSqlDb;

struct TStoreOptions {
  size_t MaxQueued = 100000;  // records waiting for the writer; more are dropped
  size_t MaxBatch = 10000;    // records per transaction
  // Once a record waits, the writer waits this long for more (or for a full batch) before it
  // writes, so that records arriving one by one share transactions.
  std::chrono::microseconds BatchDelay{2000};
  // A new file gets the trigram text index (when SQLite offers it). Off by default: it
  // answers text searches in milliseconds, but costs about seven times the insert work of
  // the plain table, while a scan of a million texts stays well under a second.
  bool TextIndex = false;
  uint64_t MaxRecords = 0;    // 0: no limit
  std::chrono::seconds MaxAge{0};  // 0: no limit
  size_t RetentionBatch = 5000;    // records removed per transaction
  // How often the writer looks for records past MaxAge while nothing arrives.
  std::chrono::milliseconds RetentionInterval{1000};
  uint64_t MaxFileBytes = 0;  // 0: as large as the disk allows; past it writes fail as on a full disk
  // Added to the writer thread's nice value: a window that owns the store keeps the CPU
  // before its background writer when cores are short (the queue absorbs the delay).
  int WriterNice = 0;
};

struct TStoreStats {
  uint64_t Added = 0;    // taken into the queue
  uint64_t Written = 0;  // committed to the file
  uint64_t Dropped = 0;  // refused because the queue was full
  uint64_t Failed = 0;   // lost to a failed write or a closed store
  uint64_t Removed = 0;  // removed by retention
  uint64_t Errors = 0;   // failed opens, writes and retention steps
};

struct TStoreEvent {
  bool Failing = false;  // true: the store started failing; false: it works again
  std::string Text;
};

class TRecordStore {
 public:
  using TStatusHandler = std::function<void(const TStoreEvent&)>;

  // Opens (or makes) the store file and starts the writer. An unusable file is reported
  // through `onStatus` before this returns; the store is then closed (Open() false).
  TRecordStore(std::string path, TStoreOptions options = {}, TStatusHandler onStatus = {});
  ~TRecordStore();
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // Queues the record for writing; false when the queue was full (the record is dropped).
  bool Add(TReceivedRecord record);

  // Waits until every record added before the call is written (or failed) and retention
  // has nothing more to remove, at most `limit`; false on timeout.
  bool Flush(std::chrono::milliseconds limit);

  bool Open() const { return FOpen; }
  TStoreStats Stats() const;
  // Queries over the same file; not Ok() when the store could not be opened.
  const TRecordReader& Reader() const { return *FReader; }

 private:
  struct TWriter;
  void Run();
  void Report(bool failing, const std::string& text);
  void WriteBatch(std::vector<TReceivedRecord>& batch, size_t from, size_t to);
  bool EnforceRetention();
  bool RetentionDue(std::chrono::steady_clock::time_point now) const;

  const std::string FPath;
  const TStoreOptions FOptions;
  const TStatusHandler FOnStatus;
  bool FOpen = false;
  std::unique_ptr<TWriter> FWriter;  // the writer thread's connection and statements
  std::unique_ptr<TRecordReader> FReader;

  mutable std::mutex FLock;
  std::condition_variable FWake;  // the writer: records queued, or stop
  std::condition_variable FDone;  // Flush: the writer finished a step
  std::vector<TReceivedRecord> FQueue;  // guarded by FLock
  bool FStop = false;                   // guarded by FLock
  bool FRetentionPending = false;       // guarded by FLock: retention has more to remove
  uint64_t FHandled = 0;                // guarded by FLock: added records written or failed
  TStoreStats FStats;                   // guarded by FLock
  bool FFailing = false;                // writer only (after construction)
  std::chrono::steady_clock::time_point FLastRetention{};  // writer only
  std::thread FThread;
};

}  // namespace logstore
