/*
 * Reads the environment afresh on each call and falls back to a built-in default. Numbers go
 * through one strict parser, so signs, spaces and units are refused rather than partly read.
 */
#include "settings.h"

#include <cstdio>
#include <cstdlib>

#include "korvane/ws/ws_client.h"

namespace app {

namespace {

std::string textSetting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset.
  return v && *v ? std::string(v) : std::string(fallback);
}

// Plain decimal digits within lo..hi, else -1.
int parseBounded(const std::string& text, int lo, int hi) {
  // Nine digits reach at most 999999999, which fits an int, so the loop cannot overflow; leading
  // zeros count towards the nine.
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= lo && value <= hi ? value : -1;
}

int numberSetting(const char* name, int lo, int hi, int fallback, const char* what) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  const int value = parseBounded(v, lo, hi);
  // -1 can mark failure because the callers' lower bounds are all 1.
  if (value < 0) {
    std::fprintf(stderr, "korvane: %s=\"%s\" is not %s (%d-%d); using %d\n", name, v, what, lo, hi, fallback);
    return fallback;
  }
  return value;
}

}  // namespace

int ParsePort(const std::string& text) { return parseBounded(text, 1, 65535); }

std::string BrokerHost() { return textSetting("KORVANE_BROKER_HOST", "127.0.0.1"); }
int BrokerPort() { return numberSetting("KORVANE_BROKER_PORT", 1, 65535, 7337, "a port"); }
std::string WsHost() { return textSetting("KORVANE_WS_HOST", ws::kDefaultWsHost); }
int WsPort() { return numberSetting("KORVANE_WS_PORT", 1, 65535, ws::kDefaultWsPort, "a port"); }
int WsConnectTimeout() {
  return numberSetting("KORVANE_WS_CONNECT_TIMEOUT", 1, 600000, ws::kDefaultConnectTimeout, "milliseconds");
}

}  // namespace app
