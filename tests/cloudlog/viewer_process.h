#pragma once
// The built korvane-logview run as a child process with its standard streams on pipes, for
// the tests that drive the real program: lines are read with a time limit, and the child
// is stopped (SIGTERM) and reaped when the object goes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cloudlog/fresh_port.h"
#include "korvane/rtl/main_thread.h"

namespace cloudlog::testing {

inline std::string ViewerPath() {
  const char* bin = std::getenv("KORVANE_TEST_BIN");
  std::string path = std::string(bin ? bin : "") + "/tools/logview/korvane-logview";
  return std::filesystem::exists(path) ? path : std::string();
}

class TViewer {
 public:
  // "tcp://127.0.0.1:*" among the arguments becomes a fresh port of its own (fresh_port.h).
  explicit TViewer(std::vector<std::string> args) {
    for (auto& a : args)
      if (a == "tcp://127.0.0.1:*") a = FreshLoopbackEndpoint();
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      std::vector<char*> argv;
      std::string path = ViewerPath();
      argv.push_back(path.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    FIn = in[1];
    FOut = out[0];
    FErr = err[0];
  }
  ~TViewer() {
    if (FPid > 0 && !FExited) {
      ::kill(FPid, SIGTERM);
      Wait();
    }
    ::close(FOut);
    ::close(FErr);
    if (FIn >= 0) ::close(FIn);
  }
  void Write(const std::string& line) { ASSERT_EQ(::write(FIn, line.data(), line.size()), static_cast<ssize_t>(line.size())); }
  void CloseInput() {
    ::close(FIn);
    FIn = -1;
  }
  // One line from the given stream, empty after a timeout.
  std::string Line(bool fromErr = false, int timeoutMs = 5000) {
    int fd = fromErr ? FErr : FOut;
    std::string& buf = fromErr ? FErrBuf : FOutBuf;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t nl = buf.find('\n');
    while (nl == std::string::npos && std::chrono::steady_clock::now() < until) {
      rtl::ProcessMessages();  // the client's live watches are gathered on this thread
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char c[65536];
        ssize_t n = ::read(fd, c, sizeof c);
        if (n <= 0) break;
        size_t scanned = buf.size();  // long lines: look only at what is new
        buf.append(c, static_cast<size_t>(n));
        nl = buf.find('\n', scanned);
      }
    }
    if (nl == std::string::npos) return {};
    std::string line = buf.substr(0, nl);
    buf.erase(0, nl + 1);
    return line;
  }
  void Signal(int sig) { ::kill(FPid, sig); }
  // Lines until the stream ends (or stays silent for `silenceMs`).
  std::vector<std::string> LinesToEnd(bool fromErr = false, int silenceMs = 10000) {
    std::vector<std::string> lines;
    for (std::string l = Line(fromErr, silenceMs); !l.empty(); l = Line(fromErr, silenceMs)) lines.push_back(l);
    return lines;
  }
  int Wait() {
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
  }

 private:
  pid_t FPid = -1;
  bool FExited = false;
  int FIn = -1, FOut = -1, FErr = -1;
  std::string FOutBuf, FErrBuf;
};

// The endpoint the viewer says it listens on (its first line on standard error).
inline std::string Endpoint(TViewer& v) {
  std::string line = v.Line(true);
  const std::string prefix = "korvane-logview: listening on ";
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  return line.size() > prefix.size() ? line.substr(prefix.size()) : std::string();
}

}  // namespace cloudlog::testing
