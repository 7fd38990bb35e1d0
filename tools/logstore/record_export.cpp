#include "record_export.h"

#include <ostream>

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zframe.h"

namespace logstore {

std::string StoredRecordLine(const TStoredRecord& r) { return cloudlog::RecordLine(r.Record, r.Service); }

std::string StoredRecordJson(const TStoredRecord& r) {
  std::string line = cloudlog::RecordJson(r.Record, r.Service, cloudlog::TZFrame(r.Identity).ToHexString());
  // What the store adds: the losses its broker counted right before the record.
  if (r.LostBefore != 0 && !line.empty() && line.back() == '}') {
    line.pop_back();
    line += ",\"lostBefore\":" + std::to_string(r.LostBefore) + "}";
  }
  return line;
}

TQueryStatus ExportJsonLines(const TRecordReader& reader, const TRecordQuery& query, std::ostream& out) {
  TQueryStatus status = reader.Query(query, [&](const TStoredRecord& r) {
    out << StoredRecordJson(r) << '\n';
    return out.good();
  });
  if (status.Ok() && !out.good()) status.Error = "cannot write the export";
  return status;
}

}  // namespace logstore
