// The records pane driven like a user would: the real QTableView offscreen, its buttons,
// search box and lists; the store side against a real store file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "logstore/record_store.h"
#include "vrid/record_files.h"
#include "vrid/record_json_lines.h"
#include "vrid/records_pane.h"
#include "vrid_test_support.h"

namespace {

using vrid::testing::MakeRecord;
using vrid::testing::WaitFor;

using logstore::TReceivedRecord;
using vrid::TRecordsPane;

// The number in the text starts at `from`, so a test can post in several steps and still tell the
// records apart. Levels cycle through 0 to 3.
void Post(vrid::TRecordFeed& feed, int n, int from = 0) {
  for (int i = from; i < from + n; ++i) feed.Post(MakeRecord("record " + std::to_string(i), i % 4));
}

struct ShownPane {
  // Declared before the pane, which is built on it, so the feed is constructed first and destroyed
  // last.
  vrid::TRecordFeed Feed;
  TRecordsPane Pane;
  explicit ShownPane(const logstore::TRecordReader* store = nullptr) : Pane(Feed, store) {
    // A fixed size keeps the table far too low for 500 rows, so the scroll bar has a range to test
    // with.
    Pane.resize(900, 400);
    Pane.show();
  }
};

TEST(RecordsPane, FollowsTheNewestUntilScrolledUpThenCountsNewRecords) {
  ShownPane p;
  QScrollBar* bar = p.Pane.Table()->verticalScrollBar();
  Post(p.Feed, 500);
  // The pane fetches from the feed on its own, so the test waits for the rows to arrive and does
  // not count on them right after posting.
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 500; }));
  EXPECT_TRUE(p.Pane.Following());
  // Without a range, value and maximum would both be 0 and the next check would pass without any
  // following.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  // Moving the bar away from its end is what stops the following. There is no separate switch to
  // set.
  bar->setValue(0);
  EXPECT_FALSE(p.Pane.Following());
  Post(p.Feed, 7, 500);
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 507; }));
  EXPECT_EQ(bar->value(), 0) << "the view stays where the user left it";
  EXPECT_EQ(p.Pane.ShownNewSinceScroll(), 7u);
  QAbstractButton* jump = p.Pane.NewRecordsButton();
  EXPECT_TRUE(jump->isVisible());
  EXPECT_EQ(jump->text(), "7 new records");

  // The click does three things that must go together: scrolls to the end, resets the count and
  // turns following on again.
  jump->click();
  EXPECT_TRUE(p.Pane.Following());
  EXPECT_EQ(p.Pane.ShownNewSinceScroll(), 0u);
  EXPECT_FALSE(jump->isVisible());
  EXPECT_EQ(bar->value(), bar->maximum());
  Post(p.Feed, 20, 507);
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 527; }));
  EXPECT_EQ(bar->value(), bar->maximum()) << "following again";
}

