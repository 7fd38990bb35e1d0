// Runs the built viewer against a real client.
#include <gtest/gtest.h>
#include <signal.h>
#include <zmq.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/cloudlog/zsocket.h"
#include "korvane/rtl/hex.h"
#include "cloudlog/numbering_sender.h"
#include "cloudlog/viewer_process.h"

using namespace cloudlog;
using cloudlog::testing::Endpoint;
using cloudlog::testing::TViewer;
using cloudlog::testing::ViewerPath;

TEST(LogView, ShowsRecordsAndTalksBack) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--count", "4", "--command", "alive"});
  std::string endpoint = Endpoint(viewer);
  ASSERT_FALSE(endpoint.empty());

  SetLoggerInfoStr("info string");
  TCloudLogger client;
  client.SetBroker(endpoint);
  client.Send("test", "hello", 3, LOG_FORMAT_TSTRINGS, TBytes{'a', ',', 'b'}, "TFoo", {});
  std::string first = viewer.Line();
  EXPECT_NE(first.find(" Error test TFoo: hello [a | b]"), std::string::npos) << first;
  EXPECT_NE(viewer.Line().find(" Error test -: [AllGood]"), std::string::npos);  // the --command
  viewer.Write("init\n");
  EXPECT_NE(viewer.Line().find("[info string]"), std::string::npos);
  viewer.Write("qe5 hi there\n");
  EXPECT_NE(viewer.Line().find("[All Good]"), std::string::npos);
  EXPECT_EQ(viewer.Wait(), 0);  // --count 4 reached
}

TEST(LogView, JsonLinesAndBindFailure) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--json", "--seconds", "10"});
  std::string endpoint = Endpoint(viewer);

  TViewer clash({"--bind", endpoint});
  EXPECT_EQ(clash.Wait(), 2);
  std::string errors;
  for (std::string l = clash.Line(true, 500); !l.empty(); l = clash.Line(true, 500)) errors += l + "\n";
  EXPECT_NE(errors.find("korvane-logview: cannot bind " + endpoint + "\n"), std::string::npos) << errors;

  TCloudLogger client;
  client.SetBroker(endpoint);
  client.Send("svc", "raw", 1, LOG_FORMAT_MEMORY, TBytes{0, 1, 2, 255}, "", {});
  auto j = nlohmann::json::parse(viewer.Line());
  EXPECT_EQ(j["service"], "svc");
  EXPECT_EQ(j["level"], "FYI");
  EXPECT_EQ(j["text"], "raw");
  EXPECT_EQ(j["class"], "");
  EXPECT_EQ(j["format"], LOG_FORMAT_MEMORY);
  EXPECT_EQ(j["dataHex"], "000102ff");
  EXPECT_EQ(j["processId"], client.ProcessId());
  EXPECT_FALSE(j["program"].get<std::string>().empty());
  EXPECT_FALSE(j["routingId"].get<std::string>().empty());
  // ISO-8601 UTC with milliseconds: "2026-03-01T12:34:56.789Z".
  const std::string time = j["time"];
  EXPECT_TRUE(time.size() == 24 && time[10] == 'T' && time.back() == 'Z') << time;

  // A reply is a "System" line; the host comes from the program's information string.
  SetLoggerInfoStr("!n=bench-box (someone)\r\ncpu=x86");
  viewer.Write("init\n");
  auto info = nlohmann::json::parse(viewer.Line());
  EXPECT_EQ(info["level"], "System");
  EXPECT_EQ(info["host"], "bench-box");
  EXPECT_EQ(info["data"]["cpu"], "x86");
  viewer.Write("watches\n");
  auto w = nlohmann::json::parse(viewer.Line());
  EXPECT_EQ(w["format"], LOG_FORMAT_LIVE_WATCHES);
  EXPECT_EQ(w["host"], "bench-box");  // known from then on
  EXPECT_FALSE(w.contains("dataHex")) << w.dump();  // no watches: no data, nothing undecoded
}

namespace {

std::string Repeat(std::string_view part, size_t n) {
  std::string s;
  s.reserve(part.size() * n);
  for (size_t i = 0; i < n; ++i) s += part;
  return s;
}

std::string Nested(std::string_view open, std::string_view close, size_t depth) {
  return Repeat(open, depth) + Repeat(close, depth);
}

}  // namespace

