#pragma once
// The logger library's process-wide objects. Each is made once and lives until the process
// ends; none of them is released by the program.
//
// Ownership: the library owns them; callers get pointers they never free. Threading: made
// once (createvrid under its own lock, StartLoggerLibrary once; safe from any thread); the getters may be called
// from any thread. Failure: nothing here throws (allocation aside).
#include <atomic>
#include <cstdint>

#include "korvane/log/thread_count.h"
#include "korvane/log/watch_fwd.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

class tLogTest;
class tLogInfo;

// Messages counted by all loggers together; wraps around like a 32-bit signed counter.
// Every sending thread adds to its own slot (thread_count.h).
extern TThreadCount32 VridGlobalMsgCount;

// The process-wide logger (made by createvrid on first need).
tLogTest& vrid();
// The logger whose handlers are copied to every other logger: the same object as vrid().
tLogTest* flog();
// The device and application details behind the information string.
tLogInfo* logInfo();
// The watches thread, or nullptr before start-up.
TWatch* wm();

// Creates the watches thread (suspended, with its message statistics) and the
// process-wide logger unless they exist.
void createvrid();
// The logger library's start-up: runs once.
void StartLoggerLibrary();

}  // namespace applog

#pragma GCC visibility pop
