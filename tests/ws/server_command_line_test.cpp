// korvane-wsserver's command line: the parser's values at the edges of their ranges, and a
// table of command lines run against the built program (exit code, the stream written to,
// its first line).
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "wsserver/server_options.h"

namespace {

using wsserver::ParseServerOptions;
using wsserver::TServerOptions;

TServerOptions Parsed(const std::vector<std::string>& args) {
  std::string error;
  const auto o = ParseServerOptions(args, error);
  EXPECT_TRUE(o) << error;
  return o.value_or(TServerOptions{});
}

TEST(ServerOptions, DefaultsAndEveryOption) {
  const TServerOptions d = Parsed({});
  EXPECT_EQ(d.port, 5420);
  EXPECT_EQ(d.seconds, 0);
  EXPECT_EQ(d.flood, 0);
  EXPECT_EQ(d.maxMessage, int64_t{1} << 20);
  EXPECT_EQ(d.maxSendBuffer, int64_t{4} << 20);

  const TServerOptions o = Parsed({"--send", "one", "--guid", "", "--port=0", "--send", "two", "--send=-three",
                                   "--seconds", "0.25", "--flood", "1000000", "--max-message", "1024",
                                   "--max-send-buffer", "1073741824"});
  EXPECT_EQ(o.sends, (std::vector<std::string>{"one", "two", "-three"}));  // in the order given
  EXPECT_EQ(o.guid, "");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.seconds, 0.25);
  EXPECT_EQ(o.flood, 1000000);
  EXPECT_EQ(o.maxMessage, 1024);
  EXPECT_EQ(o.maxSendBuffer, int64_t{1} << 30);
  EXPECT_EQ(Parsed({"--port", "65535", "--seconds", "1e6"}).port, 65535);
}

TEST(ServerOptions, NumbersOutsideTheirRange) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "65536"}, {"--port", "-1"}, {"--port", "4294972716"},  // 5420 + 2^32
      {"--port", "0x10"}, {"--port", " 80"}, {"--port", ""},
      {"--seconds", "0"}, {"--seconds", "-1"}, {"--seconds", "1000001"}, {"--seconds", "nan"},
      {"--seconds", "inf"}, {"--seconds", "1e400"},
      {"--flood", "0"}, {"--flood", "1000001"}, {"--flood", "99999999999999999999"},
      {"--max-message", "1023"}, {"--max-message", "1073741825"}, {"--max-send-buffer", "1k"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " '" + args[1] + "'");
    std::string error;
    EXPECT_FALSE(ParseServerOptions(args, error));
    EXPECT_EQ(error.rfind(args[0] + ": '" + args[1] + "'", 0), 0u) << error;  // names the option and the value
  }
}

struct TRun {
  int code = -1;
  std::string out, err;
};

TRun RunServer(const QStringList& args) {
  const char* bin = std::getenv("KORVANE_TEST_BIN");
  const std::filesystem::path program = std::filesystem::path(bin ? bin : ".") / "tools/wsserver/korvane-wsserver";
  QProcess p;
  p.start(QString::fromStdString(program.string()), args);
  TRun r;
  if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    r.err = "did not start or did not finish: " + program.string();
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(ServerCommandLine, ExitCodeStreamAndFirstLine) {
  struct TCase {
    QStringList args;
    int code;
    bool onStdout;      // else standard error; the other stream stays empty
    std::string first;  // the first line starts with this
  };
  const std::string help = "korvane-wsserver: the demo WebSocket server on 127.0.0.1.";
  const TCase cases[] = {
      {{"--help"}, 0, true, help},
      {{"-h"}, 0, true, help},
      {{"--port", "99999", "--help"}, 0, true, help},
      {{"--version"}, 0, true, std::string("korvane-wsserver ") + KORVANE_VERSION},
      {{"--port", "0", "--seconds", "0.2", "--send", "a", "--send", "b"}, 0, false,
       "korvane-wsserver: listening on ws://127.0.0.1:"},
      {{"--port", "99999"}, 2, false, "korvane-wsserver: --port: '99999' is not a port (0 to 65535)"},
      {{"--port", "garbage"}, 2, false, "korvane-wsserver: --port: 'garbage' is not a port (0 to 65535)"},
      {{"--port"}, 2, false, "korvane-wsserver: --port: "},
      {{"--seconds", "0"}, 2, false, "korvane-wsserver: --seconds: '0' is not a number of seconds"},
      {{"--flood", "-5"}, 2, false, "korvane-wsserver: --flood: '-5' is not a number of messages a second"},
      {{"--max-send-buffer", "1"}, 2, false, "korvane-wsserver: --max-send-buffer: '1' is not a number of bytes"},
      {{"--frobnicate"}, 2, false, "korvane-wsserver: The following argument was not expected: --frobnicate"},
      {{"--send", "a", "b"}, 2, false, "korvane-wsserver: The following argument was not expected: b"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const TRun r = RunServer(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    const std::string& written = c.onStdout ? r.out : r.err;
    EXPECT_EQ(FirstLine(written).rfind(c.first, 0), 0u) << "first line: " << FirstLine(written);
    if (c.code == 0 && c.onStdout) {
      EXPECT_EQ(r.err, "");
    }
    if (c.code == 2) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("(korvane-wsserver --help lists the options)"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