// Object data from the network is inflated up to a limit and taken as JSON only up to a
// nesting depth: a hostile record is shown raw with a report, and the next one follows.
TEST(LogView, HostileObjectDataIsReportedAndTheViewerGoesOn) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--json", "--seconds", "600"});
  std::string endpoint = Endpoint(viewer);
  ASSERT_FALSE(endpoint.empty());
  TCloudLogger client;
  client.SetBroker(endpoint);

  const std::string deepArrays = Nested("[", "]", 100000);
  const std::string deepObjects = Nested("{\"a\":", "}", 100000);
  struct TCase {
    const char* name;
    TBytes data;
    std::string error;       // expected start of "dataError", empty when the data decodes
  };
  const TCase cases[] = {
      {"100,000 nested arrays", ZCompress(deepArrays), "object nested deeper than"},
      {"100,000 nested objects", ZCompress(deepObjects), "object nested deeper than"},
      {"256 nested arrays", ZCompress(Nested("[", "]", 256)), ""},
      {"257 nested arrays", ZCompress(Nested("[", "]", 257)), "object nested deeper than"},
      {"inflates past the limit", ZCompress(std::string(MAX_INFLATED_SIZE + 1, ' ')), "Inflated data too large"},
      {"no zlib data", TBytes{1, 2, 3}, "Invalid zlib data"},
  };
  // The attack is small on the wire.
  EXPECT_LT(cases[0].data.size(), 1024u);

  // Inflating 16 MB and rendering it under ThreadSanitizer on a busy machine takes seconds.
  constexpr int LineLimitMs = 60000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    client.Send("svc", c.name, 0, LOG_FORMAT_OBJECT, c.data, "", {});
    client.Send("svc", "next", 0, LOG_FORMAT_NONE, {}, "", {});
    auto shown = nlohmann::json::parse(viewer.Line(false, LineLimitMs), nullptr, false);
    ASSERT_TRUE(shown.is_object()) << "the viewer did not show the record";
    EXPECT_EQ(shown["text"], c.name);
    if (c.error.empty()) {
      EXPECT_FALSE(shown.contains("dataError")) << shown["dataError"];
      EXPECT_TRUE(shown["data"].is_array());
    } else {
      EXPECT_EQ(shown.value("dataError", std::string()).rfind(c.error, 0), 0u) << shown.dump().substr(0, 200);
      std::string hex;  // the bytes as they came
      rtl::AppendHexBytes(hex, c.data, rtl::THexCase::Lower);
      EXPECT_EQ(shown.value("dataHex", std::string()), hex);
    }
    auto next = nlohmann::json::parse(viewer.Line(false, LineLimitMs), nullptr, false);
    ASSERT_TRUE(next.is_object()) << "the viewer stopped after the record";
    EXPECT_EQ(next["text"], "next");
  }
}

// A graceful stop prints what already arrived before the viewer closes its socket.
TEST(LogView, StopPrintsWhatAlreadyArrived) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    // The drain ends when nothing more comes; its time limit is raised only so that a slow
    // (sanitizer) build on a busy machine gets through the queue.
    TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--seconds", "120", "--stop-drain", "60"});
    std::string endpoint = Endpoint(viewer);
    ASSERT_FALSE(endpoint.empty());

    // A bare Dealer whose own queue holds a single record: a blocking send returns only once
    // the records before it have left this process for the viewer's side of the connection,
    // so at the stop they have arrived there (in its socket or its system's buffers).
    TZContext ctx;
    TZSocket sender(ctx, TZSocketType::Dealer);
    sender.SetIntOption(ZMQ_SNDHWM, 1);
    ASSERT_TRUE(sender.Connect(endpoint));
    constexpr int N = 20000;
    for (int i = 0; i < N; ++i) {
      TLogMessageProtocol r;
      r.MessageText = "record " + std::to_string(i);
      TZMessage m;
      m.PushProtocolBuffer(r);
      m.PushString("svc");
      m.PushEnum(static_cast<uint8_t>(TZMQCommand::ClientMessage), 1);
      m.PushEmptyFrame();
      ASSERT_TRUE(sender.Send(m));
    }
    viewer.Signal(sig);

    std::vector<std::string> lines = viewer.LinesToEnd();
    EXPECT_EQ(viewer.Wait(), 0);
    std::vector<std::string> errors = viewer.LinesToEnd(true, 1000);
    ASSERT_EQ(lines.size(), static_cast<size_t>(N));
    EXPECT_NE(lines.front().find("record 0"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("record " + std::to_string(N - 1)), std::string::npos) << lines.back();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "korvane-logview: " + std::to_string(N) + " records received, 0 reported dropped by senders");
  }
}

