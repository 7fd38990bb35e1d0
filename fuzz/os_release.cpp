// The os-release file the platform layer reads the OS name, edition and version from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane/rtl/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"NAME", "VARIANT", "VERSION_ID", ""})
    if (rtl::OsReleaseValue(text, key).size() > size) __builtin_trap();
  return 0;
}
