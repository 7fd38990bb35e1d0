// Arbitrary text unescaped: a result or one of the documented errors, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvane/json/json_error.h"
#include "json/json_unescape.h"
#include "korvane/rtl/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    (void)xjson::JSONUnescape(text, "\r\n");
  } catch (const xjson::Exception&) {
  } catch (const rtl::EConvertError&) {
  }
  return 0;
}
