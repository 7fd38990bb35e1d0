// The viewer's decoding of a received record's data by its format, in both output forms.
// Input: one byte choosing the data format, the rest the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "korvane/cloudlog/record_view.h"

using namespace cloudlog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t Formats[] = {LOG_FORMAT_NONE,         LOG_FORMAT_TSTRINGS,      LOG_FORMAT_MEMORY,
                                    LOG_FORMAT_OBJECT,       LOG_FORMAT_CONNECTED,     LOG_FORMAT_MEMORY_USAGE,
                                    LOG_FORMAT_LIVE_WATCHES, LOG_FORMAT_QE5,           LOG_FORMAT_REQINIT,
                                    LOG_FORMAT_ALIVE,        99};
  TLogMessageProtocol r;
  r.DataFormat = Formats[data[0] % (sizeof Formats / sizeof Formats[0])];
  r.Level = data[0] >> 4;
  r.Data.assign(data + 1, data + size);
  r.MessageText.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  r.TimeStamp = size * 1234.5678;
  std::string line = RecordLine(r, "svc");
  if (line.find('\n') != std::string::npos) std::abort();
  std::string json = RecordJson(r, "svc", "00");
  if (json.empty() || json.find('\n') != std::string::npos) std::abort();
  return 0;
}
