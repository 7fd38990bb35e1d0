// What a reader does with the viewer all day: protocol traffic apart from errors, a search
// that looks into the data (as text or a regular expression), the time histogram and its
// range, following that stops for a selected row, marks, the layout kept between runs, and
// exports that other programs read.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cloudlog/fresh_port.h"
#include "korvane/cloudlog/zlib_codec.h"
#include "vrid/bookmarks.h"
#include "vrid/main_window.h"
#include "vrid/record_files.h"
#include "vrid/record_json_lines.h"
#include "vrid/records_pane.h"
#include "vrid/search_match.h"
#include "vrid/time_histogram.h"
#include "vrid/window_layout.h"
#include "vrid_test_support.h"

namespace {

using logstore::TReceivedRecord;
using vrid::testing::MakeRecord;
using vrid::testing::WaitFor;

// Works on a by-value copy and stores the bytes as they are, with no compression, so a caller can
// build several variants from one base record.
TReceivedRecord WithData(TReceivedRecord r, int32_t format, const std::string& data) {
  r.Record.DataFormat = format;
  r.Record.Data.assign(data.begin(), data.end());
  return r;
}

// An object dump travels compressed, so the JSON goes through ZCompress here. Code that searches
// or exports the record has to unpack it first, which is what the object cases below exercise.
TReceivedRecord WithObject(TReceivedRecord r, const std::string& json) {
  r.Record.DataFormat = cloudlog::LOG_FORMAT_OBJECT;
  r.Record.Data = cloudlog::ZCompress(json);
  return r;
}

// Time stamps count in days: the tests add seconds as n / 86400.0 and milliseconds as n /
// 86400000.
TReceivedRecord At(TReceivedRecord r, double timeStamp) {
  r.Record.TimeStamp = timeStamp;
  return r;
}

// Reads the rows in shown order: a position in the filtered view becomes a source row through
// SourceRow, and that row gives the text. Call it once refiltering has ended, otherwise the list
// may be half built.
std::vector<std::string> ShownTexts(vrid::TFilteredRecords& shown) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < shown.Size(); ++i) texts.emplace_back(shown.Source().Text(shown.Source().Row(shown.SourceRow(i))));
  return texts;
}

// Setting a filter only starts the work, so this waits until Refiltering() turns false and callers
// can read the result at once. It returns void because ASSERT_TRUE needs that.
void Filter(vrid::TFilteredRecords& shown, const vrid::TRecordFilter& f) {
  shown.SetFilter(f);
  ASSERT_TRUE(WaitFor([&] { return !shown.Refiltering(); }));
}

// ---- System records ----

TEST(SystemRecords, NegativeFormatsAreSystemNotErrorAndHaveTheirOwnButton) {
  // All four records carry level 3, so the data format alone decides the bucket: three negative
  // formats count as System and "disk full" is left as the one Error.
  vrid::TRecordModel model;
  model.Append(WithData(MakeRecord("connected", 3), cloudlog::LOG_FORMAT_CONNECTED, ""));
  model.Append(WithData(MakeRecord("", 3), cloudlog::LOG_FORMAT_REQINIT, "!n=BOX (me)\r\ncpu=x"));
  model.Append(WithData(MakeRecord("", 3), cloudlog::LOG_FORMAT_ALIVE, "AllGood"));
  model.Append(MakeRecord("disk full", 3));
  EXPECT_EQ(model.LevelCount(3), 1u);
  EXPECT_EQ(model.LevelCount(vrid::SystemBucket), 3u);
  EXPECT_EQ(model.data(model.index(0, vrid::TRecordModel::ColLevel)).toString(), "System");
  EXPECT_EQ(model.data(model.index(3, vrid::TRecordModel::ColLevel)).toString(), "Error");

  vrid::TFilteredRecords shown(model);
  vrid::TRecordFilter errorsOnly;
  // Levels is a bit mask with one bit per bucket. Bit 3 alone passes Error, and the three protocol
  // records stay out although their level is also 3, because the mask is tested against the
  // bucket.
  errorsOnly.Levels = 1u << 3;
  Filter(shown, errorsOnly);
  EXPECT_EQ(ShownTexts(shown), std::vector<std::string>{"disk full"});

  // Nothing is posted to this feed. The check looks at the start of the label only, so whatever
  // follows the name does not matter.
  vrid::TRecordFeed feed;
  vrid::TRecordsPane pane(feed, nullptr);
  pane.RefreshCounts();
  EXPECT_TRUE(pane.LevelButton(vrid::SystemBucket)->text().startsWith("System"));
}

