#pragma once
// The desktop viewer's command line: where to bind, the CURVE secret, the record store and
// its retention, and a run of fixed length. Every number is checked against its range
// before it is used: a value out of range is an error that names the option and the most
// (or least) it takes, never a wrap. ParseVridOptions never exits and never throws: it
// reports what is wrong in Error (the caller exits 2). CheckRetention looks at the store
// before it is opened for writing, so that a retention that would empty it is refused
// unless asked for. Plain values and functions; any thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vrid {

// The ranges the numbers are checked against.
inline constexpr uint64_t MaxKeepDays = 36500;  // 100 years
inline constexpr uint64_t MaxKeepRecords = 1000000000000;  // 10^12
inline constexpr double MaxSeconds = 1e9;  // about 31 years: the close timer steps through it

struct TVridOptions {
  std::string Bind = "tcp://127.0.0.1:7337";
  std::string CurveSecretFile;  // empty: a plain socket
  std::string StorePath;        // empty: the default file under the user's data folder
  bool NoStore = false;         // --no-store: keep nothing on disk
  uint64_t KeepRecords = 5000000;  // retention by count (0: no limit)
  std::chrono::seconds KeepAge{std::chrono::hours(24 * 30)};  // retention by age (0: no limit)
  // --allow-empty-retention: a retention that removes every stored record is what is meant.
  bool AllowEmptyRetention = false;
  double Seconds = 0;  // > 0: close after that long (demo runs, screenshots)
  std::string Screenshot;  // a PNG of the window written just before closing
  bool Help = false;     // print Usage on standard output and exit 0
  bool Version = false;  // print the version on standard output and exit 0
  std::string Error;  // empty when the command line was understood
};

TVridOptions ParseVridOptions(const std::vector<std::string>& args);
std::string VridUsage();
std::string VridVersion();  // "vrid 1.0.0"

// Empty when the ZeroMQ endpoint's port (for tcp://) is a number from 1 to 65535 or "*";
// else why not.
std::string CheckEndpointPort(const std::string& endpoint);

// The store file used when none is given: $XDG_DATA_HOME/korvane/vrid.db, else
// ~/.local/share/korvane/vrid.db.
std::string DefaultStorePath();
// The store file these options write to ("" with --no-store).
std::string StorePathOf(const TVridOptions& o);

// Empty when the retention keeps at least one record of the store file (or the file does
// not exist yet, or is empty, or the user allowed an empty retention); else the reason to
// refuse it. `nowUs` is Unix time in microseconds.
std::string CheckRetention(const TVridOptions& o, int64_t nowUs);

}  // namespace vrid
