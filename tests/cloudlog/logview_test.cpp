// Runs the built viewer against a real client.
#include <gtest/gtest.h>
#include <signal.h>
#include <zmq.h>

#include <nlohmann/json.hpp>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/cloudlog/zmessage.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/cloudlog/zsocket.h"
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
  EXPECT_EQ(j["level"], 1);
  EXPECT_EQ(j["text"], "raw");
  EXPECT_EQ(j["dataFormat"], LOG_FORMAT_MEMORY);
  EXPECT_EQ(j["data"], "AAEC/w==");
  EXPECT_EQ(j["processId"], client.ProcessId());
  EXPECT_EQ(j["clientId"], client.clientID());
  EXPECT_FALSE(j["routingId"].get<std::string>().empty());

  viewer.Write("watches\n");
  auto w = nlohmann::json::parse(viewer.Line());
  EXPECT_EQ(w["dataFormat"], LOG_FORMAT_LIVE_WATCHES);
  EXPECT_EQ(w["data"], nlohmann::json::object());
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
    std::string raw;         // expected "data" when reported
  };
  const TCase cases[] = {
      {"100,000 nested arrays", ZCompress(deepArrays), "JSON nested deeper than", deepArrays},
      {"100,000 nested objects", ZCompress(deepObjects), "JSON nested deeper than", deepObjects},
      {"256 nested arrays", ZCompress(Nested("[", "]", 256)), "", ""},
      {"257 nested arrays", ZCompress(Nested("[", "]", 257)), "JSON nested deeper than", Nested("[", "]", 257)},
      {"inflates past the limit", ZCompress(std::string(MAX_INFLATED_SIZE + 1, ' ')), "Inflated data too large", ""},
      {"no zlib data", TBytes{1, 2, 3}, "Invalid zlib data", "AQID"},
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
      if (!c.raw.empty()) {
        EXPECT_EQ(shown["data"], c.raw);
      }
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
