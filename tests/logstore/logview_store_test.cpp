// The built viewer keeps what a real sender sends in a store file, and answers queries on
// that file with the very lines it showed live.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "cloudlog/viewer_process.h"
#include "korvane/cloudlog/cloud_logger.h"
#include "store_test_support.h"

using namespace cloudlog;
using cloudlog::testing::Endpoint;
using cloudlog::testing::TViewer;
using cloudlog::testing::ViewerPath;

namespace {

using LogViewStore = logstore::testing::TStoreTest;

}  // namespace

TEST_F(LogViewStore, StoresWhatItShowsAndQueriesIt) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string file = Path("viewer.db");
  constexpr int N = 40;
  TViewer viewer({"--bind", "tcp://127.0.0.1:*", "--json", "--count", std::to_string(N), "--store", file});
  std::string endpoint = Endpoint(viewer);
  ASSERT_FALSE(endpoint.empty());

  TCloudLogger client;
  client.SetBroker(endpoint);
  for (int i = 0; i < N; ++i)
    client.Send("svc", "Record " + std::to_string(i), i % 4, i % 5 ? LOG_FORMAT_NONE : LOG_FORMAT_TSTRINGS,
                i % 5 ? TBytes{} : TBytes{'a', ',', 'b'}, i % 2 ? "TOdd" : "TEven", {});
  std::vector<std::string> live;
  for (int i = 0; i < N; ++i) live.push_back(viewer.Line());
  ASSERT_FALSE(live.back().empty()) << "the viewer did not show every record";
  EXPECT_EQ(viewer.Wait(), 0);
  std::vector<std::string> errors = viewer.LinesToEnd(true, 2000);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "korvane-logview: " + std::to_string(N) + " records stored, 0 dropped, 0 failed");

  std::vector<nlohmann::json> shown;
  for (const auto& l : live) shown.push_back(nlohmann::json::parse(l));
  const std::string program = shown[0]["program"];
  using TShown = std::function<bool(const nlohmann::json&, size_t)>;
  struct TCase {
    std::vector<std::string> args;
    TShown expected;  // which of the live lines the query gives back
  };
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
    std::vector<std::string> args = {"--query", "--json", "--store", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> expected;
    for (size_t i = 0; i < live.size(); ++i)
      if (c.expected(shown[i], i)) expected.push_back(live[i]);
    TViewer query(args);
    EXPECT_EQ(query.LinesToEnd(), expected);
    EXPECT_EQ(query.Wait(), 0);
  }

  // The line form, as the viewer prints it without --json.
  TViewer lines({"--query", "--store", file, "--class", "TEven", "--text", "record 10"});
  std::vector<std::string> got = lines.LinesToEnd();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(" Warning svc TEven: Record 10 [a | b]"), std::string::npos) << got[0];
  EXPECT_EQ(lines.Wait(), 0);
}

TEST_F(LogViewStore, QueryOfAMissingStoreFailsWithoutMakingIt) {
  if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
  const std::string file = Path("missing.db");
  TViewer query({"--query", "--store", file});
  EXPECT_TRUE(query.LinesToEnd().empty());
  EXPECT_EQ(query.Wait(), 1);
  std::vector<std::string> errors = query.LinesToEnd(true, 2000);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(file), std::string::npos) << errors[0];
  EXPECT_FALSE(std::filesystem::exists(file));

  TViewer noStore({"--query", "--level", "Error"});
  EXPECT_EQ(noStore.Wait(), 2);
  TViewer badLevel({"--query", "--level", "Loud", "--store", file});
  EXPECT_EQ(badLevel.Wait(), 2);
}
