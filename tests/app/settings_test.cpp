// The program's settings and their environment overrides.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/settings.h"

namespace {

TEST(Settings, ParsePort) {
  struct Case {
    const char* text;
    int port;
  };
  // Accepted text is plain decimal from 1 to 65535. A sign, a space at either end, a hex prefix,
  // an empty string or an overflowing number gives -1, while "08" is read as decimal 8.
  const Case cases[] = {{"1", 1},      {"5420", 5420}, {"65535", 65535}, {"0", -1},   {"65536", -1},
                        {"", -1},      {"-1", -1},     {"+80", -1},      {" 80", -1}, {"80 ", -1},
                        {"0x50", -1},  {"99999999999", -1}, {"08", 8}};
  for (const Case& c : cases) EXPECT_EQ(app::ParsePort(c.text), c.port) << c.text;
}

TEST(Settings, EnvironmentOverridesAndDefaults) {
  unsetenv("KORVANE_BROKER_HOST");
  unsetenv("KORVANE_BROKER_PORT");
  unsetenv("KORVANE_WS_PORT");
  EXPECT_EQ(app::BrokerHost(), "127.0.0.1");
  EXPECT_EQ(app::BrokerPort(), 7337);
  EXPECT_EQ(app::WsPort(), 5420);
  EXPECT_EQ(app::WsConnectTimeout(), 200);
  // The getters pick up a change at the next call, so one process can check both the defaults and
  // the overrides.
  setenv("KORVANE_BROKER_HOST", "broker.test", 1);
  setenv("KORVANE_BROKER_PORT", "7400", 1);
  setenv("KORVANE_WS_PORT", "not-a-port", 1);  // reported, and the default is used
  EXPECT_EQ(app::BrokerHost(), "broker.test");
  EXPECT_EQ(app::BrokerPort(), 7400);
  EXPECT_EQ(app::WsPort(), 5420);
  // 600001 is already too large for the timeout, and the last value overflows; each falls back to
  // 200.
  for (const char* bad : {"0", "-5", "abc", "600001", "99999999999999999999"}) {
    setenv("KORVANE_WS_CONNECT_TIMEOUT", bad, 1);
    EXPECT_EQ(app::WsConnectTimeout(), 200) << bad;
  }
  setenv("KORVANE_WS_CONNECT_TIMEOUT", "1500", 1);
  EXPECT_EQ(app::WsConnectTimeout(), 1500);
  // The environment outlives the test, so later ones must not inherit these values.
  unsetenv("KORVANE_WS_CONNECT_TIMEOUT");
  unsetenv("KORVANE_BROKER_HOST");
  unsetenv("KORVANE_BROKER_PORT");
  unsetenv("KORVANE_WS_PORT");
}

}  // namespace
