#pragma once
// The command line of korvane-wsserver.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wsserver {

struct TServerOptions {
  int port = 5420;              // 0: any free port (printed on stderr)
  std::string guid;             // empty: a fresh identifier per client
  std::vector<std::string> sends;
  double seconds = 0;           // 0: until a signal
  int flood = 0;                // "mktext" messages a second to every client after its greeting
  int64_t maxMessage = int64_t{1} << 20;     // bytes of one incoming message or frame
  int64_t maxSendBuffer = int64_t{4} << 20;  // bytes waiting to go to one client
  bool help = false;
};

// Parses argv[1..]; on a bad command line returns nothing and fills `error`.
std::optional<TServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const kServerUsage;

}  // namespace wsserver
