/*
 * Turns the command line into a TVridOptions and checks it. Describe declares the options for both
 * parsing and the help text, so the two cannot drift apart. Numbers first land as text in
 * TRawArgs, and CheckNumbers converts them once the parse has succeeded. The checks return an
 * empty string for success and a message otherwise, and ParseVridOptions hands its message on in
 * Error. CheckRetention is a separate step that reads the store file named by StorePathOf.
 */
#include "vrid_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "cli/command_line.h"
#include "logstore/pg_connection.h"
#include "logstore/record_reader.h"

namespace vrid {

namespace {

// Digits only (no sign, no exponent), at most `max`; else why not, naming the option.
std::string ParseCount(const std::string& option, const std::string& s, uint64_t max, uint64_t& out) {
  uint64_t value = 0;
  const char* end = s.data() + s.size();
  auto [at, ec] = std::from_chars(s.data(), end, value);
  // A number too large for 64 bits passes this test, since from_chars still moves past all its
  // digits; the next test then reports it as too large rather than as not a number.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || at != end)
    return option + ": '" + s + "' is not a whole number";
  if (ec == std::errc::result_out_of_range || value > max)
    return option + ": " + s + " is more than the most it takes, " + std::to_string(max);
  // Written only on success, so a refused value leaves the caller's default in place.
  out = value;
  return {};
}

// Text such as "1.5.2" or "." passes the character test but strtod stops early, so `*end` is not
// the terminator and it is refused.
std::string ParseSeconds(const std::string& s, double& out) {
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  // strtod takes "nan", "inf" and hex forms: a plain decimal number only.
  if (s.empty() || !end || *end != 0 || s.find_first_not_of("0123456789.") != std::string::npos)
    return "--seconds: '" + s + "' is not a number of seconds";
  if (value > MaxSeconds) return "--seconds: " + s + " is more than the most it takes, 1e9";
  out = value;
  return {};
}

// The command line's grammar, bound to the strings it fills; numbers are checked after.
struct TRawArgs {
  // An empty string means the option was not given, and the default in TVridOptions stands.
  std::string KeepRecords, KeepDays, Seconds;
};

// The app keeps references to the fields of `o` and `raw`, so both must outlive its parse.
void Describe(CLI::App& app, TVridOptions& o, TRawArgs& raw) {
  app.description("vrid: the desktop log viewer. Binds where programs send their records, shows them live\n"
                  "over a store of every record, and talks back to the programs.");
  app.set_version_flag("--version", VridVersion());
  app.add_option("--bind", o.Bind, "where programs send their records; a port of * takes the first free one")
      ->default_str(o.Bind)
      ->type_name("ENDPOINT");
  app.add_option("--curve-secret", o.CurveSecretFile, "makes the endpoint a CURVE server with the secret key in FILE")
      ->type_name("FILE");
  auto* store = app.add_option("--store", o.StorePath,
                               "keeps every record in STORE: a file (default " + DefaultStorePath() +
                                   "), or a postgresql:// URI of the database a team shares")
                    ->type_name("STORE");
  // Giving both this and --store is a parse error, so neither silently wins.
  app.add_flag("--no-store", o.NoStore, "keep nothing on disk")->excludes(store);
  app.add_option("--keep-records", raw.KeepRecords,
                 "the store's retention by count, 0: no limit (default 5000000, at most " +
                     std::to_string(MaxKeepRecords) + ")")
      ->type_name("N");
  app.add_option("--keep-days", raw.KeepDays,
                 "the store's retention by age, 0: no limit (default 30, at most " + std::to_string(MaxKeepDays) + ")")
      ->type_name("D");
  app.add_flag("--allow-empty-retention", o.AllowEmptyRetention,
               "start even when the retention would remove every record the store holds");
  app.add_option("--seconds", raw.Seconds, "closes the window after S seconds (at most 1e9)")->type_name("S");
  app.add_option("--screenshot", o.Screenshot, "saves the window as a PNG as it closes")->type_name("FILE.png");
}

// The first failure is the one reported; each later check runs only while `error` is empty.
std::string CheckNumbers(const TRawArgs& raw, TVridOptions& o) {
  std::string error;
  if (!raw.KeepRecords.empty()) error = ParseCount("--keep-records", raw.KeepRecords, MaxKeepRecords, o.KeepRecords);
  if (error.empty() && !raw.KeepDays.empty()) {
    uint64_t days = 0;
    error = ParseCount("--keep-days", raw.KeepDays, MaxKeepDays, days);
    // 30 days become 2592000 seconds. The multiplication is done in 64 bits because MaxKeepDays
    // gives 3153600000, more than a signed 32-bit number holds.
    if (error.empty()) o.KeepAge = std::chrono::seconds(static_cast<int64_t>(days) * 86400);
  }
  if (error.empty() && !raw.Seconds.empty()) error = ParseSeconds(raw.Seconds, o.Seconds);
  if (error.empty()) {
    // Runs for the default endpoint too, not only for one given by the user.
    error = CheckEndpointPort(o.Bind);
    if (!error.empty()) error = "--bind: " + error;
  }
  return error;
}

}  // namespace

std::string VridVersion() { return std::string("vrid ") + KORVANE_VERSION; }

std::string VridUsage() {
  // Fresh options, so the help shows the built-in defaults and not values from a command line.
  TVridOptions o;
  TRawArgs raw;
  CLI::App app{"", "vrid"};
  Describe(app, o, raw);
  return app.help();
}

std::string CheckEndpointPort(const std::string& endpoint) {
  if (endpoint.rfind("tcp://", 0) != 0) return {};  // ipc://, inproc://: no port
  const size_t colon = endpoint.rfind(':');
  if (colon < 6 || endpoint[colon - 1] == '[') return "'" + endpoint + "' has no port";
  const std::string port = endpoint.substr(colon + 1);
  if (port == "*") return {};
  uint64_t n = 0;
  if (!ParseCount("port", port, 65535, n).empty() || n == 0)
    return "the port of '" + endpoint + "' is not a number from 1 to 65535 (or *)";
  return {};
}

std::string DefaultStorePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // An unset, empty or relative XDG_DATA_HOME is passed over in favour of HOME.
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    // Without a usable HOME the path falls under /tmp, so the result is always absolute unless
    // HOME itself is relative.
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/korvane/vrid.db";
}

