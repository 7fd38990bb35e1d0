#pragma once
// Bringing the code base's modules up in dependency order and down in reverse. Both run
// once, on the main thread; the application and the tests call them.
//
// Ownership: the process-wide objects the modules make are kept until the process ends.
// Failure: what a module's start throws reaches the caller.

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

// Cloud logger defaults, serializer helpers, JSON settings (which make the logger
// registry and read the configuration), then the logger library.
void StartModules();
// Releases the broker client; the process-wide objects stay until the process ends.
void ShutdownModules();

}  // namespace applog

#pragma GCC visibility pop
