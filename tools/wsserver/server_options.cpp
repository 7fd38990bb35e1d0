#include "server_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>

#include "cli/command_line.h"

namespace wsserver {

namespace {

// A whole decimal number within [lo, hi], nothing else in the text.
template <class Int>
bool ParseIntIn(const std::string& v, Int lo, Int hi, Int& out) {
  Int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

// The command line's grammar, bound to the strings it fills; numbers are checked after.
struct TRawArgs {
  std::string port, seconds, flood, maxMessage, maxSendBuffer;
};

void Describe(CLI::App& app, TServerOptions& o, TRawArgs& raw) {
  app.description(
      "korvane-wsserver: the demo WebSocket server on 127.0.0.1. Greets every client with an\n"
      "\"mkGuid\" message (--guid or a fresh identifier), answers its \"mkinit\" with one \"mktext\"\n"
      "message per --send, and prints every text it receives as one line.");
  app.set_version_flag("--version", ServerVersion());
  app.add_option("--port", raw.port, "the port to listen on, 0 to 65535; 0 takes any free port (printed on stderr)")
      ->default_str("5420")
      ->type_name("PORT");
  app.add_option("--guid", o.guid, "the identifier every greeting carries (default: a fresh one per client)")
      ->type_name("TEXT");
  // One text per --send, however many times it is given.
  app.add_option("--send", o.sends, "a \"mktext\" answer to \"mkinit\"; may be given again")
      ->type_name("TEXT")
      ->allow_extra_args(false);
  app.add_option("--seconds", raw.seconds, "stops after S seconds (more than 0, at most 1e6; default: at a signal)")
      ->type_name("S");
  app.add_option("--flood", raw.flood, "sends every client N \"mktext\" messages a second after its greeting (1 to 1000000)")
      ->type_name("N");
  app.add_option("--max-message", raw.maxMessage,
                 "the biggest message a client may send; a bigger one closes its connection (1024 to 1073741824, "
                 "default 1 MiB)")
      ->type_name("BYTES");
  app.add_option("--max-send-buffer", raw.maxSendBuffer,
                 "what may wait to be sent to one client; one that reads slower is disconnected (1024 to 1073741824, "
                 "default 4 MiB)")
      ->type_name("BYTES");
}

// Only the options given are checked: an empty value given is an error like any other.
std::string CheckNumbers(const CLI::App& app, const TRawArgs& raw, TServerOptions& o) {
  if (app.count("--port") > 0 && !ParseIntIn(raw.port, 0, 65535, o.port))
    return "--port: '" + raw.port + "' is not a port (0 to 65535)";
  if (app.count("--seconds") > 0) {
    double s = 0;
    auto [end, ec] = std::from_chars(raw.seconds.data(), raw.seconds.data() + raw.seconds.size(), s);
    if (ec != std::errc() || end != raw.seconds.data() + raw.seconds.size() || !std::isfinite(s) || s <= 0 ||
        s > MaxSeconds)
      return "--seconds: '" + raw.seconds + "' is not a number of seconds (more than 0, at most 1e6)";
    o.seconds = s;
  }
  if (app.count("--flood") > 0 && !ParseIntIn(raw.flood, 1, MaxFlood, o.flood))
    return "--flood: '" + raw.flood + "' is not a number of messages a second (1 to 1000000)";
  if (app.count("--max-message") > 0 && !ParseIntIn(raw.maxMessage, MinLimitBytes, MaxLimitBytes, o.maxMessage))
    return "--max-message: '" + raw.maxMessage + "' is not a number of bytes (1024 to 1073741824)";
  if (app.count("--max-send-buffer") > 0 && !ParseIntIn(raw.maxSendBuffer, MinLimitBytes, MaxLimitBytes, o.maxSendBuffer))
    return "--max-send-buffer: '" + raw.maxSendBuffer + "' is not a number of bytes (1024 to 1073741824)";
  return {};
}

}  // namespace

std::string ServerVersion() { return std::string("korvane-wsserver ") + KORVANE_VERSION; }

std::string ServerUsage() {
  TServerOptions o;
  TRawArgs raw;
  CLI::App app{"", "korvane-wsserver"};
  Describe(app, o, raw);
  return app.help();
}

std::optional<TServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string& error) {
  TServerOptions o;
  TRawArgs raw;
  CLI::App app{"", "korvane-wsserver"};
  Describe(app, o, raw);
  switch (korvane_cli::ParseCommandLine(app, args, error)) {
    case korvane_cli::TParsed::Help: o.help = true; return o;
    case korvane_cli::TParsed::Version: o.version = true; return o;
    case korvane_cli::TParsed::Error: return std::nullopt;
    case korvane_cli::TParsed::Options: break;
  }
  error = CheckNumbers(app, raw, o);
  if (!error.empty()) return std::nullopt;
  return o;
}

}  // namespace wsserver