TEST(RecordsPane, LevelButtonsSearchBoxAndListsFilterTheTable) {
  ShownPane p;
  // Each level gets 10 of the 40 records, each class 20 by odd and even, and each program 20 by
  // first and second half. The sizes checked below follow from this.
  for (int i = 0; i < 40; ++i)
    p.Feed.Post(MakeRecord(i % 5 == 0 ? "Disk FULL" : "fine", i % 4, i % 2 ? "Db" : "Ui", i < 20 ? "one" : "two"));
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Model().Size() == 40; }));
  p.Pane.RefreshCounts();
  EXPECT_EQ(p.Pane.LevelButton(3)->text(), "Error 10");

  auto allShown = [&](auto pred) {
    // A row of the filtered view is first mapped to its row in the model. An empty view passes
    // this check, so each use is paired with a check of the size.
    for (size_t row = 0; row < p.Pane.Filtered().Size(); ++row)
      if (!pred(p.Pane.Model().Record(p.Pane.Filtered().SourceRow(row)).Record)) return false;
    return true;
  };
  p.Pane.LevelButton(3)->click();  // hides errors
  ASSERT_TRUE(WaitFor([&] { return !p.Pane.Filtered().Refiltering(); }));
  EXPECT_EQ(p.Pane.Filtered().Size(), 30u);
  EXPECT_TRUE(allShown([](const cloudlog::TLogMessageProtocol& m) { return m.Level != 3; }));

  p.Pane.SearchBox()->setText("disk");  // applied after a pause
  // Waiting for the rescan alone is not enough: during the pause after typing none is running yet,
  // and the old filter would still be in force.
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Filter().Text == "disk" && !p.Pane.Filtered().Refiltering(); }));
  EXPECT_TRUE(allShown([](const cloudlog::TLogMessageProtocol& m) { return m.MessageText == "Disk FULL"; }));
  EXPECT_EQ(p.Pane.Filtered().Size(), 6u);  // i = 0,5,10,...,35 without the errors (15, 35)

  p.Pane.SearchBox()->clear();
  QListWidget* classes = p.Pane.ClassList();
  ASSERT_EQ(classes->count(), 2);
  // Confirms which class item 0 is, because the next line unticks it by position.
  EXPECT_EQ(classes->item(0)->text(), "Ui (20)");
  classes->item(0)->setCheckState(Qt::Unchecked);
  // Clearing the box is also applied after the pause, so the wait covers both the empty text and
  // the end of the rescan.
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Filter().Text.empty() && !p.Pane.Filtered().Refiltering(); }));
  EXPECT_TRUE(allShown([](const cloudlog::TLogMessageProtocol& m) { return m.LogClass == "Db"; }));
  // Of the 20 odd numbers, ten are level 3 (3, 7, ... 39), and the error button is still off, so
  // 1, 5, ... 37 remain.
  EXPECT_EQ(p.Pane.Filtered().Size(), 10u);  // odd i, not level 3

  QListWidget* programs = p.Pane.ProgramList();
  ASSERT_EQ(programs->count(), 2);
  programs->item(1)->setCheckState(Qt::Unchecked);
  // Unlike the wait for the search box, this one does not look at the filter, so it relies on
  // unticking having started the rescan before it returned.
  ASSERT_TRUE(WaitFor([&] { return !p.Pane.Filtered().Refiltering(); }));
  EXPECT_TRUE(allShown([](const cloudlog::TLogMessageProtocol& m) { return m.LogClass == "Db" && m.AppName == "one"; }));
  // Of 1, 5, ... 37 only 1, 5, 9, 13 and 17 lie in the first half, which came from "one".
  EXPECT_EQ(p.Pane.Filtered().Size(), 5u);
}

TEST(RecordsPane, SelectionHandsOverTheWholeRecord) {
  ShownPane p;
  TReceivedRecord r = MakeRecord("with data", 2);
  r.Record.Data = {1, 2, 3};
  p.Feed.Post(std::move(r));
  Post(p.Feed, 3, 1);
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 4; }));
  std::vector<std::string> seen;
  // The callback gets a null pointer when the selection is cleared. It copies what it needs during
  // the call and keeps no pointer.
  p.Pane.SetOnSelected([&](const TReceivedRecord* selected) {
    seen.push_back(selected ? selected->Record.MessageText + "/" + std::to_string(selected->Record.Data.size()) : "none");
  });
  p.Pane.Table()->selectRow(0);
  p.Pane.Table()->selectRow(2);
  p.Pane.Table()->selectionModel()->clear();
  // The number after the slash is the data size: 3 shows that the binary data comes along with the
  // selection, not just what the cells display.
  EXPECT_EQ(seen, (std::vector<std::string>{"with data/3", "record 2/0", "none"}));
}

