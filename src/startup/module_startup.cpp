#include "korvane/startup/module_startup.h"

#include <mutex>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/json/xj_settings.h"
#include "korvane/log/log_globals.h"
#include "korvane/rtl/main_thread.h"
#include "korvane/serial/json_serial.h"
#include "korvane/serial/rtti_props.h"

namespace applog {

void StartModules() {
  static std::once_flag once;
  std::call_once(once, [] {
    // 1-2. Wire protocol and cloud logger: the level filter starts at Warning.
    cloudlog::CloudLog::SetLogLevel(cloudlog::TLogLevel::Warning);
    // 3-5. Variant formatting, network utilities, streaming JSON, paths: nothing to do.
    // 6. Serializer helpers, then the JSON persistence settings: their logging switches
    //    are the first use of the logger registry, which reads the configuration file.
    serial::GSZ();
    serial::aRTTI();
    xjson::StartJsonSettings();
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
