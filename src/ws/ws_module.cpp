#include "ws/ws_module.h"

#include "ws/ws_client_base.h"

namespace ws {

void StartWsModule() { SetWsCurGuid(""); }

void ShutdownWsModule() { SetWsCurGuid(""); }

}  // namespace ws
