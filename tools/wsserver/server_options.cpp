#include "server_options.h"

#include <charconv>
#include <cmath>

namespace wsserver {

const char* const kServerUsage =
    "usage: korvane-wsserver [--port 5420] [--guid TEXT] [--send TEXT]... [--seconds S] [--flood N]\n"
    "  Demo WebSocket server on 127.0.0.1. Greets every client with an \"mkGuid\" message\n"
    "  (--guid or a fresh identifier), answers its \"mkinit\" with one \"mktext\" message per\n"
    "  --send, and prints every text it receives as one line. --port 0 takes any free port.\n"
    "  --flood N sends every client N \"mktext\" messages a second after its greeting.\n";

std::optional<TServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string& error) {
  TServerOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
      continue;
    }
    if (a != "--port" && a != "--guid" && a != "--send" && a != "--seconds" && a != "--flood") {
      error = "unknown argument \"" + a + "\"";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return std::nullopt;
    }
    const std::string& v = args[++i];
    if (a == "--port") {
      int port = -1;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      if (ec != std::errc() || end != v.data() + v.size() || port < 0 || port > 65535) {
        error = "--port \"" + v + "\" is not a port (0-65535)";
        return std::nullopt;
      }
      o.port = port;
    } else if (a == "--guid") {
      o.guid = v;
    } else if (a == "--send") {
      o.sends.push_back(v);
    } else if (a == "--flood") {
      int n = -1;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 1000000) {
        error = "--flood \"" + v + "\" is not a number of messages a second (1-1000000)";
        return std::nullopt;
      }
      o.flood = n;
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
