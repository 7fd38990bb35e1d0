/*
 * Clears the process-wide guid at start and shutdown, so none carries over.
 */
#include "korvane/ws/ws_module.h"

#include "korvane/ws/ws_client_base.h"

namespace ws {

void StartWsModule() { SetWsCurGuid(""); }

void ShutdownWsModule() { SetWsCurGuid(""); }

}  // namespace ws
