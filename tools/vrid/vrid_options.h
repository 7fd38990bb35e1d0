#pragma once
// The desktop viewer's command line: where to bind, the CURVE secret, the record store and
// its retention. ParseVridOptions never exits: it reports what is wrong in Error. Plain
// values; any thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vrid {

struct TVridOptions {
  std::string Bind = "tcp://127.0.0.1:7337";
  std::string CurveSecretFile;  // empty: a plain socket
  std::string StorePath;        // empty: the default file under the user's data folder
  bool NoStore = false;         // --no-store: keep nothing on disk
  uint64_t KeepRecords = 5000000;  // retention by count (0: no limit)
  std::chrono::seconds KeepAge{std::chrono::hours(24 * 30)};  // retention by age (0: no limit)
  double Seconds = 0;  // > 0: close after that long (demo runs, screenshots)
  std::string Screenshot;  // a PNG of the window written just before closing
  bool Help = false;
  std::string Error;  // empty when the command line was understood
};

TVridOptions ParseVridOptions(const std::vector<std::string>& args);
std::string VridUsage();

// The store file used when none is given: $XDG_DATA_HOME/korvane/vrid.db, else
// ~/.local/share/korvane/vrid.db.
std::string DefaultStorePath();

}  // namespace vrid
