#pragma once
// The command line of korvane-logview: the live viewer's endpoint, output form, stop
// conditions, commands, output buffer and store, and the query mode's filters. Every number
// is read as text and checked against its range before it is used; a value out of range,
// not a number, or an option the mode does not take is an error that names the option and
// why (the caller exits 2). ParseLogViewOptions never exits and never throws; --help and
// --version are answers, not errors. --command and --level may be given again. Plain
// values and functions; any thread.
#include <optional>
#include <string>
#include <vector>

#include "logbroker/log_view_broker.h"
#include "logstore/stored_record.h"

namespace logview {

// The ranges the numbers are checked against.
inline constexpr double MaxCount = 1e15;         // records
inline constexpr double MaxSeconds = 1e9;        // --seconds
inline constexpr double MaxStopDrain = 3600;     // seconds
inline constexpr double MaxCommandEvery = 1e6;   // seconds
inline constexpr double MinOutputBuffer = 4096;  // bytes
inline constexpr double MaxOutputBuffer = 1 << 30;

struct TLogViewOptions {
  std::string Bind = "tcp://127.0.0.1:7337";
  bool Json = false;
  double Count = -1;         // < 0: no limit
  double Seconds = -1;       // < 0: until a signal or the end of the input
  double CommandEvery = -1;  // < 0: the commands go once, after a program's first record
  double StopDrain = 1;
  double OutputBuffer = static_cast<double>(size_t{8} << 20);
  std::vector<TViewCommand> Commands;
  std::string StorePath;
  bool Query = false;
  logstore::TRecordQuery Filters;
  bool Help = false;
  bool Version = false;
};

// The options, or nullopt with the reason in `error` (it names the option or the value).
std::optional<TLogViewOptions> ParseLogViewOptions(const std::vector<std::string>& args, std::string& error);
std::string LogViewUsage();
std::string LogViewVersion();  // "korvane-logview 1.0.0"

}  // namespace logview
