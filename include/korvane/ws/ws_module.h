#pragma once
// The messaging module's start-up and shutdown; they run after applog::StartModules and
// before applog::ShutdownModules.
namespace ws {

// WsCurGuid starts empty.
void StartWsModule();
// Clears WsCurGuid.

#pragma GCC visibility push(default)  // what a shared build exports
void ShutdownWsModule();

}  // namespace ws

#pragma GCC visibility pop
