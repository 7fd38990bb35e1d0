// The built viewer keeps what a real sender sends in a store file, and answers queries on
// that file with the very lines it showed live.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "cloudlog/viewer_process.h"
#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/datetime.h"
#include "logstore/record_store.h"
#include "store_test_support.h"

using namespace cloudlog;
using cloudlog::testing::Endpoint;
using cloudlog::testing::TViewer;
using cloudlog::testing::ViewerPath;

namespace {

using LogViewStore = logstore::testing::TStoreTest;

// "--query --json --store FILE" and a case's own options.
std::vector<std::string> JsonQuery(const std::string& file, const std::vector<std::string>& own) {
  std::vector<std::string> args = {"--query", "--json", "--store", file};
  args.insert(args.end(), own.begin(), own.end());
  return args;
}

// A case's options as one text, for the trace of a failure.
std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += a + " ";
  return text;
}

}  // namespace

// Output the viewer printed while receiving becomes the expected answer: each query must give back
// the matching subset of those lines, character for character and in the same order. A change to
// the JSON form therefore has to reach the live path and the query path together.
TEST_F(LogViewStore, StoresWhatItShowsAndQueriesIt) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string file = Path("viewer.db");
  constexpr int N = 40;
  // Port * lets the system pick a free port, so the endpoint has to be read back from the viewer
  // before the client can be pointed at it. With --count the viewer ends by itself after N
  // records, which lets the test wait for its exit before it queries the file.
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--json", "--count", std::to_string(N), "--store", file});
  std::string endpoint = Endpoint(viewer);
  ASSERT_FALSE(endpoint.empty());

  TCloudLogger client;
  client.SetBroker(endpoint);
  // Level, data and class repeat with periods 4, 5 and 2, so the filters below cut the records
  // differently. Record 10, for example, gets level 2, the list "a,b" and class TEven, which is
  // the line looked for at the end of the test.
  for (int i = 0; i < N; ++i)
    client.Send("svc", "Record " + std::to_string(i), i % 4, i % 5 ? LOG_FORMAT_NONE : LOG_FORMAT_TSTRINGS,
                i % 5 ? TBytes{} : TBytes{'a', ',', 'b'}, i % 2 ? "TOdd" : "TEven", {});
  std::vector<std::string> live;
  for (int i = 0; i < N; ++i) live.push_back(viewer.Line());
  ASSERT_FALSE(live.back().empty()) << "the viewer did not show every record";
  EXPECT_EQ(viewer.Wait(), 0);
  std::vector<std::string> errors = viewer.LinesToEnd(true, 2000);
  ASSERT_FALSE(errors.empty());
  // The summary is compared as the last error line, so other messages may come before it. It also
  // proves that all N records reached the store, without which the comparisons below would mean
  // little.
  EXPECT_EQ(errors.back(), "korvane-logview: " + std::to_string(N) + " records stored, 0 dropped, 0 failed");

  std::vector<nlohmann::json> shown;
  for (const auto& l : live) shown.push_back(nlohmann::json::parse(l));
  // The program name depends on the process running the test, so it is taken from a live line. One
  // client sent every record, hence filtering by this name must return them all.
  const std::string program = shown[0]["program"];
  using TShown = std::function<bool(const nlohmann::json&, size_t)>;
  struct TCase {
    std::vector<std::string> args;
    // The index is passed beside the parsed line for the --limit case, which picks by position:
    // with N = 40 and a limit of 3 it accepts 37, 38 and 39, the newest three, still printed
    // oldest first.
    TShown expected;  // which of the live lines the query gives back
  };
  // The cases mix upper and lower case and give a level by name or by number. "record 1" is a
  // substring search: it finds Record 1 and Record 10 to 19, eleven lines, which the prefix test
  // in the predicate reproduces.
  const TCase cases[] = {
      {{}, [](auto&, size_t) { return true; }},
      {{"--level", "Error"}, [](auto& j, size_t) { return j["level"] == "Error"; }},
      {{"--level", "warning", "--level", "1"}, [](auto& j, size_t) { return j["level"] == "Warning" || j["level"] == "FYI"; }},
      {{"--class", "TOdd"}, [](auto& j, size_t) { return j["class"] == "TOdd"; }},
      {{"--program", program}, [](auto&, size_t) { return true; }},
      {{"--program", "someone else"}, [](auto&, size_t) { return false; }},
      {{"--text", "RECORD 1"}, [](auto& j, size_t) { return j["text"].template get<std::string>().rfind("Record 1", 0) == 0; }},
      {{"--text", "record 1", "--level", "Info"},
       [](auto& j, size_t) { return j["level"] == "Info" && j["text"].template get<std::string>().rfind("Record 1", 0) == 0; }},
      {{"--limit", "3"}, [](auto&, size_t i) { return i >= N - 3; }},
      {{"--since-seconds", "3600"}, [](auto&, size_t) { return true; }},
      {{"--since", "2999-01-01"}, [](auto&, size_t) { return false; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    std::vector<std::string> expected;
    // The predicate reads the parsed JSON, but the raw line is what gets collected, so key order
    // and number formatting are compared too.
    for (size_t i = 0; i < live.size(); ++i)
      if (c.expected(shown[i], i)) expected.push_back(live[i]);
    TViewer query(JsonQuery(file, c.args));
    EXPECT_EQ(query.LinesToEnd(), expected);
    EXPECT_EQ(query.Wait(), 0);
  }

  // The line form, as the viewer prints it without --json.
  TViewer lines({"--query", "--store", file, "--class", "TEven", "--text", "record 10"});
  std::vector<std::string> got = lines.LinesToEnd();
  // One line is expected because the numbers stop at 39: "record 10" would also match Record 100
  // if N were raised above 100.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(" Warning svc TEven: Record 10 [a | b]"), std::string::npos) << got[0];
  EXPECT_EQ(lines.Wait(), 0);
}

TEST_F(LogViewStore, QueryOfAMissingStoreFailsWithoutMakingIt) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string file = Path("missing.db");
  TViewer query({"--query", "--store", file});
  EXPECT_TRUE(query.LinesToEnd().empty());
  // Exit code 1 stands for a store that could not be read, while 2 below stands for options that
  // were refused.
  EXPECT_EQ(query.Wait(), 1);
  std::vector<std::string> errors = query.LinesToEnd(true, 2000);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(file), std::string::npos) << errors[0];
  // Opening a database file for writing commonly creates it, so a mistyped path would leave an
  // empty store behind and look like a query with no matches.
  EXPECT_FALSE(std::filesystem::exists(file));

  TViewer noStore({"--query", "--level", "Error"});
  EXPECT_EQ(noStore.Wait(), 2);
  // The file named here does not exist either, yet the code expected is 2 and not 1: the level is
  // checked before the store is opened.
  TViewer badLevel({"--query", "--level", "Loud", "--store", file});
  EXPECT_EQ(badLevel.Wait(), 2);
}