// ---- search ----

TEST(Search, MatchesTextClassAndDecodedDataAsTextOrRegularExpression) {
  // Matches is the expected answer for both ways of filtering: the table's filter over a model,
  // and StoredRecordPasses on the bare record.
  struct TCase {
    const char* Name;
    std::string Pattern;
    bool Regex;
    TReceivedRecord Record;
    bool Matches;
  };
  // One character past the bound. Its case searches a record holding the very same text, so a
  // refusal can come only from the length and not from a failed match.
  const std::string longPattern(vrid::TSearchMatch::MaxPatternChars + 1, 'a');
  // The negative cases would match if the rule they test were dropped. 'A' is byte 0x41, so
  // searching a hex dump of "AAAA" would find "41"; and "(" taken as plain text would find the
  // record "(", so an invalid expression must not fall back to a text search.
  const TCase cases[] = {
      {"text, any case", "VALVE", false, MakeRecord("valve open"), true},
      {"class, any case", "tpump", false, MakeRecord("tick", 0, "TPump"), true},
      {"string list", "beta", false, WithData(MakeRecord("list"), cloudlog::LOG_FORMAT_TSTRINGS, "alpha,beta"), true},
      {"object dump", "feed pump", false, WithObject(MakeRecord("state"), R"({"@Class":"TPump","Name":"feed pump"})"), true},
      {"hex bytes are not searched", "41", false, WithData(MakeRecord("raw"), cloudlog::LOG_FORMAT_MEMORY, "AAAA"), false},
      {"regex in text", "^tick [0-9]+$", true, MakeRecord("tick 42"), true},
      {"regex ignores case", "V.LVE", true, MakeRecord("valve"), true},
      {"regex in data", "rpm.*1[0-9]{3}", true, WithObject(MakeRecord("s"), R"({"Rpm":"1200"})"), true},
      {"regex no match", "^tock", true, MakeRecord("tick"), false},
      {"invalid regex matches nothing", "(", true, MakeRecord("("), false},
      {"regex past the length bound", longPattern, true, MakeRecord(longPattern), false},
  };
  for (const TCase& c : cases) {
    vrid::TRecordModel model;
    // Appends a copy, since the case's own record is needed again for the StoredRecordPasses check
    // below.
    model.Append(TReceivedRecord(c.Record));
    // A second record that should never match: a filter that passes everything then shows 2 rows
    // instead of 1.
    model.Append(MakeRecord("unrelated", 0, "Other"));
    vrid::TFilteredRecords shown(model);
    vrid::TRecordFilter f;
    f.Text = c.Pattern;
    f.Regex = c.Regex;
    Filter(shown, f);
    EXPECT_EQ(shown.Size(), c.Matches ? 1u : 0u) << c.Name;
    // The same pattern is tried without a model, so the live table and the stored records cannot
    // drift apart in what they find.
    const vrid::TSearchMatch search(c.Pattern, c.Regex);
    EXPECT_EQ(vrid::StoredRecordPasses(f, search, c.Record), c.Matches) << c.Name << " (store records)";
  }
  EXPECT_FALSE(vrid::TSearchMatch("(", true).Valid());
  EXPECT_FALSE(vrid::TSearchMatch(longPattern, true).Valid());
}