struct StoreFixture : ::testing::Test {
  // Each test gets its own fixture object and so its own directory, which is deleted with its
  // contents when the fixture goes.
  QTemporaryDir Dir;
  std::string Path() const { return Dir.filePath("records.db").toStdString(); }
  // Writes `n` records (every third an error mentioning a disk) and waits until written.
  void Fill(logstore::TRecordStore& store, int n) {
    for (int i = 0; i < n; ++i)
      store.Add(MakeRecord(i % 3 == 0 ? "disk error " + std::to_string(i) : "ok " + std::to_string(i),
                           i % 3 == 0 ? 3 : 0, i % 2 ? "Db" : "Ui"));
    // Records are written in the background, so a search straight after Add could miss some. Flush
    // is what makes the exact counts in the tests hold.
    ASSERT_TRUE(store.Flush(std::chrono::seconds(20)));
  }
};

TEST_F(StoreFixture, SearchShowsTheStoresMatchesInPlaceOfTheLiveRowsUntilBack) {
  logstore::TRecordStore store(Path());
  Fill(store, 300);
  // The pane keeps using the reader, which belongs to the store. The store is declared first and
  // so outlives the pane.
  ShownPane p(&store.Reader());
  Post(p.Feed, 5);
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 5; }));

  p.Pane.SearchBox()->setText("DISK");
  // Switches level 0 off, the level of the "ok" records. The search takes its levels from the same
  // buttons as the live table.
  p.Pane.LevelButton(0)->click();
  int done = 0;
  bool ok = false;
  QObject::connect(&p.Pane, &TRecordsPane::StoreSearchDone, [&](bool result) {
    ++done;
    ok = result;
  });
  // Called without waiting for the typing pause, so the search must use the text as it stands in
  // the box. The result comes later, through the signal.
  p.Pane.SearchStore();
  ASSERT_TRUE(WaitFor([&] { return done == 1; }));
  ASSERT_TRUE(ok) << p.Pane.StatusText().toStdString();
  EXPECT_TRUE(p.Pane.ShowingStore());
  EXPECT_EQ(p.Pane.Table()->model()->rowCount(), 100);
  EXPECT_EQ(p.Pane.StoreResults().Record(0).Record.MessageText, "disk error 0") << "oldest first, like the live rows";
  // Multiples of 3 below 300 run from 0 to 297, which makes 100 matches.
  EXPECT_EQ(p.Pane.StoreResults().Record(99).Record.MessageText, "disk error 297");

  p.Pane.BackToLive();
  EXPECT_FALSE(p.Pane.ShowingStore());
  // The table gets the same filtered model back that it had before, not a copy.
  EXPECT_EQ(p.Pane.Table()->model(), &p.Pane.Filtered());
}

TEST_F(StoreFixture, ExportWritesTheFiltersRecordsAsJsonLines) {
  logstore::TRecordStore store(Path());
  Fill(store, 90);
  ShownPane p(&store.Reader());
  p.Pane.SearchBox()->setText("error");
  int done = 0;
  bool ok = false;
  QObject::connect(&p.Pane, &TRecordsPane::ExportDone, [&](bool result) {
    ++done;
    ok = result;
  });
  const std::string out = Dir.filePath("out.jsonl").toStdString();
  // Nothing was posted to the feed, so whatever ends up in the file came from the store.
  p.Pane.ExportToFile(out);
  ASSERT_TRUE(WaitFor([&] { return done == 1; }));
  ASSERT_TRUE(ok) << p.Pane.StatusText().toStdString();
  std::ifstream in(out);
  std::string line;
  // Each line must be a complete JSON object by itself, as parse throws on anything else and the
  // test would fail.
  std::vector<std::string> texts;
  while (std::getline(in, line)) texts.push_back(nlohmann::json::parse(line).at("text").get<std::string>());
  // Every third of the 90 records is an error, from 0 to 87.
  ASSERT_EQ(texts.size(), 30u);
  EXPECT_EQ(texts.front(), "disk error 0");
  EXPECT_EQ(texts.back(), "disk error 87");

  // A file that cannot be written is reported in the pane.
  p.Pane.ExportToFile(Dir.filePath("no/such/dir/out.jsonl").toStdString());
  ASSERT_TRUE(WaitFor([&] { return done == 2; }));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(p.Pane.StatusText().startsWith("Export failed")) << p.Pane.StatusText().toStdString();
}

