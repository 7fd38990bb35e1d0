#pragma once
// How a received record is shown: one text line, or one JSON object, with its data decoded
// by its format (string-list lines, the object dump, memory bytes, and the replies to the
// viewer's commands). Record contents come from the network: nothing here throws on bad
// data; what cannot be decoded is shown as such.
#include <string>

#include "cloudlog/log_records.h"

namespace cloudlog {

std::string LevelName(int32_t level);
// Local date and time of a time stamp as "yyyy-mm-dd hh:nn:ss.zzz", or the number itself
// when it is no valid date.
std::string TimeStampText(double timeStamp);

// "time level service logClass: text data"
std::string RecordLine(const TLogMessageProtocol& r, const std::string& service);
// One compact JSON object (no line break).
std::string RecordJson(const TLogMessageProtocol& r, const std::string& service, const std::string& routingIdHex);

}  // namespace cloudlog
