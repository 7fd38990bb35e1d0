#pragma once
// The platform services of the Qt application: displays from the screens Qt knows, the
// message box as a QMessageBox, debug output through Qt's debug log; everything else is
// the headless Linux implementation's.
#include <memory>

#include "korvane/rtl/platform.h"

namespace app {

// Call on the main thread once the QGuiApplication exists.
std::unique_ptr<rtl::IPlatform> MakeQtPlatform();

}  // namespace app
