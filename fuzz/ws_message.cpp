// Arbitrary text received by the messaging client, read into a message envelope and written
// again: nothing may crash, hang or leak. The envelope needs nothing of Qt, but its library
// does and the fuzz build has no Qt, so its one source is compiled in here.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "../src/ws/ws_message.cpp"
#include "korvane/json/xj_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xjson::StartJsonSettings();  // the JSON classes' loggers stay quiet
  const std::string text(reinterpret_cast<const char*>(data), size);
  ws::twsMessage received(text);
  try {
    ws::twsMessage again(received.GetJson());
    (void)again.GetJson();
  } catch (const std::exception&) {
  }
  return 0;
}
