#include "server_options.h"

#include <charconv>
#include <cmath>

namespace wsserver {

const char* const kServerUsage =
    "usage: korvane-wsserver [--port 5420] [--guid TEXT] [--send TEXT]... [--seconds S] [--flood N]\n"
    "  Demo WebSocket server on 127.0.0.1. Greets every client with an \"mkGuid\" message\n"
    "  (--guid or a fresh identifier), answers its \"mkinit\" with one \"mktext\" message per\n"
    "  --send, and prints every text it receives as one line. --port 0 takes any free port.\n"
    "  --flood N sends every client N \"mktext\" messages a second after its greeting.\n"
    "  --max-message BYTES: the biggest message a client may send (default 1 MiB); a bigger\n"
    "  one closes its connection. --max-send-buffer BYTES: what may wait to be sent to one\n"
    "  client (default 4 MiB); a client that reads slower is disconnected. Both 1024 to 1 GiB.\n";

namespace {

// A whole decimal number within [lo, hi], nothing else in the text.
template <class Int>
bool ParseIntIn(const std::string& v, Int lo, Int hi, Int& out) {
  Int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

}  // namespace

std::optional<TServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string& error) {
  TServerOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
      continue;
    }
    if (a != "--port" && a != "--guid" && a != "--send" && a != "--seconds" && a != "--flood" &&
        a != "--max-message" && a != "--max-send-buffer") {
      error = "unknown argument \"" + a + "\"";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return std::nullopt;
    }
    const std::string& v = args[++i];
    if (a == "--port") {
      if (!ParseIntIn(v, 0, 65535, o.port)) {
        error = "--port \"" + v + "\" is not a port (0-65535)";
        return std::nullopt;
      }
    } else if (a == "--max-message" || a == "--max-send-buffer") {
      int64_t& limit = a == "--max-message" ? o.maxMessage : o.maxSendBuffer;
      if (!ParseIntIn<int64_t>(v, 1024, int64_t{1} << 30, limit)) {
        error = a + " \"" + v + "\" is not a number of bytes (1024-1073741824)";
        return std::nullopt;
      }
    } else if (a == "--guid") {
      o.guid = v;
    } else if (a == "--send") {
      o.sends.push_back(v);
    } else if (a == "--flood") {
      if (!ParseIntIn(v, 1, 1000000, o.flood)) {
        error = "--flood \"" + v + "\" is not a number of messages a second (1-1000000)";
        return std::nullopt;
      }
    } else {
      double s = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
      if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(s) || s <= 0 || s > 1e6) {
        error = "--seconds \"" + v + "\" is not a positive number of seconds";
        return std::nullopt;
      }
      o.seconds = s;
    }
  }
  return o;
}

}  // namespace wsserver
