#include "store_engine.h"

#include "pg_connection.h"
#include "pg_record_reader.h"
#include "sqlite_engine.h"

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

}  // namespace logstore
