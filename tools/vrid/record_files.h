#pragma once
// Records read from files a reader opens to look at, never to change: a record store file
// (through logstore::TRecordReader, which opens it read-only) and a JSON-lines export
// (record_json_lines.h). Each keeps the newest `limit` records that pass the filter (by
// default every record), oldest first: the store answers the filter in its query
// (StoreQueryFor), a JSON-lines file's records are checked one by one as they are read
// (StoredRecordPasses). A JSON-lines
// line that cannot be read is counted in `skipped` and passed over (one bad line never
// fails the file); a line longer than MaxLineBytes is skipped without being held whole.
// Plain functions; any thread; failures come back in `error`, never thrown.
#include <cstddef>
#include <string>
#include <vector>

#include "logstore/stored_record.h"
#include "record_filter.h"

namespace vrid {

std::vector<logstore::TReceivedRecord> ReadStoreFile(const std::string& path, size_t limit, std::string& error,
                                                     const TRecordFilter& filter = {});
std::vector<logstore::TReceivedRecord> ReadJsonLinesFile(const std::string& path, size_t limit, size_t& skipped,
                                                         std::string& error, const TRecordFilter& filter = {});

}  // namespace vrid