std::string StorePathOf(const TVridOptions& o) {
  if (o.NoStore) return {};
  return o.StorePath.empty() ? DefaultStorePath() : o.StorePath;
}

TVridOptions ParseVridOptions(const std::vector<std::string>& args) {
  TVridOptions o;
  TRawArgs raw;
  CLI::App app{"", "vrid"};
  Describe(app, o, raw);
  switch (korvane_cli::ParseCommandLine(app, args, o.Error)) {
    case korvane_cli::TParsed::Help: o.Help = true; return o;
    case korvane_cli::TParsed::Version: o.Version = true; return o;
    case korvane_cli::TParsed::Error: return o;
    case korvane_cli::TParsed::Options: break;
  }
  // Reached only after a successful parse. On an error some fields may already be set, so callers
  // must look at Error before using the rest.
  o.Error = CheckNumbers(raw, o);
  return o;
}

std::string CheckRetention(const TVridOptions& o, int64_t nowUs) {
  const std::string path = StorePathOf(o);
  // A shared store's retention drops whole days on the server, for the whole team.
  if (path.empty() || o.AllowEmptyRetention || o.KeepAge.count() == 0 || logstore::IsPgUri(path)) return {};
  std::error_code ec;
  // The error_code overload does not throw; a path that cannot be examined is treated like a
  // missing file and passes.
  if (!std::filesystem::exists(path, ec)) return {};
  logstore::TRecordReader reader(path);
  if (!reader.Ok()) return {};  // the store reports its own trouble when it opens
  logstore::TRecordQuery newest;
  // The newest record is enough: if even that one is past the cutoff, the rest are too, and the
  // whole store need not be read.
  newest.Limit = 1;
  newest.NewestFirst = true;
  const std::vector<logstore::TStoredRecord> found = reader.Fetch(newest);
  if (found.empty()) return {};
  // KeepAge is at most MaxKeepDays: in microseconds it stays far inside 64 bits.
  const int64_t cutoff = nowUs - std::chrono::duration_cast<std::chrono::microseconds>(o.KeepAge).count();
  // A record exactly at the cutoff counts as kept. For 30 days the cutoff is 2592000000000
  // microseconds before `nowUs`.
  if (found.front().ReceivedUs >= cutoff) return {};
  return "--keep-days: every record in " + path + " is older than " + std::to_string(o.KeepAge.count() / 86400) +
         " days, so the retention would remove them all; start with --allow-empty-retention if that is meant";
}

}  // namespace vrid
