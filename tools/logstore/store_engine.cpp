#include "store_engine.h"

#include "pg_connection.h"
#include "pg_record_reader.h"
#include "sqlite_engine.h"
#include "vrid/record_search.h"

namespace logstore {

// A PostgreSQL URI names the store a team shares; any other text is an SQLite file.

std::unique_ptr<IStoreWriter> OpenStoreWriter(const std::string& store, const TStoreOptions& options, std::string& error) {
  if (IsPgUri(store)) {
    // Its writer keeps a queue and a thread of its own (OpenRecordStore).
    error = "a PostgreSQL store is written through OpenRecordStore";
    return nullptr;
  }
  auto writer = std::make_unique<TSqliteStoreWriter>();
  if (writer->Open(store, options)) return writer;
  error = writer->Error();
  return nullptr;
}

std::unique_ptr<IRecordSource> OpenRecordSource(const std::string& store, std::string& error) {
  if (IsPgUri(store)) {
    auto source = std::make_unique<TPgRecordReader>(store);
    if (source->Ok()) return source;
    error = source->Error();
    return nullptr;
  }
  auto source = std::make_unique<TSqliteRecordSource>();
  if (source->Open(store)) return source;
  error = source->Error();
  return nullptr;
}

std::vector<TStoredRecord> FetchRecords(const IRecordSource& source, const TRecordQuery& query, TQueryStatus* status) {
  std::vector<TStoredRecord> out;
  TQueryStatus s = source.Query(query, [&](const TStoredRecord& r) {
    out.push_back(r);
    return true;
  });
  if (status) *status = std::move(s);
  return out;
}

namespace {

// The query without its text search, limit and offset: what the engine is asked for when
// the rows are searched as they stream.
TRecordQuery WithoutSearch(TRecordQuery q) {
  q.Text.clear();
  q.TextRegex = q.TextInClassToo = q.TextInDataToo = false;
  q.Limit = q.Offset = 0;
  return q;
}

}  // namespace

bool SearchedByRow(const TRecordQuery& q) { return !q.Text.empty() && (q.TextRegex || q.TextInDataToo); }

TQueryStatus SearchRows(const IRecordSource& engine, const TRecordQuery& query,
                        const std::function<bool(const TStoredRecord&)>& each) {
  TQueryStatus status;
  const vrid::TRecordSearch search(query.Text, {query.TextRegex, query.TextInClassToo, query.TextInDataToo});
  if (!search.Valid()) {
    status.Error = search.Error();
    return status;
  }
  const size_t skip = query.Limit > 0 ? query.Offset : 0;
  size_t skipped = 0;
  uint64_t handed = 0;
  status = engine.Query(WithoutSearch(query), [&](const TStoredRecord& r) {
    if (!search.Matches(r.Record)) return true;
    if (skipped < skip) {
      ++skipped;
      return true;
    }
    ++handed;
    return each(r) && (query.Limit == 0 || handed < query.Limit);
  });
  status.Rows = handed;
  return status;
}

}  // namespace logstore
