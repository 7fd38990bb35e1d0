// The store's search, one table of queries over both engines: a store file, and a
// PostgreSQL database on the test program's own server when one can run here. Both must
// give the same rows for the same query.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "korvane/cloudlog/zlib_codec.h"
#include "logstore/record_reader.h"
#include "logstore/record_store.h"
#include "pg_test_server.h"
#include "store_test_support.h"
#include "vrid/record_search.h"

namespace logstore::testing {
namespace {

using namespace std::chrono_literals;

// Takes the record by value and returns it, so it can be wrapped around WithData and Record in one
// expression.
TReceivedRecord At(TReceivedRecord r, double timeStamp) {
  r.Record.TimeStamp = timeStamp;
  return r;
}

TReceivedRecord WithData(TReceivedRecord r, int32_t format, cloudlog::TBytes data) {
  r.Record.DataFormat = format;
  r.Record.Data = std::move(data);
  return r;
}

cloudlog::TBytes Bytes(const std::string& s) { return cloudlog::TBytes(s.begin(), s.end()); }

// Oldest first; each shown in the results by its first 12 bytes of text.
std::vector<TReceivedRecord> SearchedRecords() {
  // The times rise in steps of 0.25, which a double holds exactly, so the cases that use a
  // record's own time as a bound test the bound itself and not rounding. Adding a row here can
  // change the expected rows of many cases, those with a limit or offset above all.
  return {
      At(Record(0, "plant", "TPump", "valve open"), 46000.25),
      At(Record(1, "plant", "Main", "tick 42"), 46000.5),
      At(WithData(Record(0, "plant", "Main", "list"), cloudlog::LOG_FORMAT_TSTRINGS, Bytes("alpha,beta")), 46000.75),
      At(WithData(Record(2, "plant", "TValve", "state"), cloudlog::LOG_FORMAT_OBJECT,
                  cloudlog::ZCompress(R"({"@Class":"TPump","Name":"feed pump","Rpm":"1200"})")),
         46001.0),
      At(WithData(Record(0, "plant", "Main", "raw"), cloudlog::LOG_FORMAT_MEMORY, Bytes("AAAA")), 46001.25),
      // Backtracks without end under (a+)+$.
      At(Record(0, "plant", "Main", std::string(40, 'a') + "!"), 46001.5),
      // The word lies past the bytes a regular expression looks at.
      At(Record(0, "plant", "Main", std::string(vrid::TRecordSearch::MaxSubjectBytes + 100, 'x') + " needle"),
         46001.75),
  };
}

struct TCase {
  const char* Name;
  // Changes a default query, so a case states just what differs; without NewestFirst = false the
  // rows come newest first.
  std::function<void(TRecordQuery&)> Set;
  std::string Rows;   // the texts' starts, in the query's order
  // Left empty, the query must succeed. When set, the query must report this text and give no
  // rows.
  std::string Error = {};  // a part of the error the query reports instead
};

const std::vector<TCase>& Cases() {
  // Limit and offset must apply after the regular expression. The matches of "^(tick|list|state)"
  // are, newest first, state, list and tick 42, so offset 1 with limit 2 gives "list | tick 42".
  // Cutting first would take the two newest rows, the long "a" and "x" texts, and find nothing.
  static const std::vector<TCase> cases = {
      {"plain text, text only, any case", [](TRecordQuery& q) { q.Text = "VALVE"; }, "valve open"},
      {"plain text in the class too", [](TRecordQuery& q) { q.Text = "tvalve", q.TextInClassToo = true; }, "state"},
      {"plain text in a string list", [](TRecordQuery& q) { q.Text = "beta", q.TextInDataToo = true; }, "list"},
      {"plain text in an object dump", [](TRecordQuery& q) { q.Text = "feed pump", q.TextInDataToo = true; }, "state"},
      {"hex dumps are not searched", [](TRecordQuery& q) { q.Text = "41", q.TextInDataToo = true; }, ""},
      {"regex in the text", [](TRecordQuery& q) { q.Text = "^tick [0-9]+$", q.TextRegex = true; }, "tick 42"},
      {"regex ignores case", [](TRecordQuery& q) { q.Text = "V.LVE", q.TextRegex = true; }, "valve open"},
      {"regex not in the data unless asked",
       [](TRecordQuery& q) { q.Text = "rpm.*1[0-9]{3}", q.TextRegex = true; }, ""},
      {"regex in an object dump",
       [](TRecordQuery& q) { q.Text = "rpm.*1[0-9]{3}", q.TextRegex = q.TextInDataToo = true; }, "state"},
      {"regex in a string list",
       [](TRecordQuery& q) { q.Text = "al.ha", q.TextRegex = q.TextInDataToo = true; }, "list"},
      {"an invalid regex is the query's error", [](TRecordQuery& q) { q.Text = "ab(", q.TextRegex = true; }, "",
       "missing closing parenthesis at offset 3"},
      {"a regex past the length bound is refused",
       [](TRecordQuery& q) { q.Text = std::string(vrid::TRecordSearch::MaxPatternChars + 1, 'a'), q.TextRegex = true; },
       "", "longer than 256 characters"},
      {"a backtracking pattern ends and fails only its own row",
       [](TRecordQuery& q) { q.Text = "(a+)+$|tick", q.TextRegex = true; }, "tick 42"},
      {"regex sees the first 64 KiB of a text", [](TRecordQuery& q) { q.Text = "needle", q.TextRegex = true; }, ""},
      {"plain text sees all of it", [](TRecordQuery& q) { q.Text = "needle"; }, "xxxxxxxxxxxx"},
      {"class exactly", [](TRecordQuery& q) { q.LogClass = "tpump"; }, ""},
      {"class ignoring case", [](TRecordQuery& q) { q.LogClass = "tpump", q.ClassIgnoreCase = true; }, "valve open"},
      {"record time [from, until)",
       [](TRecordQuery& q) { q.RecordFrom = 46000.5, q.RecordUntil = 46001.0, q.NewestFirst = false; },
       "tick 42 | list"},
      {"limit counted after the regex",
       [](TRecordQuery& q) { q.Text = "^(tick|list|state)", q.TextRegex = true, q.Limit = 2; }, "state | list"},
      {"offset counted after the regex",
       [](TRecordQuery& q) { q.Text = "^(tick|list|state)", q.TextRegex = true, q.Limit = 2, q.Offset = 1; },
       "list | tick 42"},
      {"limit and offset on SQL alone", [](TRecordQuery& q) { q.Levels = {0}, q.Limit = 2, q.Offset = 1; },
       "aaaaaaaaaaaa | raw"},
      {"regex with every other filter",
       [](TRecordQuery& q) {
         // Each filter has a row to remove: "valve open" falls to the excluded class, "tick 42" to
         // its level, "raw" to the pattern, and the row at 46001.5 to the exclusive upper bound.
         // "list" has no "e" in its text and stays through "beta" in its data.
         q.Text = "e", q.TextRegex = q.TextInDataToo = true, q.Levels = {0, 2}, q.ExcludedClasses = {"TPump"};
         q.RecordUntil = 46001.5;
       },
       "state | list"},
  };
  return cases;
}

// Twelve bytes show the short texts whole and cut the two long ones to "aaaaaaaaaaaa" and
// "xxxxxxxxxxxx", the form the expected rows use.
std::string Start(const TStoredRecord& r) { return r.Record.MessageText.substr(0, 12); }

class TStoreSearchTest : public TStoreTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    TStoreTest::SetUp();
    // The parameter is a const char*, so it is turned into a string to compare the characters and
    // not the pointers.
    if (std::string(GetParam()) == "file") {
      Store = Path("search.db");
      return;
    }
    TPgTestServer* server = ProgramServer();
    // The pointer is null while the shared environment holds no server. A skip in SetUp also keeps
    // the test body from running, so Store is not used while empty.
    if (!server || !server->Ready())
      GTEST_SKIP() << "PostgreSQL 15 cannot run here: " << (server ? server->Error() : "no server");
    // A database of its own keeps rows of other tests out of the results; an empty name means it
    // could not be created.
    const std::string database = server->CreateDatabase();
    ASSERT_FALSE(database.empty()) << server->Error();
    Store = server->Uri(database);
  }

