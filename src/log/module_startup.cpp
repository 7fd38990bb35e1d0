#include "log/module_startup.h"

#include <mutex>

#include "cloudlog/cloud_log.h"
#include "log/log_globals.h"
#include "rtl/main_thread.h"

namespace applog {

void StartModules() {
  static std::once_flag once;
  std::call_once(once, [] {
    // 1-2. Wire protocol and cloud logger: the level filter starts at Warning.
    cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Warning);
    // 3-5. Variant formatting, network utilities, streaming JSON, paths: nothing to do.
    // 6. Serializer helpers and JSON persistence settings (first use of the registry).
    // 7. Device information: gathered on first use.
    // 8. The logger library.
    StartLoggerLibrary();
  });
}

void ShutdownModules() {
  static std::once_flag once;
  std::call_once(once, [] {
    cloudlog::CloudLog::Disconnect();
    cloudlog::SetLoggerInfoStr("");
    rtl::ShutdownMainThreadDispatch();
  });
}

}  // namespace applog