TEST(Search, HighlightsEveryMatchInAShownText) {
  // Each span is a start and a length. In "xABab" the matches sit at 1 and 3, both 2 long; in "t
  // 12 and 345" the numbers start at 2 and 9. An empty pattern gives no spans.
  EXPECT_EQ(vrid::TSearchMatch("ab", false).Spans("xABab"), (std::vector<std::pair<qsizetype, qsizetype>>{{1, 2}, {3, 2}}));
  EXPECT_EQ(vrid::TSearchMatch("[0-9]+", true).Spans("t 12 and 345"),
            (std::vector<std::pair<qsizetype, qsizetype>>{{2, 2}, {9, 3}}));
  EXPECT_TRUE(vrid::TSearchMatch("", false).Spans("abc").empty());
}

// A pane on its own feed, shown at a fixed size so that scrolling and selection behave as on
// screen. Feed must stay declared before Pane: members are built in that order and destroyed in
// reverse, so the feed outlives the pane that was given it.
struct ShownPane {
  vrid::TRecordFeed Feed;
  vrid::TRecordsPane Pane;
  ShownPane() : Pane(Feed, nullptr) {
    Pane.resize(900, 400);
    Pane.show();
  }
  // Texts run from "record <from>" upwards and levels cycle through 0 to 3, so a record's number
  // also tells its level: record 8 has level 0, record 13 has level 1.
  void Post(int n, int from = 0) {
    for (int i = from; i < from + n; ++i) Feed.Post(MakeRecord("record " + std::to_string(i), i % 4));
  }
};

TEST(Search, CountsTheMatchesAndStepsThroughThemWithF3) {
  ShownPane p;
  p.Post(40);
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 40; }));
  p.Pane.RegexBox()->setChecked(true);
  // Of records 0 to 39, the expression finds 5, 15, 25 and 35, which become rows 0 to 3 of the
  // filtered table.
  p.Pane.SearchBox()->setText("record [0-9]*5$");
  ASSERT_TRUE(WaitFor([&] { return p.Pane.MatchCountText() == "4 matching records"; })) << p.Pane.MatchCountText().toStdString();
  // With no current row yet, a step forward lands on the first match. The step back from there has
  // to wrap to row 3.
  p.Pane.StepMatch(false);
  EXPECT_EQ(p.Pane.Table()->currentIndex().row(), 0);
  p.Pane.StepMatch(true);
  EXPECT_EQ(p.Pane.Table()->currentIndex().row(), 3) << "Shift+F3 from the first wraps to the last";
}

// ---- the time axis ----

TEST(TimeHistogram, ScalesItsBucketsFromMillisecondsToDaysAndCountsExactly) {
  // Base stamp in days; the spreads below are added to it.
  const double day = 46000.0;
  struct TCase {
    const char* Name;
    double Spread;  // days between the first and the last record
    int64_t Width;  // bucket width expected, ms
  };
  // Each width keeps the bar count moderate: 100 ms at 1 ms is about 100 bars, 10 s at 50 ms about
  // 200, an hour at 30 s about 120, a week at one hour about 168, and a year at seven days about
  // 53.
  const TCase cases[] = {{"100 ms", 100.0 / 86400000, 1},   {"10 s", 10.0 / 86400, 50},
                         {"one hour", 1.0 / 24, 30000},     {"a week", 7.0, 3600000},
                         {"a year", 365.0, 604800000}};
  for (const TCase& c : cases) {
    vrid::TTimeHistogram h;
    // Both ends are included, so 1001 records go in, and the sum over all buckets and levels must
    // be 1001 however often the buckets were widened on the way.
    for (int i = 0; i <= 1000; ++i) h.Add(day + c.Spread * i / 1000, i % 4);
    EXPECT_EQ(h.WidthMs(), c.Width) << c.Name;
    // The extra bar is for a first record that falls inside a bucket: a span of N widths can then
    // touch N + 1 buckets.
    EXPECT_LE(h.Buckets().size(), vrid::TTimeHistogram::MaxBars + 1) << c.Name;
    uint64_t total = 0;
    for (const auto& [index, counts] : h.Buckets())
      for (uint64_t n : counts) total += n;
    EXPECT_EQ(total, 1001u) << c.Name;
    // A count of -1 takes a record out again. The same stamps and levels are used as when adding,
    // and buckets that reach zero must disappear, not stay behind empty.
    for (int i = 0; i <= 1000; ++i) h.Add(day + c.Spread * i / 1000, i % 4, -1);
    EXPECT_TRUE(h.Buckets().empty()) << c.Name << ": every record taken out again";
  }
  // Stamps of 0 and -1e300 are counted as untimed and kept off the axis. Only one real stamp
  // remains, so the width stays at 1 ms.
  vrid::TTimeHistogram h;
  h.Add(0, 3);
  h.Add(-1e300, 3);
  h.Add(day, 3);
  EXPECT_EQ(h.Untimed(), 2u);
  EXPECT_EQ(h.WidthMs(), 1) << "a bad stamp does not stretch the axis";
}

