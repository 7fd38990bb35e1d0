#pragma once
// The viewer's class-logger commands as a running program answers them: the list of its
// class loggers with their switch and lowest level, and the setting of one class's switch
// and level at once (written to the configuration file only when the command asks). The
// words are those of the configuration file; the record codes and the JSON forms are in
// korvane/cloudlog/log_records.h (LOG_FORMAT_CLASS_LOGGERS, LOG_FORMAT_SET_CLASS_LOGGER).
//
// Ownership: stateless; the settings are the registry's. Threading: any thread (the broker
// client's worker calls it). Failure: nothing throws; a setting that cannot be taken (not
// JSON, over MaxClassCommandBytes, an unknown class or level) is answered with its reason.
#include <cstddef>
#include <cstdint>

#include "korvane/cloudlog/wire_types.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

inline constexpr size_t MaxClassCommandBytes = 64 * 1024;
inline constexpr size_t MaxClassNameBytes = 1024;

// True with `reply` for the two class-logger commands; false (no answer) for any other.
bool AnswerClassCommand(int32_t command, const cloudlog::TBytes& args, cloudlog::TBytes& reply);

}  // namespace applog

#pragma GCC visibility pop
