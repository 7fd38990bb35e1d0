// Arbitrary text as the logger's configuration file while the program runs: the check that
// names a fault's line must end in a verdict (never a crash, a hang or an exception), name
// a line inside the text, and a text it passes is read by the JSON serial into a detached
// configuration, which may still refuse it with an exception but nothing worse.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "korvane/log/log_config.h"
#include "korvane/log/log_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  applog::TConfigFault fault;
  if (!applog::CheckConfigText(text, fault)) {
    int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (fault.Line < 0 || fault.Line > lines || fault.Reason.empty()) std::abort();
    return 0;
  }
  applog::tLogCFG read{applog::tLogCFG::TDetached{}};
  try {
    read.LoadText(text);
  } catch (const std::exception&) {
  }
  return 0;
}