namespace {

// A bare Dealer sending hand-made records, numbered as a sender numbers them.
using cloudlog::testing::TNumberingSender;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

std::string TempStore(const char* name) {
  auto path = std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  return path.string();
}

}  // namespace

// Nobody reads the viewer's standard output: it goes on storing and answering commands,
// stops on SIGTERM and counts what it could not print.
TEST(LogView, UnreadOutputHoldsUpNothing) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string store = TempStore("unread-output");
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--seconds", "600", "--output-buffer", "65536", "--store", store});
  std::string endpoint = Endpoint(viewer);
  ASSERT_FALSE(endpoint.empty());
  TNumberingSender sender(endpoint);
  constexpr int N = 5000;  // some 500 kB of lines: the pipe and the buffer hold a quarter
  for (int i = 1; i <= N; ++i) sender.Send(static_cast<uint64_t>(i), "record " + std::to_string(i) + std::string(80, '.'));
  viewer.Write("alive\n");
  EXPECT_TRUE(sender.CommandArrives(20000)) << "the viewer did not answer while its output was full";

  viewer.Signal(SIGTERM);
  EXPECT_EQ(viewer.Wait(), 0) << "the viewer did not stop within its drain time";
  std::vector<std::string> errors = viewer.LinesToEnd(true, 2000);
  const std::string all = Joined(errors);
  EXPECT_NE(all.find(" not printed: the output was not read"), std::string::npos) << all;
  EXPECT_TRUE(Contains(errors, "korvane-logview: " + std::to_string(N) + " records received, 0 reported dropped by senders")) << all;
  EXPECT_TRUE(Contains(errors, "korvane-logview: " + std::to_string(N) + " records stored, 0 dropped, 0 failed")) << all;
  std::filesystem::remove(store);
}

// The other signals that ask a program to end end the viewer the same orderly way: what
// arrived is stored and the summary written.
TEST(LogView, HangupUser1AndBrokenPipeStopTheOrderlyWay) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  for (int sig : {SIGHUP, SIGUSR1, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string store = TempStore("signals");
    TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--seconds", "600", "--stop-drain", "60", "--store", store});
    std::string endpoint = Endpoint(viewer);
    ASSERT_FALSE(endpoint.empty());
    TNumberingSender sender(endpoint);
    constexpr int N = 300;
    for (int i = 1; i <= N; ++i) sender.Send(static_cast<uint64_t>(i), "record " + std::to_string(i));
    // All of them shown: received before the signal.
    for (int i = 1; i <= N; ++i) ASSERT_FALSE(viewer.Line().empty()) << i;
    viewer.Signal(sig);
    EXPECT_EQ(viewer.Wait(), 0);
    std::vector<std::string> errors = viewer.LinesToEnd(true, 2000);
    EXPECT_TRUE(Contains(errors, "korvane-logview: " + std::to_string(N) + " records stored, 0 dropped, 0 failed"))
        << Joined(errors);
    std::filesystem::remove(store);
  }
}