TEST(TimeHistogram, FollowsTheFilteredRecordsAndADragFiltersTheTable) {
  ShownPane p;
  // The strip reads the pane's filtered view, not the model, so its totals follow the filter in
  // force.
  vrid::THistogramStrip strip(p.Pane.Filtered());
  strip.resize(600, 60);
  strip.show();
  const double t0 = 46000.5;
  // Thirty records one second apart; the number in the text is the record's second, which the
  // range check reads back below.
  for (int i = 0; i < 30; ++i) p.Feed.Post(At(MakeRecord("r" + std::to_string(i), i % 4), t0 + i / 86400.0));
  ASSERT_TRUE(WaitFor([&] { return strip.Histogram().Total() == 30; }));
  // Must be connected before the mouse events are sent, since this is how the dragged range
  // reaches the pane.
  QObject::connect(&strip, &vrid::THistogramStrip::RangeSelected, &p.Pane, &vrid::TRecordsPane::SetTimeRange);

  // A drag over the middle third of the strip.
  const int from = strip.XOf(t0 + 10 / 86400.0), to = strip.XOf(t0 + 20 / 86400.0);
  // For a press, the buttons held include the left one; for the release below, none is held any
  // more, which is how Qt describes the state after the event.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(from, 20), strip.mapToGlobal(QPointF(from, 20)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to, 20), strip.mapToGlobal(QPointF(to, 20)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // sendEvent delivers directly, so the range is already set when the next check reads it. The
  // refiltering it starts still has to be waited for.
  QApplication::sendEvent(&strip, &press);
  QApplication::sendEvent(&strip, &release);
  ASSERT_FALSE(p.Pane.TimeRange().Empty());
  ASSERT_TRUE(WaitFor([&] { return !p.Pane.Filtered().Refiltering() && p.Pane.Filtered().Size() > 0; }));
  for (const std::string& text : ShownTexts(p.Pane.Filtered())) {
    const int i = std::stoi(text.substr(1));
    // The drag runs from second 10 to 20, but whole pixels do not fall exactly on a record's time,
    // so record 9 is tolerated at the lower end.
    EXPECT_TRUE(i >= 9 && i <= 20) << text;
  }
  EXPECT_GE(p.Pane.Filtered().Size(), 9u);
  EXPECT_EQ(strip.Histogram().Total(), p.Pane.Filtered().Size()) << "the strip counts what the filter passes";

  // New records come in one by one: counted as they arrive, the range still applies.
  p.Feed.Post(At(MakeRecord("late"), t0 + 15.5 / 86400.0));
  // At 40 s this lies past the dragged range, while "late" at 15.5 s lies inside. Waiting for 32
  // records in the model makes sure both have been judged before "late" is expected as the last
  // shown row.
  p.Feed.Post(At(MakeRecord("outside"), t0 + 40 / 86400.0));
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Model().Size() == 32; }));
  EXPECT_EQ(strip.Histogram().Total(), p.Pane.Filtered().Size());
  EXPECT_EQ(ShownTexts(p.Pane.Filtered()).back(), "late");

  // A double click clears the range, so all 32 records come back, "outside" included.
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(from, 20), strip.mapToGlobal(QPointF(from, 20)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&strip, &twice);
  EXPECT_TRUE(p.Pane.TimeRange().Empty());
  ASSERT_TRUE(WaitFor([&] { return !p.Pane.Filtered().Refiltering() && p.Pane.Filtered().Size() == 32; }));
}

