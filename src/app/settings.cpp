#include "app/settings.h"

#include <cstdio>
#include <cstdlib>

#include "ws/ws_client.h"

namespace app {

namespace {

std::string textSetting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

int portSetting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  const int port = ParsePort(v);
  if (port < 0) {
    std::fprintf(stderr, "korvane: %s=\"%s\" is not a port (1-65535); using %d\n", name, v, fallback);
    return fallback;
  }
  return port;
}

}  // namespace

int ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535 ? value : -1;
}

std::string BrokerHost() { return textSetting("KORVANE_BROKER_HOST", "127.0.0.1"); }
int BrokerPort() { return portSetting("KORVANE_BROKER_PORT", 7337); }
std::string WsHost() { return textSetting("KORVANE_WS_HOST", ws::kDefaultWsHost); }
int WsPort() { return portSetting("KORVANE_WS_PORT", ws::kDefaultWsPort); }

}  // namespace app