// Numbers from the command line are checked before they are used: exit 2, naming the option.
TEST(LogView, CommandLineNumbersAreChecked) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bind", "tcp://127.0.0.1:99999"}, "--bind"},
      {{"--bind", "tcp://127.0.0.1:7x"}, "--bind"},
      {{"--seconds", "1e300"}, "--seconds"},
      {{"--seconds", "nan"}, "--seconds"},
      {{"--seconds", "inf"}, "--seconds"},
      {{"--seconds", "-1"}, "--seconds"},
      {{"--count", "1e20"}, "--count"},
      {{"--command-every", "0"}, "--command-every"},
      {{"--output-buffer", "10"}, "--output-buffer"},
      {{"--stop-drain", "1e9"}, "--stop-drain"},
  };
  for (const auto& [args, option] : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    TViewer viewer(args);
    EXPECT_EQ(viewer.Wait(), 2);
    std::string first = viewer.Line(true, 2000);
    EXPECT_EQ(first.rfind("korvane-logview: " + option, 0), 0u) << first;
  }
}

// A message of more frames than a record has is read and freed frame by frame, counted,
// and the next record follows.
TEST(LogView, MessageWithTooManyFramesIsDropped) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--seconds", "600"});
  std::string endpoint = Endpoint(viewer);
  ASSERT_FALSE(endpoint.empty());
  TNumberingSender sender(endpoint);
  // Sent part by part: the message class is not made for this many.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(zmq_send(sender.socket.Handle(), nullptr, 0, ZMQ_SNDMORE), 0);
  ASSERT_EQ(zmq_send(sender.socket.Handle(), "\0\0\0\0", 4, 0), 4);
  sender.Send(1, "after the frames");
  EXPECT_NE(viewer.Line(false, 60000).find("after the frames"), std::string::npos);
  viewer.Signal(SIGTERM);
  EXPECT_EQ(viewer.Wait(), 0);
  std::vector<std::string> errors = viewer.LinesToEnd(true, 2000);
  EXPECT_TRUE(Contains(errors, "korvane-logview: 1 messages with too many frames dropped")) << Joined(errors);
}

// A gap in a program's numbers is printed where it is, with the program, and counted once:
// a repeated or late number is counted apart.
TEST(LogView, GapsAreReportedOnceWithTheProgram) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--seconds", "600"});
  std::string endpoint = Endpoint(viewer);
  ASSERT_FALSE(endpoint.empty());
  TNumberingSender sender(endpoint);
  for (uint64_t s : {1, 2, 3}) sender.Send(s, "first burst");
  for (uint64_t s : {8, 9, 5, 10}) sender.Send(s, "second burst");  // 4 to 7 missing, 5 late
  sender.Send(3, "restarted", "numbered", 4343);                      // another process
  std::vector<std::string> lines;
  for (int i = 0; i < 9; ++i) lines.push_back(viewer.Line());
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3], "4 records lost: numbered (process 4242)") << Joined(lines);
  EXPECT_NE(lines[4].find("second burst"), std::string::npos) << Joined(lines);
  viewer.Signal(SIGTERM);
  EXPECT_EQ(viewer.Wait(), 0);
  std::vector<std::string> errors = viewer.LinesToEnd(true, 2000);
  EXPECT_TRUE(Contains(errors, "korvane-logview: 4 records lost (gaps in sequence numbers), 1 late or repeated"))
      << Joined(errors);
  EXPECT_TRUE(Contains(errors, "korvane-logview: 8 records received, 0 reported dropped by senders")) << Joined(errors);
}

// A broker started again on the same store goes on from the numbers the store kept: the
// records a program sent while no broker took them count as lost, the first record of a
// program the store never saw does not.
TEST(LogView, GapAcrossARestartOnTheSameStoreIsCounted) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string store = TempStore("restart");
  auto burst = [&](std::initializer_list<uint64_t> numbers, uint32_t pid, size_t expectLines) {
    TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--seconds", "600", "--store", store});
    std::string endpoint = Endpoint(viewer);
    EXPECT_FALSE(endpoint.empty());
    TNumberingSender sender(endpoint);
    for (uint64_t s : numbers) sender.Send(s, "burst", "numbered", pid);
    std::vector<std::string> lines;
    for (size_t i = 0; i < expectLines; ++i) lines.push_back(viewer.Line());
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0);
    std::vector<std::string> errors = viewer.LinesToEnd(true, 2000);
    lines.insert(lines.end(), errors.begin(), errors.end());
    return lines;
  };
  burst({1, 2, 3}, 4242, 3);
  // 4 to 9 went nowhere; a new process of the same program counts afresh.
  std::vector<std::string> second = burst({10, 11}, 4242, 3);
  EXPECT_EQ(second[0], "6 records lost: numbered (process 4242)") << Joined(second);
  EXPECT_TRUE(Contains(second, "korvane-logview: 6 records lost (gaps in sequence numbers), 0 late or repeated"))
      << Joined(second);
  std::vector<std::string> third = burst({5, 6}, 4343, 2);
  EXPECT_TRUE(Contains(third, "korvane-logview: 0 records lost (gaps in sequence numbers), 0 late or repeated"))
      << Joined(third);
  std::filesystem::remove(store);
}

