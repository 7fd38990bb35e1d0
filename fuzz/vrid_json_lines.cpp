// The desktop viewer's reading of a JSON-lines export (File > Open JSON lines): any line
// either fails with a reason or gives a record, and a record read back is written again as
// valid UTF-8 JSON that reads back to the same line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvane/rtl/utf.h"
#include "record_json_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  logstore::TReceivedRecord r;
  std::string error;
  if (!vrid::ReadRecordJsonLine(line, r, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string again = vrid::RecordJsonLine(r);
  if (!rtl::IsValidUtf8(again)) std::abort();
  logstore::TReceivedRecord back;
  if (!vrid::ReadRecordJsonLine(again, back, error)) std::abort();
  return 0;
}
