#pragma once
// The built programs run as child processes for the tests: found under KORVANE_TEST_BIN,
// stopped with SIGTERM (then killed) when the object goes, their standard error and output
// read while the test's own event loop runs.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "ws/ws_test_support.h"

namespace apptest {

using wstest::PumpUntil;

inline constexpr int kSlow = 30000;  // sanitizer builds on a busy machine start slowly

inline QString Bin(const char* name) {
  const char* dir = std::getenv("KORVANE_TEST_BIN");
  return QDir(dir ? dir : ".").filePath(name);
}

// A child process that is stopped with SIGTERM (or killed) when the test ends.
class TChild {
 public:
  TChild(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
  }
  ~TChild() {
    if (p.state() != QProcess::NotRunning) {
      Stop();
      if (!p.waitForFinished(kSlow)) p.kill();
      p.waitForFinished(5000);
    }
  }
  bool Running() const { return p.state() == QProcess::Running; }
  void Stop() { ::kill(static_cast<pid_t>(p.processId()), SIGTERM); }
  // The first number after `marker` in what the program printed on stderr.
  int PortFromStderr(const QString& marker) {
    QRegularExpression re(QRegularExpression::escape(marker) + QStringLiteral("[^\\n]*:([0-9]+)"));
    int port = 0;
    PumpUntil([&] {
      p.waitForReadyRead(10);
      err += p.readAllStandardError();
      auto m = re.match(QString::fromUtf8(err));
      if (m.hasMatch()) port = m.captured(1).toInt();
      return port != 0 || p.state() == QProcess::NotRunning;
    }, kSlow);
    return port;
  }
  // Complete lines printed on stdout so far.
  std::vector<std::string> Lines() {
    out += p.readAllStandardOutput();
    std::vector<std::string> lines;
    qsizetype start = 0, nl;
    while ((nl = out.indexOf('\n', start)) >= 0) {
      lines.push_back(out.mid(start, nl - start).toStdString());
      start = nl + 1;
    }
    return lines;
  }

  QProcess p;
  QByteArray err, out;
};

}  // namespace apptest