namespace {

// A child program of the test binaries' folder, stopped and reaped when the handle goes.
class TChild {
 public:
  TChild(const std::string& program, const std::vector<std::string>& args) {
    const char* bin = std::getenv("KORVANE_TEST_BIN");
    FPath = std::string(bin ? bin : "") + "/tests/" + program;
    FPid = ::fork();
    if (FPid == 0) {
      std::vector<char*> argv{FPath.data()};
      std::vector<std::string> copies = args;
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(FPath.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~TChild() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

 private:
  std::string FPath;
  pid_t FPid = -1;
};

// The viewer's lines up to the first that contains `text` (it included); empty when none came.
std::vector<std::string> LinesUntil(TViewer& viewer, const std::string& text) {
  std::vector<std::string> lines;
  for (;;) {
    std::string line = viewer.Line(false, 10000);
    if (line.empty()) return {};
    lines.push_back(line);
    if (line.find(text) != std::string::npos) return lines;
  }
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

}  // namespace

// The viewer switches a class logger in a running program: off, then on from Warning up.
// The program answers each setting once it holds, so what arrives after the answer already
// follows it.
TEST(LogView, ClassLoggersAreSwitchedInTheRunningProgram) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--seconds", "600"});
  const std::string endpoint = Endpoint(viewer);
  ASSERT_FALSE(endpoint.empty());
  TChild child("class_switch_child", {endpoint.substr(endpoint.rfind(':') + 1)});

  ASSERT_FALSE(LinesUntil(viewer, "TSwitched: info ").empty());
  ASSERT_FALSE(LinesUntil(viewer, "TSwitched: warn ").empty());

  viewer.Write("class TSwitched off\n");
  const std::vector<std::string> untilOff = LinesUntil(viewer, R"("class":"TSwitched","level":"debug","on":false)");
  ASSERT_FALSE(untilOff.empty());
  // Off for as long as the program takes to answer a few listings: nothing of the class.
  std::vector<std::string> whileOff;
  for (int i = 0; i < 3; ++i) {
    viewer.Write("classes\n");
    const std::vector<std::string> lines = LinesUntil(viewer, R"({"classes":[)");
    ASSERT_FALSE(lines.empty());
    whileOff.insert(whileOff.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(CountContaining(whileOff, "TSwitched: "), 0u) << Joined(whileOff);
  // The program may log under the new setting before its answer goes out: Warning only.
  viewer.Write("class TSwitched on warn\n");
  const std::vector<std::string> untilWarn = LinesUntil(viewer, R"("class":"TSwitched","level":"warn","on":true)");
  ASSERT_FALSE(untilWarn.empty());
  EXPECT_EQ(CountContaining(untilWarn, "TSwitched: info "), 0u) << Joined(untilWarn);

  std::vector<std::string> after;
  while (CountContaining(after, "TSwitched: ") < 20) {
    std::string line = viewer.Line(false, 10000);
    ASSERT_FALSE(line.empty()) << Joined(after);
    after.push_back(line);
  }
  EXPECT_EQ(CountContaining(after, "TSwitched: info "), 0u) << Joined(after);
  EXPECT_EQ(CountContaining(after, "TSwitched: warn "), 20u) << Joined(after);

  viewer.Write("classes\n");
  EXPECT_FALSE(LinesUntil(viewer, R"({"classes":[)").empty());
  viewer.Write("class TNoSuchClass off\n");
  EXPECT_FALSE(LinesUntil(viewer, "no class logger named TNoSuchClass").empty());
}
