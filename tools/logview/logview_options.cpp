#include "logview_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "cli/command_line.h"
#include "korvane/cloudlog/record_view.h"
#include "korvane/rtl/strutils.h"
#include "logstore/store_time.h"
#include "vrid/record_search.h"

namespace logview {

namespace {

// --since-seconds reaches back at most this far: in microseconds it stays inside 64 bits.
constexpr double MaxSinceSeconds = 1e12;

// A finite number from 0 to `max`, nothing else in the text.
bool ParseNumber(const std::string& s, double& out, double max) {
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  if (s.empty() || !end || *end != 0 || !std::isfinite(value) || value < 0 || value > max) return false;
  out = value;
  return true;
}

// A tcp:// endpoint's port is * or a number up to 65535; other transports are libzmq's.
bool PortInRange(const std::string& endpoint) {
  if (endpoint.rfind("tcp://", 0) != 0) return true;
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos || colon < 6) return false;
  const std::string port = endpoint.substr(colon + 1);
  if (port == "*") return true;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  return ec == std::errc() && end == port.data() + port.size() && n <= 65535;
}

// A level by its shown name (any case) or its number.
bool ParseLevel(const std::string& s, int32_t& level) {
  for (int32_t l = 0; l <= cloudlog::LOG_LEVEL_EXIT_METHOD; ++l)
    if (rtl::SameText(s, cloudlog::LevelName(l)) || s == std::to_string(l)) {
      level = l;
      return true;
    }
  return false;
}

// The command line's grammar, bound to the strings it fills; values are checked after.
struct TRawArgs {
  std::string Count, Seconds, StopDrain, CommandEvery, OutputBuffer, Since, SinceSeconds, Limit, From, Until;
  std::string LogClass, Program;
  std::vector<std::string> Commands, Levels;
};

void Describe(CLI::App& app, TLogViewOptions& o, TRawArgs& raw) {
  app.description(
      "korvane-logview: binds where Korvane programs send their log records, prints each record as one\n"
      "line (or one JSON object), and sends viewer commands read from standard input or given with\n"
      "--command to every program heard from. With --query it prints what a record store holds and exits.\n"
      "Commands: alive, init, qe5 TEXT, watches, memory, classes (the class loggers),\n"
      "  class NAME on|off [LEVEL] [save] (set one; LEVEL debug|info|warn|error).\n"
      "A stop by signal (SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE), --seconds or the end of input first\n"
      "prints what already arrived, for at most --stop-drain seconds, then a summary on standard error.");
  app.set_version_flag("--version", LogViewVersion());
  app.add_option("--bind", o.Bind, "where programs send their records; a port of * takes the first free one")
      ->default_str(o.Bind)
      ->type_name("ENDPOINT");
  app.add_flag("--json", o.Json, "each record as one JSON object a line (time in ISO-8601 UTC, level by name)");
  app.add_option("--count", raw.Count, "stops after N records (0 to 1e15)")->type_name("N");
  app.add_option("--seconds", raw.Seconds, "stops after S seconds (0 to 1e9)")->type_name("S");
  app.add_option("--stop-drain", raw.StopDrain, "how long a stop prints what already arrived (0 to 3600, default 1)")
      ->type_name("S");
  // One command per --command, however many times it is given.
  app.add_option("--command", raw.Commands,
                 "a command sent to each program after its first record; may be given again")
      ->type_name("COMMAND")
      ->allow_extra_args(false);
  app.add_option("--command-every", raw.CommandEvery,
                 "sends the --command ones to every program heard from each S seconds (above 0, at most 1e6)")
      ->type_name("S");
  app.add_option("--output-buffer", raw.OutputBuffer,
                 "what may wait to be printed (4096 to 1073741824, default 8 MiB); lines past it are counted")
      ->type_name("BYTES");
  app.add_option("--store", o.StorePath,
                 "keeps every record in STORE: a file, or a PostgreSQL URI "
                 "(postgresql://[user@]host[:port]/database[?sslmode=...]) a team shares")
      ->type_name("STORE");
  app.add_flag("--query", o.Query,
               "prints the stored records that match every filter given, in the order they arrived, and exits");
  app.add_option("--level", raw.Levels,
                 "(--query) a level name (Info, FYI, Warning, Error, Enter, Exit) or number; may be given again")
      ->type_name("L")
      ->allow_extra_args(false);
  app.add_option("--class", raw.LogClass, "(--query) exactly this class")->type_name("C");
  app.add_flag("--class-ignore-case", o.Filters.ClassIgnoreCase,
               "(--query) --class ignores the case of ASCII letters, as the viewer's search does");
  app.add_option("--program", raw.Program, "(--query) exactly this program")->type_name("P");
  app.add_option("--text", o.Filters.Text, "(--query) a part of the text, ignoring case")->type_name("T");
  app.add_flag("--regex", o.Filters.TextRegex,
               "(--query) --text is a regular expression (PCRE2, caseless, UTF-8; at most 256 characters, run over "
               "the first 64 KiB of each text, a pattern that backtracks too long counts as no match)");
  app.add_flag("--in-data", o.Filters.TextInDataToo,
               "(--query) --text may also match the class or the decoded data (string lists, object dumps, replies), "
               "as the viewer's search does; every record the other filters pass is then searched");
  auto* since = app.add_option("--since", raw.Since,
                               "(--query) received since YYYY-MM-DD[THH:MM[:SS]] in local time, or with Z or +HH:MM")
                    ->type_name("ISO-TIME");
  app.add_option("--since-seconds", raw.SinceSeconds, "(--query) received in the last N seconds (0 to 1e12)")
      ->type_name("N")
      ->excludes(since);
  app.add_option("--from", raw.From,
                 "(--query) the record's own time at or after YYYY-MM-DD[THH:MM[:SS]] (local, or with Z or +HH:MM)")
      ->type_name("ISO-TIME");
  app.add_option("--until", raw.Until, "(--query) the record's own time before this ISO-TIME (as --from)")
      ->type_name("ISO-TIME");
  app.add_option("--limit", raw.Limit, "(--query) the newest N records only (1 to 1e15)")->type_name("N");
}

// --from and --until as record times (the record's own local days): [from, until).
std::string RecordTimes(const CLI::App& app, const TRawArgs& raw, logstore::TRecordQuery& q) {
  const auto times = {std::tuple{"--from", &raw.From, &q.RecordFrom}, std::tuple{"--until", &raw.Until, &q.RecordUntil}};
  for (auto [option, text, out] : times) {
    if (app.count(option) == 0) continue;
    int64_t us = 0;
    if (!logstore::ParseIsoTime(*text, us))
      return std::string(option) + " needs a time as YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM], not '" + *text + "'";
    *out = logstore::LocalDays(us);
  }
  if (q.RecordFrom && q.RecordUntil && !(*q.RecordUntil > *q.RecordFrom)) return "--until needs a time after --from";
  return {};
}

// The search's own options: what they need, and a regular expression that compiles.
std::string SearchOptions(const CLI::App& app, logstore::TRecordQuery& q) {
  if (app.count("--class-ignore-case") && !app.count("--class")) return "--class-ignore-case needs --class";
  for (const char* option : {"--regex", "--in-data"})
    if (app.count(option) && q.Text.empty()) return std::string(option) + " needs a --text to search for";
  q.TextInClassToo = q.TextInClassToo || q.TextInDataToo;
  const vrid::TRecordSearch search(q.Text, {q.TextRegex, q.TextInClassToo, q.TextInDataToo});
  return search.Valid() ? std::string() : "--text: " + search.Error();
}

// Only the options given are checked; each error starts with the option it is about.
std::string CheckValues(const CLI::App& app, const TRawArgs& raw, TLogViewOptions& o) {
  auto given = [&app](const char* option) { return app.count(option) > 0; };
  if (!PortInRange(o.Bind)) return "--bind: the port of " + o.Bind + " is not * or 0 to 65535";
  if (given("--count") && !ParseNumber(raw.Count, o.Count, MaxCount))
    return "--count needs a number of records from 0 to 1e15";
  if (given("--seconds") && !ParseNumber(raw.Seconds, o.Seconds, MaxSeconds))
    return "--seconds needs a number of seconds from 0 to 1e9";
  if (given("--stop-drain") && !ParseNumber(raw.StopDrain, o.StopDrain, MaxStopDrain))
    return "--stop-drain needs a number of seconds from 0 to 3600";
  if (given("--command-every") && (!ParseNumber(raw.CommandEvery, o.CommandEvery, MaxCommandEvery) || o.CommandEvery <= 0))
    return "--command-every needs a number of seconds above 0, at most 1e6";
  if (given("--output-buffer") &&
      (!ParseNumber(raw.OutputBuffer, o.OutputBuffer, MaxOutputBuffer) || o.OutputBuffer < MinOutputBuffer))
    return "--output-buffer needs a number of bytes from 4096 to 1073741824";
  for (const std::string& c : raw.Commands) {
    TViewCommand cmd;
    if (!ParseViewCommand(c, cmd))
      return "--command: '" + c + "' is not alive, init, qe5 TEXT, watches, memory, classes or class NAME on|off [LEVEL] [save]";
    o.Commands.push_back(std::move(cmd));
  }
  if (given("--store") && o.StorePath.empty()) return "--store needs a file or a postgresql:// URI";
  logstore::TRecordQuery& q = o.Filters;
  for (const std::string& l : raw.Levels) {
    int32_t level = 0;
    if (!ParseLevel(l, level)) return "--level needs Info, FYI, Warning, Error, Enter, Exit or a number, not '" + l + "'";
    q.Levels.push_back(level);
  }
  if (given("--class")) q.LogClass = raw.LogClass;
  if (given("--program")) q.Program = raw.Program;
  if (given("--since")) {
    int64_t us = 0;
    if (!logstore::ParseIsoTime(raw.Since, us)) return "--since needs a time as YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM]";
    q.SinceUs = us;
  }
  if (given("--since-seconds")) {
    double s = 0;
    if (!ParseNumber(raw.SinceSeconds, s, MaxSinceSeconds)) return "--since-seconds needs a number of seconds from 0 to 1e12";
    q.SinceUs = logstore::NowUs() - static_cast<int64_t>(s * 1e6);
  }
  if (std::string error = RecordTimes(app, raw, q); !error.empty()) return error;
  if (std::string error = SearchOptions(app, q); !error.empty()) return error;
  if (given("--limit")) {
    double n = 0;
    if (!ParseNumber(raw.Limit, n, MaxCount) || n < 1) return "--limit needs a number of records from 1 to 1e15";
    q.Limit = static_cast<size_t>(n);
  }
  if (o.Query && o.StorePath.empty()) return "--query needs --store STORE";
  if (!o.Query) {
    for (const char* filter : {"--level", "--class", "--class-ignore-case", "--program", "--text", "--regex",
                               "--in-data", "--since", "--since-seconds", "--from", "--until", "--limit"})
      if (given(filter)) return std::string(filter) + ": filters are for --query";
  }
  return {};
}

}  // namespace

std::string LogViewVersion() { return std::string("korvane-logview ") + KORVANE_VERSION; }

std::string LogViewUsage() {
  TLogViewOptions o;
  TRawArgs raw;
  CLI::App app{"", "korvane-logview"};
  Describe(app, o, raw);
  return app.help();
}

std::optional<TLogViewOptions> ParseLogViewOptions(const std::vector<std::string>& args, std::string& error) {
  TLogViewOptions o;
  TRawArgs raw;
  CLI::App app{"", "korvane-logview"};
  Describe(app, o, raw);
  switch (korvane_cli::ParseCommandLine(app, args, error)) {
    case korvane_cli::TParsed::Help: o.Help = true; return o;
    case korvane_cli::TParsed::Version: o.Version = true; return o;
    case korvane_cli::TParsed::Error: return std::nullopt;
    case korvane_cli::TParsed::Options: break;
  }
  error = CheckValues(app, raw, o);
  if (!error.empty()) return std::nullopt;
  return o;
}

}  // namespace logview