// The search options on a store file written with known record times: a regular
// expression, the decoded data and class, the class in any case, and the record's own time.
TEST_F(LogViewStore, QueriesSearchByRegexDataClassAndRecordTime) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string file = Path("search.db");
  {
    // The inner block ends the store's life before any viewer process opens the same file.
    logstore::TRecordStore store(file);
    ASSERT_TRUE(store.Open());
    auto add = [&](std::string text, std::string cls, int hour, int32_t format, TBytes data) {
      logstore::TReceivedRecord r = logstore::testing::Record(0, "plant", std::move(cls), std::move(text));
      // The hours 8, 10, 14 and 16 are what the --from and --until cases cut between, so they must
      // be encoded in the same local time the options are read in.
      r.Record.TimeStamp = rtl::EncodeDateTime(2025, 12, 9, hour, 0, 0).value;  // local wall time
      r.Record.DataFormat = format;
      r.Record.Data = std::move(data);
      // A failed ASSERT returns from the lambda and not from the test, so later records would
      // still be added; the test is reported as failed all the same.
      ASSERT_TRUE(store.Add(std::move(r)));
    };
    const std::string list = "rpm=1200,temp=80";
    add("pump start", "TPump", 8, LOG_FORMAT_NONE, {});
    add("reading", "TSensor", 10, LOG_FORMAT_TSTRINGS, TBytes(list.begin(), list.end()));
    add("pump stop", "TPump", 14, LOG_FORMAT_NONE, {});
    add("state", "TValve", 16, LOG_FORMAT_OBJECT, ZCompress(R"({"@Class":"TValve","Name":"feed pump"})"));
    ASSERT_TRUE(store.Flush(std::chrono::seconds(10)));
  }
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Texts;  // the texts printed, in order
  };
  // --until is exclusive: the 16:00 record "state" passes --from 12:00 but drops out once --until
  // is 16:00. In the last case all four texts match, and the limit keeps the newest two, printed
  // oldest first.
  const TCase cases[] = {
      {{"--regex", "--text", "^PUMP (start|stop)$"}, {"pump start", "pump stop"}},
      {{"--regex", "--text", "rpm=1[0-9]{3}"}, {}},
      {{"--regex", "--text", "rpm=1[0-9]{3}", "--in-data"}, {"reading"}},
      {{"--text", "feed", "--in-data"}, {"state"}},
      {{"--text", "TVALVE", "--in-data"}, {"state"}},
      {{"--regex", "--text", "pump", "--from", "2025-12-09T12:00"}, {"pump stop"}},
      {{"--regex", "--text", "pump", "--in-data", "--from", "2025-12-09T12:00"}, {"pump stop", "state"}},
      {{"--regex", "--text", "pump", "--in-data", "--from", "2025-12-09T12:00", "--until", "2025-12-09T16:00"},
       {"pump stop"}},
      {{"--class", "tpump"}, {}},
      {{"--class", "tpump", "--class-ignore-case"}, {"pump start", "pump stop"}},
      {{"--regex", "--text", "^[a-z]+ ?", "--limit", "2"}, {"pump stop", "state"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Joined(c.Args));
    TViewer query(JsonQuery(file, c.Args));
    std::vector<std::string> texts;
    for (const std::string& line : query.LinesToEnd()) texts.push_back(nlohmann::json::parse(line)["text"]);
    EXPECT_EQ(texts, c.Texts);
    EXPECT_EQ(query.Wait(), 0);
  }
  struct TRefused {
    std::vector<std::string> Args;
    std::string Error;  // the start of the reason printed
  };
  // The offset counts characters of the pattern: "pump(" has five, and the missing parenthesis is
  // noticed at its end, offset 5.
  const TRefused refused[] = {
      {{"--regex", "--text", "pump("}, "--text: regular expression: missing closing parenthesis at offset 5"},
      {{"--regex"}, "--regex needs a --text"},
      {{"--from", "yesterday"}, "--from needs a time as YYYY-MM-DD"},
      {{"--from", "2025-12-09T12:00", "--until", "2025-12-09T11:00"}, "--until needs a time after --from"},
      {{"--class-ignore-case"}, "--class-ignore-case needs --class"},
  };
  for (const TRefused& c : refused) {
    // The store is the valid one filled above, so exit code 2 can come from the options alone.
    std::vector<std::string> args = {"--query", "--store", file};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    SCOPED_TRACE(c.Error);
    TViewer query(args);
    EXPECT_TRUE(query.LinesToEnd().empty());
    EXPECT_EQ(query.Wait(), 2);
    const std::vector<std::string> errors = query.LinesToEnd(true, 2000);
    ASSERT_FALSE(errors.empty());
    // rfind with position 0 is a prefix test, which leaves the rest of the message free to change.
    EXPECT_EQ(errors[0].rfind("korvane-logview: " + c.Error, 0), 0u) << errors[0];
  }
}
