#pragma once
// The two faces a storage engine shows the record store: a writer (IStoreWriter) that
// commits batches and removes old records, used by the store's one writer thread, and a
// source (IRecordSource) that answers queries, for any number of threads at once. The
// queue, the writer thread, the counts and the status reports stay in TRecordStore, the
// same for every engine. OpenStoreWriter and OpenRecordSource pick the engine by the text
// given to --store: a file path is an SQLite file; a postgresql:// URI is read by
// TPgRecordReader, and written by TPgRecordStore, which keeps a writer thread of its own
// over the same kind of queue (rtl::TBoundedQueue; OpenRecordStore in record_store.h gives
// both stores one face).
//
// An engine never throws and never takes a batch down for one bad record: a record it
// cannot store by itself is refused and counted, the rest are written. A batch that meets
// another writer's lock is left unwritten (Busy) for the caller to write again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stored_record.h"

namespace logstore {

struct TStoreOptions {
  size_t MaxQueued = 100000;             // records waiting for the writer; more are dropped
  size_t MaxQueuedBytes = size_t(256) << 20;  // their bytes (store_limits.h QueuedBytes)
  size_t MaxBatch = 10000;               // records per transaction
  // Once a record waits, the writer waits this long for more (or for a full batch) before it
  // writes, so that records arriving one by one share transactions.
  std::chrono::microseconds BatchDelay{2000};
  // A new file gets the trigram text index (when SQLite offers it). Off by default: it
  // answers text searches in milliseconds, but costs about seven times the insert work of
  // the plain table, while a scan of a million texts stays well under a second.
  bool TextIndex = false;
  uint64_t MaxRecords = 0;         // 0: no limit
  std::chrono::seconds MaxAge{0};  // 0 (or less, or more than the time since 1970): no limit
  size_t RetentionBatch = 5000;    // records removed per transaction
  // How often the writer looks for records past MaxAge while nothing arrives.
  std::chrono::milliseconds RetentionInterval{1000};
  uint64_t MaxFileBytes = 0;  // 0: as large as the disk allows; past it writes fail as on a full disk
  // Added to the writer thread's nice value: a window that owns the store keeps the CPU
  // before its background writer when cores are short (the queue absorbs the delay).
  int WriterNice = 0;
  // How long one write waits for another writer's lock before the batch is tried again.
  std::chrono::milliseconds BusyTimeout{5000};
  // While another writer holds the file, a batch is written again and again; once the store
  // is closing, for at most this long before its records count as failed.
  std::chrono::milliseconds CloseBusyLimit{10000};
};

struct TBatchResult {
  uint64_t Written = 0;  // committed
  uint64_t Amended = 0;  // of those, stored with a note (TStoreNote)
  uint64_t Refused = 0;  // refused one by one; the rest of the batch was written
  std::string RefusedWhy;  // the first refused record's reason
  bool Busy = false;     // another writer kept the file: nothing was written, write it again
  std::string Error;     // nothing was written for another reason (a full disk, a damaged file)
};

// What one retention step removes: records past the newest MaxRecords (0: no limit), and
// records received before ReceivedBeforeUs; at most Batch of each.
struct TRetentionStep {
  uint64_t MaxRecords = 0;
  std::optional<int64_t> ReceivedBeforeUs;
  size_t Batch = 5000;
};

struct TRetentionResult {
  uint64_t Removed = 0;
  bool More = false;  // more is left to remove
  bool Busy = false;  // another writer kept the file: try again later
  std::string Error;
};

class IStoreWriter {
 public:
  virtual ~IStoreWriter() = default;
  virtual TBatchResult Write(std::span<const TReceivedRecord> batch) = 0;
  virtual TRetentionResult RemoveOld(const TRetentionStep& step) = 0;
};

class IRecordSource {
 public:
  virtual ~IRecordSource() = default;
  virtual bool TextIndexed() const = 0;
  // Hands each matching record to `each` in the query's order until the limit, the end, or
  // `each` returns false; on the caller's thread.
  virtual TQueryStatus Query(const TRecordQuery& query, const std::function<bool(const TStoredRecord&)>& each) const = 0;
  // Every program the store has records of (or had: retention keeps its row).
  virtual TQueryStatus LastSequences(std::vector<TProgramSequence>& out) const = 0;
};

// The matching records of `source` in a vector: for queries with a small limit.
std::vector<TStoredRecord> FetchRecords(const IRecordSource& source, const TRecordQuery& query, TQueryStatus* status);

// The engine for `store`, or nullptr with the reason in `error` (without the store's name).
std::unique_ptr<IStoreWriter> OpenStoreWriter(const std::string& store, const TStoreOptions& options, std::string& error);
std::unique_ptr<IRecordSource> OpenRecordSource(const std::string& store, std::string& error);

// For the engines' Query: whether the query's text search needs each row in hand (a
// regular expression, or a search in the decoded data), which SQL cannot answer.
bool SearchedByRow(const TRecordQuery& query);
// Runs such a query: asks `engine` for the rows without the text search, limit and offset
// (it must answer that from SQL alone), searches each as it streams, and counts Offset and
// Limit over the matches. An invalid pattern is the status's Error; nothing throws.
TQueryStatus SearchRows(const IRecordSource& engine, const TRecordQuery& query,
                        const std::function<bool(const TStoredRecord&)>& each);

}  // namespace logstore