// ---- following and marks ----

TEST(Follow, ASelectedRowStaysWhileRecordsArriveUntilNewRecordsIsClicked) {
  ShownPane p;
  // Far more rows than fit in a pane 400 pixels high, so the scroll bar has a range and a jump to
  // the end would show in its value.
  p.Post(300);
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 300; }));
  ASSERT_TRUE(p.Pane.Following());
  QTableView* table = p.Pane.Table();
  table->selectRow(299);  // the newest row, at the bottom: still a pause
  EXPECT_FALSE(p.Pane.Following());
  const int value = table->verticalScrollBar()->value();
  // Numbering goes on from 300. The scroll value, the current row and the count of 50 new records
  // together show that arrivals were added without moving the view.
  p.Post(50, 300);
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 350; }));
  EXPECT_EQ(table->verticalScrollBar()->value(), value);
  EXPECT_EQ(table->currentIndex().row(), 299);
  EXPECT_EQ(p.Pane.ShownNewSinceScroll(), 50u);
  ASSERT_TRUE(p.Pane.NewRecordsButton()->isVisible());
  p.Pane.NewRecordsButton()->click();
  EXPECT_TRUE(p.Pane.Following());
  EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
}

TEST(Bookmarks, NextAndPreviousWrapAround) {
  vrid::TBookmarks marks;
  // With no marks there is nothing to step to.
  EXPECT_FALSE(marks.Next(5, false));
  for (uint64_t seq : {10u, 20u, 30u}) marks.Toggle(seq);
  // The second argument turns the direction round. Steps wrap at both ends (30 to 10 forwards, 10
  // to 30 backwards), and the start need not be marked itself: backwards from 25 gives 20.
  EXPECT_EQ(marks.Next(10, false), 20u);
  EXPECT_EQ(marks.Next(30, false), 10u);
  EXPECT_EQ(marks.Next(10, true), 30u);
  EXPECT_EQ(marks.Next(25, true), 20u);
  // Toggling a marked record removes it and returns false, so the step from 10 now goes to 30.
  EXPECT_FALSE(marks.Toggle(20));
  EXPECT_EQ(marks.Next(10, false), 30u);
  // The marks left are 10 and 30, one on each side of 15, so one is dropped and one stays.
  marks.Prune(15);
  EXPECT_EQ(marks.Size(), 1u);
}

TEST(Bookmarks, MarkedRowsAreFoundAgainPastTheFilter) {
  ShownPane p;
  p.Post(20);
  ASSERT_TRUE(WaitFor([&] { return p.Pane.Filtered().Size() == 20; }));
  // Nothing is filtered yet, so row numbers equal record numbers. The mark goes to the current
  // row, hence the selection before each toggle.
  for (int row : {3, 8, 13}) {
    p.Pane.Table()->selectRow(row);
    p.Pane.ToggleBookmark();
  }
  EXPECT_EQ(p.Pane.Bookmarks().Size(), 3u);
  p.Pane.Table()->selectRow(3);
  ASSERT_TRUE(p.Pane.StepBookmark(false));
  EXPECT_EQ(p.Pane.Table()->currentIndex().row(), 8);
  // Level 0 hidden: "record 8" (level 0) is filtered out, so the next mark after 3 is 13.
  p.Pane.LevelButton(0)->click();
  // Records 0, 4, 8, 12 and 16 have level 0, which leaves 15 of 20.
  ASSERT_TRUE(WaitFor([&] { return !p.Pane.Filtered().Refiltering() && p.Pane.Filtered().Size() == 15; }));
  p.Pane.Table()->selectRow(2);  // "record 3"
  ASSERT_TRUE(p.Pane.StepBookmark(false));
  // Rows no longer equal record numbers, so the current table row is taken through SourceRow to
  // the model before its text is read.
  EXPECT_EQ(p.Pane.Model().Text(p.Pane.Model().Row(p.Pane.Filtered().SourceRow(
                static_cast<size_t>(p.Pane.Table()->currentIndex().row())))),
            "record 13");
}

