#pragma once
// Ownership of the cloud logger's hooks. CloudLog has one create hook and one sent hook,
// and its broker client one command hook: single process-wide slots that any tLogTest may
// take over. Each slot's current owner is recorded here, so a logger going away clears only
// what it installed and never a hook another logger holds. The records own nothing: each
// names a logger that clears it before it goes. Callable from any thread (the records are
// atomic); never throws.
#include "korvane/log/logger.h"

namespace applog {

// Makes `logger` the create hook's owner and installs it: the broker client made next is
// handed to that logger (tLogTest::AfterLoggerCreate).
void ClaimCreateHook(tLogTest& logger);

// Clears every hook `logger` still owns.
void ReleaseHooks(tLogTest& logger);

}  // namespace applog
