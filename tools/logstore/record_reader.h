#pragma once
// Queries over a record store file: filters by level, class, program, text and received
// time, newest or oldest first, read row by row so that no query loads the whole store.
// Any number of threads may query one reader at once: each query runs on a connection of
// its own, taken from a small pool under a lock that is never held while SQLite reads. In
// WAL mode a query neither waits for the store's writer nor holds it up. The reader never
// changes the file. A file that is missing, unreadable or not a record store leaves the
// reader not Ok() with the reason; queries then return that reason, never throw.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stored_record.h"

namespace logstore {

class TSqlDb;

class TRecordReader {
 public:
  explicit TRecordReader(std::string path);
  ~TRecordReader();
  TRecordReader(const TRecordReader&) = delete;
  TRecordReader& operator=(const TRecordReader&) = delete;

  bool Ok() const { return FError.empty(); }
  const std::string& Error() const { return FError; }
  // Whether text searches use the file's trigram index (else they scan the texts).
  bool TextIndexed() const { return FTextIndexed; }

  // Hands each matching record to `each` in the query's order until the limit, the end, or
  // `each` returns false. Runs on the caller's thread.
  TQueryStatus Query(const TRecordQuery& query, const std::function<bool(const TStoredRecord&)>& each) const;
  // The matching records in a vector: for queries with a limit.
  std::vector<TStoredRecord> Fetch(const TRecordQuery& query, TQueryStatus* status = nullptr) const;

 private:
  std::unique_ptr<TSqlDb> TakeConnection(std::string& error) const;
  void GiveBack(std::unique_ptr<TSqlDb> db) const;

  std::string FPath;
  std::string FError;
  bool FTextIndexed = false;
  mutable std::mutex FPoolLock;
  mutable std::vector<std::unique_ptr<TSqlDb>> FPool;  // idle connections, guarded by FPoolLock
};

}  // namespace logstore
