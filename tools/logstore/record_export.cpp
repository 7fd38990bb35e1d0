/*
 * Turns records into text or JSON lines; ExportJsonLines sends each match through StoredRecordJson
 * to ViewerRecordJson, which extends the shared JSON line, and no state is kept between calls.
 */
#include "record_export.h"

#include <ostream>

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zframe.h"
#include "vrid/record_json_lines.h"

namespace logstore {

std::string StoredRecordLine(const TStoredRecord& r) { return cloudlog::RecordLine(r.Record, r.Service); }

std::string ViewerRecordJson(const cloudlog::TLogMessageProtocol& r, const std::string& service,
                             const std::string& host, const cloudlog::TBytes& identity, uint64_t lostBefore) {
  std::string line = vrid::RecordJsonLine(r, service, host);
  // Without a closing brace there is no object to extend, so the line goes back as it came; the
  // empty check must come first, since back() needs a character.
  if (line.empty() || line.back() != '}') return line;
  // Hex digits and numbers: nothing in them needs escaping.
  line.pop_back();
  line += ",\"routingId\":\"" + cloudlog::TZFrame(identity).ToHexString() + "\"";
  if (r.Sequence != 0) line += ",\"sequence\":" + std::to_string(r.Sequence);
  if (lostBefore != 0) line += ",\"lostBefore\":" + std::to_string(lostBefore);
  line += '}';
  return line;
}

std::string StoredRecordJson(const TStoredRecord& r) {
  return ViewerRecordJson(r.Record, r.Service, r.Host, r.Identity, r.LostBefore);
}

TQueryStatus ExportJsonLines(const TRecordReader& reader, const TRecordQuery& query, std::ostream& out) {
  TQueryStatus status = reader.Query(query, [&](const TStoredRecord& r) {
    out << StoredRecordJson(r) << '\n';
    return out.good();
  });
  // A query's own error is kept; a stream failure is reported only when the query itself ended
  // well.
  if (status.Ok() && !out.good()) status.Error = "cannot write the export";
  return status;
}

}  // namespace logstore
