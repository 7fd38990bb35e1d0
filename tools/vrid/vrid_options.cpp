/*
 * Parses the viewer's arguments in one pass from left to right into a TVridOptions that starts
 * from its defaults, so an option not given keeps its default. The first problem goes into Error
 * and ends the loop; help is only recorded, and acting on either is left to the caller.
 * DefaultStorePath works out a path from the environment for the usage text, but the parser does
 * not fill it in: StorePath stays empty without --store.
 */
#include "vrid_options.h"

#include <cstdlib>

namespace vrid {

namespace {

// Takes digits only, so a sign, a space or a decimal point is refused. The limit of 15 digits
// keeps stoull from throwing, since 999999999999999 fits in 64 bits. On failure out keeps its old
// value.
bool ParseCount(const std::string& s, uint64_t& out) {
  if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoull(s);
  return true;
}

// strtod has to stop at the closing zero, so "5" passes and "5s" fails. The range test also
// refuses infinity and NaN, as a comparison with NaN is false.
bool ParseSeconds(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == 0 && out >= 0 && out < 1e9;
}

}  // namespace

std::string VridUsage() {
  return "usage: vrid [--bind ENDPOINT] [--curve-secret FILE] [--store FILE | --no-store]\n"
         "            [--keep-records N] [--keep-days D] [--seconds S] [--screenshot FILE.png]\n"
         "  ENDPOINT defaults to tcp://127.0.0.1:7337; a port of * takes the first free one\n"
         "  --curve-secret FILE makes the endpoint a CURVE server with the secret key in FILE\n"
         "  --store FILE keeps every record in FILE (default " +
         DefaultStorePath() +
         ")\n"
         "  --keep-records N, --keep-days D: the store's retention (0: no limit; defaults 5000000\n"
         "  records and 30 days)\n"
         "  --seconds S closes the window after S seconds, --screenshot saves it as it closes\n";
}

std::string DefaultStorePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative or empty XDG_DATA_HOME counts as unset. With HOME=/home/u the result is then
  // /home/u/.local/share/korvane/vrid.db; without HOME the base is under /tmp.
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/korvane/vrid.db";
}

TVridOptions ParseVridOptions(const std::vector<std::string>& args) {
  TVridOptions o;
  for (size_t i = 0; i < args.size() && o.Error.empty(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::string v = hasValue ? args[i + 1] : std::string();
    // Requires a non-empty value after the option and moves i past it, so the loop does not read
    // the value as the next option. On false Error is already set and the caller must not store v.
    auto need = [&](const char* what) {
      if (!hasValue || v.empty()) {
        o.Error = a + " needs " + what;
        return false;
      }
      ++i;
      return true;
    };
    if (a == "--bind") {
      if (need("an endpoint")) o.Bind = v;
    } else if (a == "--curve-secret") {
      if (need("a file")) o.CurveSecretFile = v;
    } else if (a == "--store") {
      if (need("a file")) o.StorePath = v;
    } else if (a == "--no-store") {
      o.NoStore = true;
    } else if (a == "--keep-records") {
      if (need("a number") && !ParseCount(v, o.KeepRecords)) o.Error = "--keep-records needs a number";
    } else if (a == "--keep-days") {
      uint64_t days = 0;
      if (need("a number") && !ParseCount(v, days)) o.Error = "--keep-days needs a number";
      else o.KeepAge = std::chrono::seconds(days * 86400);
    } else if (a == "--seconds") {
      if (need("a number") && !ParseSeconds(v, o.Seconds)) o.Error = "--seconds needs a number";
    } else if (a == "--screenshot") {
      if (need("a file")) o.Screenshot = v;
    } else if (a == "--help" || a == "-h") {
      o.Help = true;
    } else {
      o.Error = "unknown argument " + a;
    }
  }
  // Checked after the loop, so the order of the two options does not matter, and an earlier error
  // is not replaced by this one.
  if (o.Error.empty() && o.NoStore && !o.StorePath.empty()) o.Error = "--store and --no-store exclude each other";
  return o;
}

}  // namespace vrid
