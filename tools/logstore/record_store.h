#pragma once
// The record store: every record handed to Add goes into a bounded queue (rtl::TBoundedQueue) and
// from there, on the store's own writer thread, into the store's engine (store_engine.h; a
// file path is an SQLite file in WAL mode), many records to one transaction (records that
// come one by one are gathered for BatchDelay first). Add never waits for the disk: when
// the queue is full, by count or by bytes, the record is dropped and counted.
//
// Any number of stores, in this process or others, may write one file at once: ids stay
// unique and only grow, and a batch that meets another writer's lock is written again
// until it goes through (while closing, for at most CloseBusyLimit). A record the store
// cannot keep as it came is kept amended (store_limits.h) or, failing that, refused by
// itself and counted; it never takes its batch with it. The limits are in docs/store.md.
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
// queued and joins the writer. Add, Stats, Flush, Reader and LastSequences are for any
// thread.
//
// IRecordStore is the face both stores show the viewers: this one for a file, the
// PostgreSQL store (pg_record_store.h) for a postgresql:// URI. OpenRecordStore picks by
// the text given to --store; messages about a URI show it with its password masked.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvane/rtl/bounded_queue.h"
#include "record_reader.h"
#include "store_engine.h"
#include "stored_record.h"

namespace logstore {

struct TStoreStats {
  uint64_t Added = 0;    // taken into the queue
  uint64_t Written = 0;  // committed to the store
  uint64_t Amended = 0;  // of those, kept with a note (a value replaced or cut)
  uint64_t Dropped = 0;  // refused because the queue was full
  uint64_t Refused = 0;  // refused one by one by the store (the rest of their batch was written)
  uint64_t Failed = 0;   // lost to a failed write or a closed store
  uint64_t Removed = 0;  // removed by retention
  uint64_t Errors = 0;   // failed opens, writes and retention steps
};

struct TStoreEvent {
  bool Failing = false;  // true: the store started failing; false: it works again
  std::string Text;
};

using TStoreStatusHandler = std::function<void(const TStoreEvent&)>;

class IRecordStore {
 public:
  virtual ~IRecordStore() = default;
  // Queues the record for writing; false when it was dropped (a full queue, a closed store).
  virtual bool Add(TReceivedRecord record) = 0;
  // Waits until every record added before the call is written (or failed), at most `limit`.
  virtual bool Flush(std::chrono::milliseconds limit) = 0;
  virtual bool Open() const = 0;
  virtual TStoreStats Stats() const = 0;
  virtual const TRecordReader& Reader() const = 0;
  virtual std::vector<TProgramSequence> LastSequences(TQueryStatus* status = nullptr) const = 0;
  // Names the broker that takes the records, once it has bound. A store a team shares
  // writes nothing before (records wait in its queue) so that every record names its
  // broker; a store of one viewer keeps no broker and ignores it.
  virtual void SetBroker(const std::string& host, const std::string& endpoint) {
    (void)host;
    (void)endpoint;
  }
  // The shared store's number for this broker (TStoredRecord::BrokerId); 0 until it is
  // known, and always in a store of one viewer.
  virtual int32_t BrokerId() const { return 0; }
};

// The store `store` names (a postgresql:// or postgres:// URI, else a file), open or
// reported through `onStatus` as for TRecordStore. For a URI the options map to
// TPgStoreOptions: the queue bounds and batch as they are, MaxAge up to whole days,
// MaxRecords as the newest whole days that hold that many.
std::unique_ptr<IRecordStore> OpenRecordStore(const std::string& store, const TStoreOptions& options = {},
                                              TStoreStatusHandler onStatus = {});

class TRecordStore final : public IRecordStore {
 public:
  using TStatusHandler = TStoreStatusHandler;

  // Opens (or makes, or upgrades) the store and starts the writer. An unusable store is
  // reported through `onStatus` before this returns; the store is then closed (Open() false).
  TRecordStore(std::string store, TStoreOptions options = {}, TStatusHandler onStatus = {});
  ~TRecordStore() override;
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // Queues the record for writing; false when the queue was full (the record is dropped).
  bool Add(TReceivedRecord record) override;

  // Waits until every record added before the call is written (or failed) and retention
  // has nothing more to remove, at most `limit`; false on timeout.
  bool Flush(std::chrono::milliseconds limit) override;

  bool Open() const override { return FWriter != nullptr; }
  TStoreStats Stats() const override;
  // Queries over the same store; not Ok() when the store could not be opened.
  const TRecordReader& Reader() const override { return *FReader; }
  // The programs the store has records of, for a broker's gap tracker (see TRecordReader).
  std::vector<TProgramSequence> LastSequences(TQueryStatus* status = nullptr) const override {
    return FReader->LastSequences(status);
  }

 private:
  void Run();
  // Writes records taken from the queue, in batches of MaxBatch, then enforces retention;
  // counts them handled. True when retention has more to delete.
  bool WriteTaken(const std::vector<TReceivedRecord>& taken);
  void Report(bool failing, const std::string& text);
  void WriteBatch(std::span<const TReceivedRecord> batch);
  TBatchResult WriteWhileBusy(std::span<const TReceivedRecord> batch);
  bool EnforceRetention();

  const std::string FStore;
  const TStoreOptions FOptions;
  const TStatusHandler FOnStatus;
  std::unique_ptr<IStoreWriter> FWriter;  // the writer thread's; null when closed
  std::unique_ptr<TRecordReader> FReader;
  rtl::TBoundedQueue<TReceivedRecord> FQueue;

  mutable std::mutex FLock;
  std::condition_variable FDone;  // Flush: the writer finished a step; also the busy wait's wake
  bool FStop = false;             // guarded by FLock
  bool FRetentionPending = false; // guarded by FLock: retention has more to remove
  uint64_t FHandled = 0;          // guarded by FLock: added records written, refused or failed
  TStoreStats FStats;             // guarded by FLock (Added and Dropped are the queue's)
  bool FFailing = false;          // writer only (after construction)
  std::thread FThread;
};

}  // namespace logstore