// The store answers the whole filter: a regular expression, the decoded data and the
// histogram's range on the records' own times; a bad pattern is the search's error. A
// second search while the store's rows are shown replaces them.
TEST_F(StoreFixture, SearchHandsTheRegexDataAndTimeRangeToTheStore) {
  logstore::TRecordStore store(Path());
  for (int i = 0; i < 10; ++i) {
    TReceivedRecord r = MakeRecord("disk error " + std::to_string(i), 3, "Db");
    // Eighths are exact in binary, so the times equal the range bounds below without rounding: i =
    // 2 gives 46000.25 and i = 6 gives 46000.75.
    r.Record.TimeStamp = 46000.0 + i / 8.0;
    if (i == 9) {
      // Takes "error" out of the text, so this record can be found only through its decoded data.
      r.Record.MessageText = "checked";
      r.Record.DataFormat = cloudlog::LOG_FORMAT_TSTRINGS;
      const std::string list = R"(first,"error 6")";  // comma text: the quotes keep the space
      r.Record.Data.assign(list.begin(), list.end());
    }
    store.Add(std::move(r));
  }
  ASSERT_TRUE(store.Flush(std::chrono::seconds(20)));
  ShownPane p(&store.Reader());
  int done = 0;
  bool ok = false;
  QObject::connect(&p.Pane, &TRecordsPane::StoreSearchDone, [&](bool result) {
    ++done;
    ok = result;
  });
  p.Pane.RegexBox()->setChecked(true);
  p.Pane.SearchBox()->setText("ERROR [3-6]$");
  // The start is included and the end is not: record 6 sits exactly on 46000.75 and stays out,
  // although the pattern matches it.
  p.Pane.SetTimeRange({46000.25, 46000.75});  // records 2 to 5
  p.Pane.SearchStore();
  ASSERT_TRUE(WaitFor([&] { return done == 1; }));
  ASSERT_TRUE(ok) << p.Pane.StatusText().toStdString();
  std::vector<std::string> texts;
  for (size_t i = 0; i < p.Pane.StoreResults().Size(); ++i)
    texts.push_back(p.Pane.StoreResults().Record(i).Record.MessageText);
  // The pattern allows 3 to 6 and the range 2 to 5, so only 3 to 5 meet both. The pattern is in
  // capitals, so case is ignored here too.
  EXPECT_EQ(texts, (std::vector<std::string>{"disk error 3", "disk error 4", "disk error 5"}));

  p.Pane.SetTimeRange({});
  p.Pane.SearchBox()->setText("error 6");  // in text, and in the last record's string list
  p.Pane.SearchStore();
  ASSERT_TRUE(WaitFor([&] { return done == 2; }));
  EXPECT_EQ(p.Pane.StoreResults().Size(), 2u);

  // An unclosed group is not a valid pattern. The search must still report back through the
  // signal, or a caller would wait forever.
  p.Pane.SearchBox()->setText("error (");
  p.Pane.SearchStore();
  ASSERT_TRUE(WaitFor([&] { return done == 3; }));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(p.Pane.StatusText().startsWith("Store search failed: regular expression"))
      << p.Pane.StatusText().toStdString();
}

