#pragma once
// Stored records shown the way korvane-logview shows live ones: the same text line, or the
// same JSON object (same members, same data decoding), so a query's output reads like the
// live output it was stored from. Export writes a query's records as JSON lines to a
// stream the caller owns. Stateless; any thread; record contents are decoded as
// record_view decodes them (never throwing on bad data). An export stops at the first
// failed write to the stream and says so in the status.
#include <iosfwd>
#include <string>

#include "record_reader.h"
#include "stored_record.h"

namespace logstore {

std::string StoredRecordLine(const TStoredRecord& r);
std::string StoredRecordJson(const TStoredRecord& r);

// Writes every record the query matches as one JSON object a line.
TQueryStatus ExportJsonLines(const TRecordReader& reader, const TRecordQuery& query, std::ostream& out);

}  // namespace logstore
