#pragma once
// How a received record is shown: one text line, or one JSON object, with its data decoded
// by its format (string-list lines, the object dump, memory bytes, and the replies to the
// viewer's commands). Record contents come from the network: nothing here throws on bad
// data, compressed data is inflated only up to MAX_INFLATED_SIZE, and object data is taken
// as JSON only up to a fixed nesting depth; what cannot be decoded is shown as such (in the
// JSON form: the raw data, with the reason in "dataError"). Stateless; any thread.
// Ownership: the record is borrowed; the text returned is the caller's.
#include <string>

#include "korvane/cloudlog/log_records.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace cloudlog {

std::string LevelName(int32_t level);
// Local date and time of a time stamp as "yyyy-mm-dd hh:nn:ss.zzz", or the number itself
// when it is no valid date.
std::string TimeStampText(double timeStamp);

// "time level service logClass: text data"
std::string RecordLine(const TLogMessageProtocol& r, const std::string& service);
// One compact JSON object (no line break). Data that cannot be decoded, or object data
// nested too deep, is given raw (text, or Base64 bytes) with a "dataError" member.
std::string RecordJson(const TLogMessageProtocol& r, const std::string& service, const std::string& routingIdHex);

}  // namespace cloudlog

#pragma GCC visibility pop
