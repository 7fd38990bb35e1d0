// File bytes to UTF-8 text: BOM detection and UTF-16 conversion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/rtl/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = rtl::DecodeText(bytes);
  // Without a UTF-16 BOM nothing but a UTF-8 BOM is ever removed.
  if (size < 2 || (data[0] != 0xFF && data[0] != 0xFE)) {
    if (text.size() != size && text.size() + 3 != size) __builtin_trap();
  }
  return 0;
}
