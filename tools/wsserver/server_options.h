#pragma once
// The command line of korvane-wsserver: the port, the greeting's identifier, the texts
// answered to "mkinit", a run of fixed length, the flood rate and the two per-client limits.
// Every number is read as text and checked against its range before it is used; a value out
// of range or not a number is an error that names the option and what it takes.
// ParseServerOptions never exits and never throws: it reports what is wrong in `error` (the
// caller exits 2); --help and --version are answers, not errors. Plain values and functions;
// any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wsserver {

// The ranges the numbers are checked against.
inline constexpr int MaxFlood = 1000000;             // messages a second
inline constexpr double MaxSeconds = 1e6;            // in milliseconds it still fits an int timer
inline constexpr int64_t MinLimitBytes = 1024;
inline constexpr int64_t MaxLimitBytes = int64_t{1} << 30;

struct TServerOptions {
  int port = 5420;              // 0: any free port (printed on stderr)
  std::string guid;             // empty: a fresh identifier per client
  std::vector<std::string> sends;
  double seconds = 0;           // 0: until a signal
  int flood = 0;                // "mktext" messages a second to every client after its greeting
  int64_t maxMessage = int64_t{1} << 20;     // bytes of one incoming message or frame
  int64_t maxSendBuffer = int64_t{4} << 20;  // bytes waiting to go to one client
  bool help = false;     // print ServerUsage() on standard output and exit 0
  bool version = false;  // print ServerVersion() on standard output and exit 0
};

// Parses argv[1..]; on a bad command line returns nothing and fills `error`.
std::optional<TServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string& error);

std::string ServerUsage();
std::string ServerVersion();  // "korvane-wsserver 1.0.0"

}  // namespace wsserver
