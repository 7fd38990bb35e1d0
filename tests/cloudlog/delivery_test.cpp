// What reaches a real broker (a Router socket here) from a real program that logs and then
// ends: by returning, ShutdownModules, exit from another thread, or a crash. The program is
// tests/delivery_child; its exit status, its standard error and every record that arrived
// are checked, including the numbering and the crash report.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cloudlog/broker_peer.h"
#include "korvane/cloudlog/log_records.h"
#include "korvane/rtl/strings.h"

namespace cloudlog {
namespace {

using testing::TBrokerPeer;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

std::string ChildPath() {
  const char* bin = std::getenv("KORVANE_TEST_BIN");
  return std::string(bin ? bin : "") + "/tests/delivery_child";
}

// How the child ended: its exit code, or the signal it died of.
struct TEnd {
  int Code = -1;
  int Signal = 0;
  std::string Stderr;
  double Seconds = 0;
};

struct TArrived {
  std::vector<TLogMessageProtocol> Records;
  // The records whose text is "line N", by N.
  std::map<long, TLogMessageProtocol> Lines;
};

// Runs the child against `endpoint`, receiving on `broker` meanwhile (when given) and
// until it has been quiet for a moment after the child's end.
TEnd RunChild(const std::string& mode, const std::string& endpoint, long count, TBrokerPeer* broker,
              TArrived& arrived, const std::vector<std::string>& env = {}) {
  std::vector<std::string> envText = env;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = ChildPath();
  std::vector<std::string> args = {path, mode, endpoint, std::to_string(count)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int err[2];
  EXPECT_EQ(::pipe(err), 0);
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  TEnd end;
  auto readErr = [&] {
    pollfd p{err[0], POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, 0) > 0) {
      ssize_t n = ::read(err[0], buf, sizeof buf);
      if (n <= 0) break;
      end.Stderr.append(buf, static_cast<size_t>(n));
    }
  };
  auto receive = [&](int timeoutMs) {
    if (!broker) return false;
    auto m = broker->Receive(timeoutMs);
    if (!m) return false;
    m->Pop();  // identity
    m->Pop();  // delimiter
    m->PopEnum(1);
    m->PopString();  // service
    TLogMessageProtocol r;
    EXPECT_TRUE(m->PopProtocolBuffer(r));
    if (r.MessageText.starts_with("line ")) arrived.Lines[std::stol(r.MessageText.substr(5))] = r;
    arrived.Records.push_back(std::move(r));
    return true;
  };
  int status = 0;
  const auto limit = start + std::chrono::seconds(60);
  for (;;) {
    readErr();
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (Clock::now() > limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << mode << ": the child did not end";
      break;
    }
    if (!receive(5) && !broker) ::poll(nullptr, 0, 5);
  }
  end.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // What was on the wire when the child ended is in this socket's buffers by now.
  while (receive(300)) {
  }
  readErr();
  ::close(err[0]);
  if (WIFEXITED(status)) end.Code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.Signal = WTERMSIG(status);
  return end;
}

// The numbers of every arrived record, sorted, are 1, 2, 3, ... without a gap or a repeat.
void ExpectNumberedWithoutGaps(const TArrived& a, const std::string& mode) {
  std::vector<uint64_t> seq;
  for (const auto& r : a.Records) seq.push_back(r.Sequence);
  std::sort(seq.begin(), seq.end());
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i] != i + 1) {
      ADD_FAILURE() << mode << ": record number " << seq[i] << " where " << i + 1 << " was due";
      return;
    }
  }
}

const TLogMessageProtocol* CrashReport(const TArrived& a) {
  for (const auto& r : a.Records)
    if (r.MessageText.starts_with("crash: ")) return &r;
  return nullptr;
}

struct TEnding {
  const char* Mode;
  long Count;
  int Signal;        // 0: a normal end with exit code 0
  const char* Text;  // the crash report's text, or null for none
  const char* Frame; // a function the report's stack names
};

class DeliveryTest : public ::testing::TestWithParam<TEnding> {};