// A store file and its JSON-lines export, opened under one filter, give the same records:
// the store answers the filter in its query, the file's records are checked as read.
TEST_F(StoreFixture, AStoreAndItsExportOpenedUnderAFilterGiveTheSameRecords) {
  logstore::TRecordStore store(Path());
  Fill(store, 60);
  const std::string exported = Dir.filePath("all.jsonl").toStdString();
  {
    logstore::TRecordQuery oldestFirst;
    // Written in the order ReadStoreFile returns its records, so the two lists can be compared
    // element by element.
    oldestFirst.NewestFirst = false;
    // The enclosing block closes the file and so flushes it before it is read back.
    std::ofstream out(exported);
    for (const auto& r : store.Reader().Fetch(oldestFirst)) out << vrid::RecordJsonLine(r) << '\n';
  }
  vrid::TRecordFilter filter;
  // Only multiples of 3 are disk errors, and ending in 0 or 5 leaves 0, 15, 30 and 45. Leaving out
  // "Db" then removes the odd ones, 15 and 45.
  filter.Text = "^disk error [0-9]*[05]$";
  filter.Regex = true;
  filter.ExcludedClasses = {"Db"};
  auto texts = [](const std::vector<TReceivedRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.Record.MessageText);
    return out;
  };
  std::string error;
  size_t skipped = 0;
  // The limit of 100 is above the 60 records held, so it cannot hide a difference between the two
  // readers.
  const auto fromStore = texts(vrid::ReadStoreFile(Path(), 100, error, filter));
  EXPECT_EQ(error, "");
  const auto fromFile = texts(vrid::ReadJsonLinesFile(exported, 100, skipped, error, filter));
  EXPECT_EQ(error, "");
  EXPECT_EQ(fromStore, (std::vector<std::string>{"disk error 0", "disk error 30"}));  // the even ones are "Ui"
  EXPECT_EQ(fromFile, fromStore);
  EXPECT_EQ(vrid::ReadStoreFile(Path(), 100, error).size(), 60u) << "no filter: every record";
}

TEST_F(StoreFixture, AStoreThatFailsIsShownNotThrown) {
  {
    std::ofstream junk(Path());
    junk << "not a record store";
  }
  // Opening the reader on a file that is no store does not fail here. The error first shows when
  // the pane runs a query.
  logstore::TRecordReader reader(Path());
  ShownPane p(&reader);
  int done = 0;
  // Starts as true so that the false checked below must have come from the signal.
  bool ok = true;
  QObject::connect(&p.Pane, &TRecordsPane::StoreSearchDone, [&](bool result) {
    ++done;
    ok = result;
  });
  p.Pane.SearchStore();
  ASSERT_TRUE(WaitFor([&] { return done == 1; }));
  EXPECT_FALSE(ok);
  // A failed search leaves the live rows in the table and does not switch to an empty result.
  EXPECT_FALSE(p.Pane.ShowingStore());
  EXPECT_TRUE(p.Pane.StatusText().startsWith("Store search failed")) << p.Pane.StatusText().toStdString();
  p.Pane.LoadHistory();
  // Loading must end on failure as well, otherwise the pane would stay in its loading state.
  // Nothing is added to the model.
  ASSERT_TRUE(WaitFor([&] { return !p.Pane.HistoryLoading(); }));
  EXPECT_EQ(p.Pane.Model().Size(), 0u);
}

TEST_F(StoreFixture, HistoryComesBeforeTheLiveRecords) {
  logstore::TRecordStore store(Path());
  Fill(store, 50);
  ShownPane p(&store.Reader());
  p.Pane.LoadHistory(40);
  // Posted right after the load was started, so these records may reach the feed before the
  // history is read, and must still be placed behind it. Numbers from 1000 on set them apart.
  Post(p.Feed, 3, 1000);
  // 40 from the store and 3 from the feed make 43. Both conditions are needed, since the end of
  // loading does not mean that the live rows are in.
  ASSERT_TRUE(WaitFor([&] { return !p.Pane.HistoryLoading() && p.Pane.Model().Size() == 43; }));
  // With 50 records stored, the newest 40 are 10 to 49. They fill rows 0 to 39 oldest first, and
  // the live records start at row 40.
  EXPECT_EQ(p.Pane.Model().Record(0).Record.MessageText, "ok 10") << "the newest 40 of the store";
  EXPECT_EQ(p.Pane.Model().Record(39).Record.MessageText, "ok 49");
  EXPECT_EQ(p.Pane.Model().Record(40).Record.MessageText, "record 1000");
}

}  // namespace
