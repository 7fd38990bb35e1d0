#pragma once
// Stored records shown the way korvane-logview shows live ones: the same text line, or the
// same JSON line, so a query's output reads like the live output it was stored from. The
// JSON line is the one both viewers export (vrid/record_json_lines.h: time in ISO-8601 UTC,
// the level's name, host, program, service, class, text, data decoded where it has a form)
// with what the terminal viewer adds after it:
//   routingId   the sender's routing identity in hex ("" when not known)
//   sequence    the sender's number for the record, when it numbers them
//   lostBefore  in a stored record, the losses its broker counted right before it, when any
// Export writes a query's records as JSON lines to a stream the caller owns. Stateless; any
// thread; record contents are decoded as vrid/record_details.h decodes them, never
// throwing on bad data. An export stops at the first failed write to the stream and says
// so in the status.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "korvane/cloudlog/log_records.h"
#include "record_reader.h"
#include "stored_record.h"

namespace logstore {

std::string StoredRecordLine(const TStoredRecord& r);
std::string StoredRecordJson(const TStoredRecord& r);
// The JSON line of a record as the terminal viewer prints it, live (lostBefore 0) or stored.
std::string ViewerRecordJson(const cloudlog::TLogMessageProtocol& r, const std::string& service,
                             const std::string& host, const cloudlog::TBytes& identity, uint64_t lostBefore = 0);

// Writes every record the query matches as one JSON object a line.
TQueryStatus ExportJsonLines(const TRecordReader& reader, const TRecordQuery& query, std::ostream& out);

}  // namespace logstore