// ---- the layout kept between runs ----

TEST(WindowLayout, ColumnsSplitterAndFilterComeBackInTheNextRun) {
  vrid::TVridOptions options;
  options.Bind = cloudlog::testing::FreshLoopbackEndpoint();
  options.NoStore = true;
  // Declared outside the block because it is compared after the first window is gone. That window
  // has to be destroyed before the second opens: both listen on the same endpoint, and the second
  // must start from what the first one kept.
  QByteArray splitter;
  {
    vrid::TMainWindow window(options);
    window.show();
    QTableView* table = window.Records().Table();
    QHeaderView* header = table->horizontalHeader();
    // These hold only when no layout was kept from before.
    EXPECT_TRUE(header->isSectionHidden(vrid::TRecordModel::ColService)) << "hidden at first start";
    EXPECT_TRUE(header->isSectionHidden(vrid::TRecordModel::ColSource));
    EXPECT_GT(header->sectionSize(vrid::TRecordModel::ColText), 300) << "Text takes the free width";
    header->setSectionHidden(vrid::TRecordModel::ColProgram, true);
    header->setSectionHidden(vrid::TRecordModel::ColThread, false);
    // moveSection works on visual positions, so the column's logical number is converted first.
    header->moveSection(header->visualIndex(vrid::TRecordModel::ColClass), 0);
    header->resizeSection(vrid::TRecordModel::ColTime, 222);
    window.Records().Splitter()->setSizes({700, 100});
    // Taken after setSizes and compared as saved state, because the splitter may fit the requested
    // 700 and 100 to the room it has.
    splitter = window.Records().Splitter()->saveState();
    window.Records().LevelButton(1)->click();
    window.Records().RegexBox()->setChecked(true);
    window.Records().SearchBox()->setText("pump.*");
  }
  vrid::TMainWindow window(options);
  window.show();
  QHeaderView* header = window.Records().Table()->horizontalHeader();
  EXPECT_TRUE(header->isSectionHidden(vrid::TRecordModel::ColProgram));
  EXPECT_FALSE(header->isSectionHidden(vrid::TRecordModel::ColThread));
  EXPECT_EQ(header->visualIndex(vrid::TRecordModel::ColClass), 0);
  EXPECT_EQ(header->sectionSize(vrid::TRecordModel::ColTime), 222);
  EXPECT_EQ(window.Records().Splitter()->saveState(), splitter);
  EXPECT_FALSE(window.Records().LevelButton(1)->isChecked());
  // Level 3 was never touched: only the changed button may come back unchecked.
  EXPECT_TRUE(window.Records().LevelButton(3)->isChecked());
  EXPECT_TRUE(window.Records().RegexBox()->isChecked());
  EXPECT_EQ(window.Records().SearchBox()->text(), "pump.*");
  // Reset layout: the columns as at first start.
  window.Layout().Reset();
  EXPECT_FALSE(header->isSectionHidden(vrid::TRecordModel::ColProgram));
  // A visual position equal to the logical number means the column is back in its original place.
  EXPECT_EQ(header->visualIndex(vrid::TRecordModel::ColClass), vrid::TRecordModel::ColClass);
  // The filter is put back by hand, so that this window does not leave a hidden level and a search
  // behind for the next start.
  window.Records().LevelButton(1)->click();
  window.Records().RegexBox()->setChecked(false);
  window.Records().SearchBox()->clear();
}

// ---- export ----

