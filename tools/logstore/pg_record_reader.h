#pragma once
// Queries over the PostgreSQL record store (TPgRecordReader) and a follower that hands over
// the records any broker stores from a given id on, within a second of their commit
// (TPgFollower).
//
// The reader answers the same TRecordQuery as the file store's reader, with the same
// TStoredRecord and TQueryStatus: filters become bound parameters (never SQL text), texts
// are matched literally ('%', '_' and '\' included) ignoring case through the trigram
// index, and rows are read through a cursor a few hundred at a time, so no query loads the
// whole store. A query text holding a NUL character is refused with a reason. Any number
// of threads may query one reader at once: each query takes a connection of its own from a
// small pool under a lock that is never held while the server works. The reader only
// reads: a role with SELECT alone is enough. It is an IRecordSource, so TRecordReader and
// OpenRecordSource take a PostgreSQL URI as they take a file.
//
// The follower owns a thread and a connection that LISTENs for the writers' notices. On
// each notice (and at least once a second while none comes) it asks for the ids above the
// last one it handed over, in id order. Ids are given when a row is written, not when it
// commits, so a busy writer can commit ids below ones already handed over; the follower
// keeps the holes it saw (at most MaxGaps, each for GapWait) and asks for them again, so
// such records are still handed over, once each, if out of id order. A lost connection is
// retried with a growing delay and reported through the status handler (outage and
// recovery, once each). Handlers run on the follower's thread; the destructor stops it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pg_connection.h"
#include "record_store.h"
#include "stored_record.h"

namespace logstore {

class TPgConnection;

// A broker as the shared store names it (TStoredRecord::BrokerId).
struct TPgBroker {
  int32_t Id = 0;
  std::string Host;
  std::string Endpoint;
};

// How far back LastSequences looks: a gap tracker forgets a program within the hour, so
// older programs would only fill it; bounding the rows read keeps a broker's start quick.
inline constexpr int64_t PgLastSequencesWindowUs = int64_t{86400} * 1000000;

class TPgRecordReader final : public IRecordSource {
 public:
  explicit TPgRecordReader(std::string uri);
  ~TPgRecordReader() override;
  TPgRecordReader(const TPgRecordReader&) = delete;
  TPgRecordReader& operator=(const TPgRecordReader&) = delete;

  // Not Ok() for a text that is no PostgreSQL URI; a server that cannot be reached shows in
  // each query's status instead, since it may come back.
  bool Ok() const { return FError.empty(); }
  const std::string& Error() const { return FError; }
  bool TextIndexed() const override { return true; }

  TQueryStatus Query(const TRecordQuery& query,
                     const std::function<bool(const TStoredRecord&)>& each) const override;
  std::vector<TStoredRecord> Fetch(const TRecordQuery& query, TQueryStatus* status = nullptr) const;
  // Every program with records received in the last PgLastSequencesWindowUs: its last host,
  // highest sequence number and the sum of its losses, over every broker's records.
  TQueryStatus LastSequences(std::vector<TProgramSequence>& out) const override;
  // Every broker the store knows (a reader role needs SELECT on korvane_brokers for it).
  TQueryStatus Brokers(std::vector<TPgBroker>& out) const;

 private:
  std::unique_ptr<TPgConnection> TakeConnection(std::string& error) const;
  // One small query on a pooled connection; `take` reads its rows.
  TQueryStatus Small(const char* sql, const TPgParams& params, const std::function<void(const TPgResult&)>& take) const;
  void GiveBack(std::unique_ptr<TPgConnection> db) const;

  std::string FUri;
  std::string FError;
  mutable std::mutex FPoolLock;
  mutable std::vector<std::unique_ptr<TPgConnection>> FPool;  // idle, guarded by FPoolLock
};

struct TPgFollowOptions {
  size_t MaxRows = 2000;  // records per hand-over
  std::chrono::milliseconds Idle{1000};     // asks this often without a notice
  std::chrono::milliseconds GapWait{3000};  // how long a hole in the ids is asked for again
  size_t MaxGaps = 1024;                    // holes kept; the oldest go first
  std::chrono::milliseconds RetryMax{5000};
};

class TPgFollower {
 public:
  using TRecordsHandler = std::function<void(std::vector<TStoredRecord>&&)>;
  using TStatusHandler = std::function<void(const TStoreEvent&)>;

  // Follows the records with ids above `afterId` (0: all).
  TPgFollower(std::string uri, int64_t afterId, TRecordsHandler onRecords, TStatusHandler onStatus = {},
              TPgFollowOptions options = {});
  ~TPgFollower();
  TPgFollower(const TPgFollower&) = delete;
  TPgFollower& operator=(const TPgFollower&) = delete;

  // The highest id handed over so far.
  int64_t LastId() const { return FLastId.load(); }

 private:
  struct TGap {
    int64_t From, To;  // ids, both included
    std::chrono::steady_clock::time_point Seen;
  };
  void Run();
  bool Connect();
  bool FetchNew();
  bool FetchGaps();
  void Deliver(std::vector<TStoredRecord>&& records);
  void NoteGaps(const std::vector<TStoredRecord>& records);
  void CloseGaps(const std::vector<TStoredRecord>& found);
  // Waits for a notice, the timeout or stop; false when stopping.
  bool Wait(std::chrono::milliseconds timeout);
  void Report(bool failing, const std::string& text);

  const std::string FUri;
  const std::string FName;
  const TRecordsHandler FOnRecords;
  const TStatusHandler FOnStatus;
  const TPgFollowOptions FOptions;
  std::unique_ptr<TPgConnection> FDb;  // the follower thread's
  std::vector<TGap> FGaps;             // follower thread only, oldest first
  bool FFailing = false;               // follower thread only
  std::atomic<int64_t> FLastId;
  std::atomic<bool> FStop{false};
  int FWakeFd = -1;  // an eventfd: written to stop the thread
  std::thread FThread;
};

}  // namespace logstore
