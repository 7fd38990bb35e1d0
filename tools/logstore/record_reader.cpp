/*
 * Forwards queries to the source opened by the constructor; if opening failed, FSource stays null
 * and each query returns the saved FError instead. StreamQuery builds on Query alone, running it
 * twice when there is a limit.
 */
#include "record_reader.h"

#include <algorithm>

#include "pg_connection.h"
#include "store_engine.h"

namespace logstore {

TRecordReader::TRecordReader(std::string store) : FStore(std::move(store)) {
  std::string error;
  FSource = OpenRecordSource(FStore, error);
  if (!FSource) FError = MaskedUri(FStore) + ": " + error;  // a URI may hold a password
}

// Defined here because destroying FSource needs the complete IRecordSource, which the header only
// declares.
TRecordReader::~TRecordReader() = default;

bool TRecordReader::TextIndexed() const { return FSource && FSource->TextIndexed(); }

TQueryStatus TRecordReader::Failed() const {
  TQueryStatus status;
  status.Error = FError;
  return status;
}

TQueryStatus TRecordReader::Query(const TRecordQuery& query,
                                  const std::function<bool(const TStoredRecord&)>& each) const {
  return FSource ? FSource->Query(query, each) : Failed();
}

std::vector<TStoredRecord> TRecordReader::Fetch(const TRecordQuery& query, TQueryStatus* status) const {
  if (!FSource) {
    if (status) *status = Failed();
    return {};
  }
  return FetchRecords(*FSource, query, status);
}

std::vector<TProgramSequence> TRecordReader::LastSequences(TQueryStatus* status) const {
  std::vector<TProgramSequence> out;
  TQueryStatus s = FSource ? FSource->LastSequences(out) : Failed();
  // An empty list alone does not tell a store without programs from a failed query; the status
  // does.
  if (status) *status = std::move(s);
  return out;
}

TQueryStatus StreamQuery(const TRecordReader& reader, TRecordQuery query,
                         const std::function<bool(const TStoredRecord&)>& each) {
  query.NewestFirst = false;
  if (query.Limit > 0) {
    // The oldest of the newest Limit: the one match the engine hands over after skipping
    // the rest (ids only grow, so "from it on" is "the newest Limit").
    TRecordQuery probe = query;
    probe.NewestFirst = true;
    // With Limit 3 and matching ids 2, 5, 7 and 9, the probe skips 9 and 7 and stops at 5; AfterId
    // becomes 4 and the second pass hands over 5, 7 and 9.
    probe.Offset = query.Limit - 1;
    probe.Limit = 1;
    int64_t oldest = 0;
    TQueryStatus found = reader.Query(probe, [&](const TStoredRecord& r) {
      oldest = r.Id;
      return false;
    });
    if (!found.Ok()) return found;
    query.Offset = 0;
    // With fewer matches than Limit the probe finds nothing and oldest stays 0: AfterId is left as
    // given and the forward pass starts at the first match.
    if (oldest > 0) query.AfterId = std::max(query.AfterId, oldest - 1);
  }
  return reader.Query(query, each);
}

}  // namespace logstore
