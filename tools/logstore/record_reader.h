#pragma once
// Queries over a record store: filters by level, class, program, received time, the
// record's own time and a search of text, class and decoded data (plain or a regular
// expression; stored_record.h says which part SQL answers), newest or oldest first, read
// row by row so that no query loads the whole store; and the programs the store knows
// with their last sequence numbers. The store is named as for --store (a file path: the
// SQLite engine; a postgresql:// URI: the team's server; store_engine.h). Any number of
// threads may query one reader at once; the engine runs each query on a connection of its own, and a
// query neither waits for the store's writers nor holds them up. The reader never changes
// the store. A store that is missing, unreadable or not a record store leaves the reader
// not Ok(), with a reason that names it; queries then return that reason, never throw.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stored_record.h"

namespace logstore {

class IRecordSource;

class TRecordReader {
 public:
  explicit TRecordReader(std::string store);
  ~TRecordReader();
  TRecordReader(const TRecordReader&) = delete;
  TRecordReader& operator=(const TRecordReader&) = delete;

  bool Ok() const { return FSource != nullptr; }
  const std::string& Error() const { return FError; }
  // Whether text searches use the store's trigram index (else they scan the texts).
  bool TextIndexed() const;

  // Hands each matching record to `each` in the query's order until the limit, the end, or
  // `each` returns false. Runs on the caller's thread.
  TQueryStatus Query(const TRecordQuery& query, const std::function<bool(const TStoredRecord&)>& each) const;
  // The matching records in a vector: for queries with a small limit.
  std::vector<TStoredRecord> Fetch(const TRecordQuery& query, TQueryStatus* status = nullptr) const;
  // For every program in the store: its identity, highest sequence number and losses.
  std::vector<TProgramSequence> LastSequences(TQueryStatus* status = nullptr) const;

 private:
  TQueryStatus Failed() const;

  std::string FStore;
  std::string FError;
  std::unique_ptr<IRecordSource> FSource;
};

// The query's records in the order they arrived, streamed to `each`: all of them, or with
// a limit the newest Limit (found by one pass that keeps nothing, then read forward), so
// that memory stays one record whatever the limit. The query's NewestFirst and Offset
// are ignored.
TQueryStatus StreamQuery(const TRecordReader& reader, TRecordQuery query,
                         const std::function<bool(const TStoredRecord&)>& each);

}  // namespace logstore
