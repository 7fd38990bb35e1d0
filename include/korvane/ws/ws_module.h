#pragma once
// The messaging module's start-up and shutdown; they run after applog::StartModules and
// before applog::ShutdownModules.
//
// Threading: started and stopped once, on the main thread. Failure: nothing throws.

#pragma GCC visibility push(default)  // what a shared build exports

namespace ws {

// WsCurGuid starts empty.
void StartWsModule();
// Clears WsCurGuid.
void ShutdownWsModule();

}  // namespace ws

#pragma GCC visibility pop