  // A file path or a PostgreSQL URI; OpenRecordStore gets nothing else to choose the engine by.
  std::string Store;
};

// Runs once per engine against the same table of expected rows, so a difference between the
// engines shows as a failure of one instance, with the case's name in the message.
TEST_P(TStoreSearchTest, EveryCaseGivesTheSameRowsOnEveryEngine) {
  std::unique_ptr<IRecordStore> store = OpenRecordStore(Store);
  ASSERT_TRUE(store->Open());
  store->SetBroker("broker-host", "tcp://*:5555");
  for (TReceivedRecord& r : SearchedRecords()) ASSERT_TRUE(store->Add(std::move(r)));
  // The rows must be in the store before the reader looks for them, so the test waits for the
  // flush, up to ten seconds.
  ASSERT_TRUE(store->Flush(10s));
  const TRecordReader& reader = store->Reader();
  for (const TCase& c : Cases()) {
    // A fresh query for each case keeps one case's filters from leaking into the next.
    TRecordQuery q;
    c.Set(q);
    std::string rows;
    const TQueryStatus status = reader.Query(q, [&](const TStoredRecord& r) {
      rows += (rows.empty() ? "" : " | ") + Start(r);
      return true;
    });
    if (c.Error.empty()) {
      // The backtracking case passes through here as well: a row on which the expression gives up
      // counts as no match and must not turn into an error of the whole query.
      EXPECT_TRUE(status.Ok()) << c.Name << ": " << status.Error;
      EXPECT_EQ(rows, c.Rows) << c.Name;
    } else {
      EXPECT_NE(status.Error.find(c.Error), std::string::npos) << c.Name << ": " << status.Error;
      EXPECT_EQ(rows, "") << c.Name;
    }
  }
  // The newest matches, oldest first, as korvane-logview --query --limit prints them.
  TRecordQuery newest;
  // The same pattern and limit gave "state | list" through Query above. StreamQuery picks the same
  // two newest matches but hands them over oldest first, hence "list | state".
  newest.Text = "^(tick|list|state)";
  newest.TextRegex = true;
  newest.Limit = 2;
  std::string rows;
  EXPECT_TRUE(StreamQuery(reader, newest, [&](const TStoredRecord& r) {
                rows += (rows.empty() ? "" : " | ") + Start(r);
                return true;
              }).Ok());
  EXPECT_EQ(rows, "list | state");
}

// The parameter doubles as the suffix of the test's name, where GoogleTest accepts letters, digits
// and underscores, so a new engine's value must keep to those.
INSTANTIATE_TEST_SUITE_P(Engines, TStoreSearchTest, ::testing::Values("file", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace logstore::testing
