#pragma once
// The program's settings: constants of the start-up code, each with an environment
// override (the program has no command line). A value that is set but unusable is
// reported on stderr once and the default is used.
#include <string>

namespace app {

// KORVANE_BROKER_HOST, default "127.0.0.1".
std::string BrokerHost();
// KORVANE_BROKER_PORT, default 7337.
int BrokerPort();
// KORVANE_WS_HOST, default "127.0.0.1".
std::string WsHost();
// KORVANE_WS_PORT, default 5420.
int WsPort();
// KORVANE_WS_CONNECT_TIMEOUT in milliseconds (1..600000), default 200.
int WsConnectTimeout();

// A TCP port from text: 1..65535 in plain decimal digits, else -1.
int ParsePort(const std::string& text);

}  // namespace app
