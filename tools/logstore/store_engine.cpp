#include "store_engine.h"

#include "sqlite_engine.h"

namespace logstore {

// Every --store text names an SQLite file so far; another engine is chosen here by the
// form of the text (a URI of its own) before the fallback to a path.

std::unique_ptr<IStoreWriter> OpenStoreWriter(const std::string& store, const TStoreOptions& options, std::string& error) {
  auto writer = std::make_unique<TSqliteStoreWriter>();
  if (writer->Open(store, options)) return writer;
  error = writer->Error();
  return nullptr;
}

std::unique_ptr<IRecordSource> OpenRecordSource(const std::string& store, std::string& error) {
  auto source = std::make_unique<TSqliteRecordSource>();
  if (source->Open(store)) return source;
  error = source->Error();
  return nullptr;
}

}  // namespace logstore
