// The desktop viewer's decoding of a record's data for its details pane, under every format,
// and the information string's facts. Input: one byte choosing the data format, the rest the
// data. Nothing may throw, and what is shown stays bounded and valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "korvane/rtl/utf.h"
#include "record_details.h"

using namespace cloudlog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t Formats[] = {LOG_FORMAT_NONE,         LOG_FORMAT_TSTRINGS,      LOG_FORMAT_MEMORY,
                                    LOG_FORMAT_OBJECT,       LOG_FORMAT_CONNECTED,     LOG_FORMAT_MEMORY_USAGE,
                                    LOG_FORMAT_LIVE_WATCHES, LOG_FORMAT_QE5,           LOG_FORMAT_REQINIT,
                                    LOG_FORMAT_ALIVE,        99};
  TLogMessageProtocol r;
  r.DataFormat = Formats[data[0] % (sizeof Formats / sizeof Formats[0])];
  r.Data.assign(data + 1, data + size);
  r.MessageText.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  const vrid::TDetails d = vrid::DecodeDetails(r);
  if (d.Lines.size() > vrid::MaxHexBytes / vrid::HexBytesPerLine + r.Data.size()) std::abort();
  const std::string text = vrid::DetailsText(r, "svc", "host", d);
  if (!rtl::IsValidUtf8(text)) std::abort();
  for (const auto& [key, value] : vrid::InfoFacts(std::string(reinterpret_cast<const char*>(data), size)))
    if (!rtl::IsValidUtf8(key) || !rtl::IsValidUtf8(value)) std::abort();
  return 0;
}
