// Date-time patterns come from settings that a program may take from its environment.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "korvane/rtl/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  std::string_view pattern(reinterpret_cast<const char*>(data) + sizeof value, size - sizeof value);
  try {
    (void)rtl::FormatDateTime(pattern, rtl::TDateTime(value));
  } catch (const rtl::EConvertError&) {
    // a value outside the calendar: a clear error, as intended
  }
  return 0;
}
