#pragma once
// Records as JSON lines that other programs can read: one compact JSON object a line with
// the time in ISO-8601 UTC ("2026-03-01T12:34:56.789Z"), the level's name, the host,
// program, service, class and text, the source and thread when the sender gave them, and
// the attached data decoded where it has a form (record_details.h): a string list as an
// array of strings, an object dump as its JSON, the information reply as an object, the
// watches and memory-usage replies as arrays, texts as strings; other bytes as "dataHex",
// undecodable data as "dataHex" with the reason in "dataError". Members:
//   time, level, host, program, service, class, text, format, processId,
//   [sourceFile, sourceLine, thread], [data | dataHex [dataError]]
//
// ReadRecordJsonLine reads such a line back (an export opened read-only): the fields above;
// string lists and object dumps become data of their format again; other data is not
// restored. A line is refused past MaxLineBytes, and a failed line says why without
// throwing. No Qt; plain functions; any thread. Record contents come from the network:
// invalid UTF-8 is replaced, never thrown on.
#include <cstddef>
#include <string>
#include <string_view>

#include "korvane/cloudlog/log_records.h"
#include "logstore/stored_record.h"

namespace vrid {

inline constexpr size_t MaxLineBytes = size_t(16) << 20;

// A record's time stamp (local days since 1899-12-30) as ISO-8601 UTC with milliseconds;
// "" when it is no valid date (before 1900, after 9999, not a number).
std::string IsoUtcTime(double timeStamp);
// The reverse: "yyyy-mm-ddThh:mm:ss[.fff]Z" to a local day count; false when not that form.
bool ParseIsoUtcTime(std::string_view text, double& timeStamp);

// The line for one record, without the line break.
std::string RecordJsonLine(const cloudlog::TLogMessageProtocol& r, const std::string& service,
                           const std::string& host);
inline std::string RecordJsonLine(const logstore::TReceivedRecord& r) {
  return RecordJsonLine(r.Record, r.Service, r.Host);
}

// Reads one line written by RecordJsonLine. False (with the reason) when it is not a JSON
// object or too long; members missing or of another type are left as in a fresh record.
bool ReadRecordJsonLine(std::string_view line, logstore::TReceivedRecord& out, std::string& error);

}  // namespace vrid