TEST(Export, JsonLinesCarryIsoUtcTimesLevelNamesHostAndDecodedData) {
  TReceivedRecord r = WithObject(MakeRecord("pump state", 3, "TPump", "plant"), R"({"@Class":"TPump","Rpm":"1200"})");
  r.Host = "BOX";
  r.Record.SourceFile = "src/pump.cpp";
  r.Record.SourceLine = 42;
  r.Record.ThreadName = "main";
  double stamp = 0;
  // Starting from a text with milliseconds lets the export below be compared exactly, which checks
  // both directions of the conversion.
  ASSERT_TRUE(vrid::ParseIsoUtcTime("2026-03-01T12:34:56.789Z", stamp));
  r.Record.TimeStamp = stamp;

  // Parsed before comparing, so the order of the keys in the line does not matter.
  const nlohmann::json j = nlohmann::json::parse(vrid::RecordJsonLine(r));
  EXPECT_EQ(j["time"], "2026-03-01T12:34:56.789Z");
  EXPECT_EQ(j["level"], "Error");
  EXPECT_EQ(j["host"], "BOX");
  EXPECT_EQ(j["program"], "plant");
  EXPECT_EQ(j["class"], "TPump");
  EXPECT_EQ(j["text"], "pump state");
  EXPECT_EQ(j["sourceFile"], "src/pump.cpp");
  EXPECT_EQ(j["sourceLine"], 42);
  EXPECT_EQ(j["thread"], "main");
  // The unpacked dump is nested as an object, not written as a string of JSON.
  EXPECT_EQ(j["data"]["Rpm"], "1200");

  const nlohmann::json list =
      nlohmann::json::parse(vrid::RecordJsonLine(WithData(MakeRecord("l"), cloudlog::LOG_FORMAT_TSTRINGS, "a,\"b c\"")));
  // The list is split at commas, with quotes keeping "b c" together as one entry and not appearing
  // in it.
  EXPECT_EQ(list["data"], nlohmann::json::array({"a", "b c"}));
  // Level 3 with a negative format is exported as System, the same rule as in the table.
  EXPECT_EQ(nlohmann::json::parse(vrid::RecordJsonLine(WithData(MakeRecord("connected", 3), -1, "")))["level"], "System");
  // The byte 0xFF is not valid UTF-8, and the parser throws on such input, so getting past this
  // line shows that the export wrote a valid one.
  const nlohmann::json bad = nlohmann::json::parse(vrid::RecordJsonLine(MakeRecord("\xff bad", 0)));
  EXPECT_EQ(bad["time"].get<std::string>().back(), 'Z');
  EXPECT_EQ(vrid::IsoUtcTime(-5), "") << "no date";

  // Read back, as File > Open JSON lines does: a bad line is passed over, not the file.
  QTemporaryDir dir;
  const std::string path = dir.filePath("export.jsonl").toStdString();
  {
    // The stream has its own block so that it is flushed and closed before the file is read.
    std::ofstream out(path);
    out << vrid::RecordJsonLine(r) << "\nnot json\n" << vrid::RecordJsonLine(MakeRecord("second")) << "\n";
  }
  size_t skipped = 0;
  std::string error;
  const auto back = vrid::ReadJsonLinesFile(path, 100, skipped, error);
  ASSERT_EQ(back.size(), 2u) << error;
  EXPECT_EQ(skipped, 1u);
  EXPECT_EQ(back[0].Record.MessageText, "pump state");
  // The file holds the name "Error", which has to be turned back into level 3.
  EXPECT_EQ(back[0].Record.Level, 3);
  EXPECT_EQ(back[0].Host, "BOX");
  // 1e-8 of a day is about 0.86 ms, so the stamp has to come back to within a millisecond.
  EXPECT_NEAR(back[0].Record.TimeStamp, stamp, 1e-8);
  // Exporting the record again compares every exported field at once, including the object data,
  // which must have been packed so that it decodes to the same content.
  EXPECT_EQ(vrid::RecordJsonLine(back[0]), vrid::RecordJsonLine(r)) << "the same line again";
}

}  // namespace
