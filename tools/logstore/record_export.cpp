/*
 * Formats stored records with the cloudlog record functions and streams a query's matches out row
 * by row, without collecting them first.
 */
#include "record_export.h"

#include <ostream>

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zframe.h"

namespace logstore {

std::string StoredRecordLine(const TStoredRecord& r) { return cloudlog::RecordLine(r.Record, r.Service); }

std::string StoredRecordJson(const TStoredRecord& r) {
  return cloudlog::RecordJson(r.Record, r.Service, cloudlog::TZFrame(r.Identity).ToHexString());
}

TQueryStatus ExportJsonLines(const TRecordReader& reader, const TRecordQuery& query, std::ostream& out) {
  TQueryStatus status = reader.Query(query, [&](const TStoredRecord& r) {
    out << StoredRecordJson(r) << '\n';
    return out.good();
  });
  // Query reports no error when the callback returns false, so a failed write shows only in the
  // stream; the query's own error takes precedence.
  if (status.Ok() && !out.good()) status.Error = "cannot write the export";
  return status;
}

}  // namespace logstore