TEST_P(DeliveryTest, EverythingLoggedBeforeTheEndArrivesNumberedAndACrashIsReported) {
  const TEnding& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(ChildPath()));
  if (c.Signal != 0 && kThreadSanitizer) GTEST_SKIP() << "the sanitizer's own signal handling takes the crash over";
  TBrokerPeer broker;
  TArrived arrived;
  TEnd end = RunChild(c.Mode, broker.endpoint, c.Count, &broker, arrived);
  const std::string where = std::string(c.Mode) + " (stderr: " + end.Stderr + ")";

  if (c.Signal == 0) {
    EXPECT_EQ(end.Code, 0) << where;
  } else if (c.Signal == SIGSEGV && kAddressSanitizer) {
    // Our handler hands the fault on to the sanitizer's, which reports it and exits.
    EXPECT_EQ(end.Code, 1) << where;
    EXPECT_NE(end.Stderr.find("AddressSanitizer"), std::string::npos) << where;
  } else {
    EXPECT_EQ(end.Signal, c.Signal) << where;
  }
  // Every line, in order, from the main thread.
  EXPECT_EQ(arrived.Lines.size(), static_cast<size_t>(c.Count)) << where;
  uint64_t last = 0;
  for (const auto& [n, r] : arrived.Lines) {
    EXPECT_GT(r.Sequence, last) << where << ": line " << n;
    last = r.Sequence;
    EXPECT_EQ(r.ThreadName, "main") << where;
    EXPECT_NE(r.ThreadNativeId, 0u) << where;
    EXPECT_EQ(r.ThreadId, 0u) << where;
  }
  ExpectNumberedWithoutGaps(arrived, c.Mode);

  const TLogMessageProtocol* report = CrashReport(arrived);
  if (c.Text == nullptr) {
    EXPECT_EQ(report, nullptr) << where;
    return;
  }
  ASSERT_NE(report, nullptr) << where;
  EXPECT_TRUE(report->MessageText.starts_with(c.Text)) << report->MessageText;
  EXPECT_TRUE(report->MessageText.ends_with(" in thread main")) << report->MessageText;
  EXPECT_EQ(report->Level, static_cast<int32_t>(TLogLevel::Error));
  EXPECT_EQ(report->DataFormat, LOG_FORMAT_TSTRINGS);
  // After every line: the report is the last record.
  EXPECT_EQ(report->Sequence, arrived.Records.size()) << where;
  rtl::TStringList stack;
  stack.SetCommaText(std::string(report->Data.begin(), report->Data.end()));
  ASSERT_GT(stack.Count(), 1) << where;
  std::string all;
  for (int i = 0; i < stack.Count(); ++i) all += stack[i] + "\n";
  EXPECT_TRUE(stack[0].starts_with("#0 ")) << all;
  EXPECT_NE(all.find(c.Frame), std::string::npos) << all;
  // Function names with their source lines where the program has debug information.
  EXPECT_NE(all.find("main.cpp:"), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, DeliveryTest,
    ::testing::Values(TEnding{"return", 10000, 0, nullptr, nullptr},
                      TEnding{"shutdown", 10000, 0, nullptr, nullptr},
                      TEnding{"exit", 10000, 0, nullptr, nullptr},
                      TEnding{"segv", 100, SIGSEGV, "crash: SIGSEGV (address 0", "WriteThroughNull"},
                      TEnding{"throw", 100, SIGABRT, "crash: uncaught exception std::runtime_error: boom", "main"},
                      TEnding{"abort", 100, SIGABRT, "crash: SIGABRT", "main"},
                      // The worker is still sending the lines when the main thread crashes.
                      TEnding{"segv", 50000, SIGSEGV, "crash: SIGSEGV (address 0", "WriteThroughNull"}),
    [](const auto& info) { return std::string(info.param.Mode) + "_" + std::to_string(info.param.Count); });

// A port nobody listens on, and that no other test can bind meanwhile (it is privileged):
// a port freed by a broker of our own would be the next one another test's broker takes.
std::string DeadEndpoint() { return "tcp://127.0.0.1:1"; }

TEST(DeliveryDeadline, WithoutABrokerTheProgramEndsWithinTheDeadlineAndCountsWhatWasLost) {
  ASSERT_TRUE(std::filesystem::exists(ChildPath()));
  const std::string endpoint = DeadEndpoint();
  struct TCase {
    const char* Mode;
    const char* Seconds;
    int Signal;
  };
  for (const TCase& c : {TCase{"return", "0.5", 0}, TCase{"shutdown", "0", 0}, TCase{"segv", "0.5", SIGSEGV},
                         TCase{"worker", "0.5", SIGSEGV}}) {
    if (c.Signal != 0 && kThreadSanitizer) continue;
    TArrived none;
    TEnd end = RunChild(c.Mode, endpoint, 100, nullptr, none, {std::string("KORVANE_FLUSH_SECONDS=") + c.Seconds});
    const std::string where = std::string(c.Mode) + " " + c.Seconds + " s (stderr: " + end.Stderr + ")";
    // The deadline plus the program's own start and end.
    EXPECT_LT(end.Seconds, std::atof(c.Seconds) + 5.0) << where;
    if (c.Signal == 0) {
      EXPECT_EQ(end.Code, 0) << where;
      // "connected" and the 100 lines.
      EXPECT_NE(end.Stderr.find("cloudlog: 101 log records could not be delivered to " + endpoint), std::string::npos)
          << where;
    } else if (kAddressSanitizer) {
      EXPECT_EQ(end.Code, 1) << where;
    } else {
      EXPECT_EQ(end.Signal, c.Signal) << where;
    }
  }
}

}  // namespace
}  // namespace cloudlog
