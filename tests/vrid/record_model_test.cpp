// The record table's data side: the feed's bounded hand-off, the compact model (capacity,
// data budget, counts, bad input) and the filtered view checked against a plain predicate.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <set>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "vrid/record_feed.h"
#include "vrid/record_filter.h"
#include "vrid/record_model.h"
#include "vrid/text_limits.h"
#include "vrid_test_support.h"

namespace {

using vrid::testing::MakeRecord;
using vrid::testing::WaitFor;

using logstore::TReceivedRecord;
using vrid::TFilteredRecords;
using vrid::TRecordFilter;
using vrid::TRecordModel;

// ---- the feed ----

TEST(RecordFeed, DropsAndCountsPastCapacityAndHandsOverInOrder) {
  vrid::TRecordFeed feed(3);
  // The first three posts fill the feed. "r3" and "r4" are refused, so what is dropped is the
  // newest record, and the queued ones are never pushed out.
  for (int i = 0; i < 5; ++i) feed.Post(MakeRecord("r" + std::to_string(i)));
  EXPECT_EQ(feed.Posted(), 3u);
  EXPECT_EQ(feed.Dropped(), 2u);
  std::vector<TReceivedRecord> out;
  EXPECT_EQ(feed.Take(out, 2), 2u);
  // Take adds to the end of the vector and returns only what it added: 2, then 1 although 10 were
  // asked for. That is why the vector holds 3 afterwards.
  EXPECT_EQ(feed.Take(out, 10), 1u);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Record.MessageText, "r0");
  EXPECT_EQ(out[2].Record.MessageText, "r2");
  EXPECT_EQ(feed.Queued(), 0u);
  // Room is back once the feed is empty. This record stays queued on purpose, since clearing the
  // vector does not touch the feed, and it is the first one the next part takes.
  EXPECT_TRUE(feed.Post(MakeRecord("again")));

  // Posts between partial takes keep their order, and room comes back only as records go.
  out.clear();
  EXPECT_TRUE(feed.Post(MakeRecord("a1")));
  EXPECT_EQ(feed.Take(out, 1), 1u);  // "again"
  EXPECT_TRUE(feed.Post(MakeRecord("a2")));
  EXPECT_TRUE(feed.Post(MakeRecord("a3")));
  // After "again" left, a1, a2 and a3 fill all three places, so this post must fail. Its text must
  // also be missing from the final list.
  EXPECT_FALSE(feed.Post(MakeRecord("over")));
  EXPECT_EQ(feed.Queued(), 3u);
  EXPECT_EQ(feed.Take(out, 2), 2u);
  EXPECT_TRUE(feed.Post(MakeRecord("a4")));
  EXPECT_EQ(feed.Take(out, 10), 2u);
  std::vector<std::string> texts;
  for (const auto& r : out) texts.push_back(r.Record.MessageText);
  EXPECT_EQ(texts, (std::vector<std::string>{"again", "a1", "a2", "a3", "a4"}));
}

TEST(RecordFeed, ManyPostersOneTaker) {
  // The capacity is far below the 20000 posts, so the posters can overrun the taker. How many are
  // dropped varies from run to run, and the checks therefore use only sums.
  vrid::TRecordFeed feed(1000);
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) feed.Post(MakeRecord("x"));
    });
  uint64_t taken = 0;
  std::vector<TReceivedRecord> out;
  // A post ends up either queued or dropped, so the sum reaches 4 * 5000 = 20000 once every post
  // is accounted for. The taker runs while the posters do, which is the case under test.
  while (taken + feed.Dropped() < 20000) {
    out.clear();
    taken += feed.Take(out, 100);
  }
  // The threads hold the feed by reference, so they must be joined before it goes out of scope.
  for (auto& p : posters) p.join();
  out.clear();
  taken += feed.Take(out, 100000);
  EXPECT_EQ(taken + feed.Dropped(), 20000u);
  // Posted counts accepted records only. With everything taken out, it must equal the number
  // taken, with no record lost or handed over twice.
  EXPECT_EQ(taken, feed.Posted());
}

// ---- the model ----

TEST(RecordModel, KeepsEveryFieldAndCounts) {
  TRecordModel model;
  TReceivedRecord r = MakeRecord("hello\nsecond line", 3, "Db", "server");
  r.Record.ProcessId = 12;
  r.Record.ThreadId = 34;
  r.Record.DataFormat = 1;
  r.Record.Data = {1, 2, 3};
  r.Record.MessageData = {9};
  r.Record.ClientID = 7.5;
  r.Identity = {0, 1, 2, 0xff};
  r.ReceivedUs = 1234567;
  // The record is moved into the model below, so the expected values need a copy made beforehand.
  const TReceivedRecord copy = r;
  model.Append(std::move(r));
  model.Append(MakeRecord("other", 2, "Net", "server"));

  ASSERT_EQ(model.rowCount(), 2);
  // Starts as true so that the check below proves Record writes the flag even when nothing was
  // evicted.
  bool evicted = true;
  const TReceivedRecord back = model.Record(0, &evicted);
  EXPECT_FALSE(evicted);
  EXPECT_EQ(back.Record.MessageText, copy.Record.MessageText);
  EXPECT_EQ(back.Record.Level, 3);
  EXPECT_EQ(back.Record.ProcessId, 12u);
  EXPECT_EQ(back.Record.ThreadId, 34u);
  EXPECT_EQ(back.Record.DataFormat, 1);
  EXPECT_EQ(back.Record.Data, copy.Record.Data);
  EXPECT_EQ(back.Record.MessageData, copy.Record.MessageData);
  EXPECT_EQ(back.Record.ClientID, 7.5);
  EXPECT_EQ(back.Record.LogClass, "Db");
  EXPECT_EQ(back.Record.AppName, "server");
  EXPECT_EQ(back.Identity, copy.Identity);
  EXPECT_EQ(back.Host, "host1");
  EXPECT_EQ(back.Service, "svc");
  EXPECT_EQ(back.ReceivedUs, 1234567);

  // The cell shows the first line only, with an ellipsis in place of the rest, while Record above
  // still returned both lines.
  EXPECT_EQ(model.data(model.index(0, TRecordModel::ColText)).toString(), QString::fromUtf8("hello\u2026"));
  EXPECT_EQ(model.data(model.index(0, TRecordModel::ColLevel)).toString(), "Error");
  EXPECT_TRUE(model.data(model.index(0, TRecordModel::ColLevel), Qt::ForegroundRole).isValid());
  EXPECT_EQ(model.data(model.index(1, TRecordModel::ColClass)).toString(), "Net");
  EXPECT_EQ(model.LevelCount(3), 1u);
  EXPECT_EQ(model.LevelCount(2), 1u);
  // Names are held as ids. Find looks up the id of a name, and ClassCount and ProgramCount take
  // that id, not the text.
  uint32_t db = 0, server = 0;
  ASSERT_TRUE(model.Classes().Find("Db", db));
  ASSERT_TRUE(model.Programs().Find("server", server));
  EXPECT_EQ(model.ClassCount(db), 1u);
  // Both records came from "server" but only one has class "Db", so the two counts differ and a
  // mix-up between the pools would show.
  EXPECT_EQ(model.ProgramCount(server), 2u);
}

TEST(RecordModel, CapacityRemovesTheOldestInChunksAndKeepsTextsAndCounts) {
  // Texts large enough that the oldest arena chunks are freed as rows go.
  const size_t capacity = 40;
  TRecordModel model(capacity);
  int removed = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
  const std::string pad(30000, 'p');  // under the text kept per record
  for (int i = 0; i < 300; ++i)
    model.Append(MakeRecord(std::to_string(i) + pad, i % 4, "C" + std::to_string(i % 3)));
  EXPECT_LE(model.Size(), capacity);
  // A removal takes 40 / 20 = 2 rows, so the table swings between 38 and 40 rows once it has been
  // full.
  EXPECT_GE(model.Size(), capacity - capacity / 20);
  EXPECT_EQ(model.EndSeq(), 300u);
  // Sequence numbers are never reused: EndSeq counts every record ever appended, and whatever is
  // no longer held was evicted.
  EXPECT_EQ(model.Evicted(), 300 - model.Size());
  // Removed a chunk (a twentieth of the capacity) at a time, never row by row.
  EXPECT_LE(removed, static_cast<int>((300 - capacity) / (capacity / 20)) + 1);
  std::array<uint64_t, vrid::LevelBuckets> levels{};
  for (size_t row = 0; row < model.Size(); ++row) {
    // Sequence numbers start at 0 and follow the order of appending, so the number gives back the
    // i a row was made from, and with it the expected text and level.
    const uint64_t seq = model.FirstSeq() + row;
    ASSERT_EQ(model.Record(row).Record.MessageText, std::to_string(seq) + pad) << "row " << row;
    ++levels[static_cast<size_t>(seq % 4)];
  }
  // Level counts must cover the held rows only, so a removal has to subtract as well. The expected
  // numbers are recounted here from the rows themselves.
  for (int b = 0; b < vrid::LevelBuckets; ++b) EXPECT_EQ(model.LevelCount(b), levels[static_cast<size_t>(b)]) << b;
  // Texts of rows gone are freed: a few chunks at most stay.
  EXPECT_LT(model.TextBytes(), capacity * (pad.size() + 4) + 2 * vrid::TTextArena::ChunkBytes);

  // More records in one batch than the whole capacity: only the newest stay.
  std::vector<TReceivedRecord> many;
  // Of 100 records only the last 40 fit, b60 to b99, and the older rows all have to go as well.
  for (int i = 0; i < 100; ++i) many.push_back(MakeRecord("b" + std::to_string(i)));
  model.Append(std::move(many));
  EXPECT_EQ(model.Size(), capacity);
  EXPECT_EQ(model.Record(capacity - 1).Record.MessageText, "b99");
  EXPECT_EQ(model.Record(0).Record.MessageText, "b60");
  uint64_t total = 0;
  for (int b = 0; b < vrid::LevelBuckets; ++b) total += model.LevelCount(b);
  // The sum over all buckets equals the rows held, so neither the evicted rows nor the part of the
  // batch that did not stay left anything in the counts.
  EXPECT_EQ(total, capacity);
}

TEST(RecordModel, DataIsHeldWithinItsBudgetOldestOut) {
  // The second argument is the budget for binary data in bytes. Ten records of 300 bytes need
  // 3000, so at most three of them (900 bytes) can keep their data.
  TRecordModel model(1000, 1000);
  for (int i = 0; i < 10; ++i) {
    TReceivedRecord r = MakeRecord("d" + std::to_string(i));
    // Each record's data is filled with its own index, so the check on the newest one also proves
    // that the bytes belong to the right row.
    r.Record.Data.assign(300, static_cast<uint8_t>(i));
    model.Append(std::move(r));
  }
  model.Append(MakeRecord("no data"));
  EXPECT_LE(model.DataBytesHeld(), 1000u);
  bool evicted = false;
  // Only the data is given up: row 0 is still in the table, and the flag tells lost data from data
  // that was never there.
  EXPECT_TRUE(model.Record(0, &evicted).Record.Data.empty());
  EXPECT_TRUE(evicted);
  const TReceivedRecord newest = model.Record(9, &evicted);
  EXPECT_FALSE(evicted);
  EXPECT_EQ(newest.Record.Data, cloudlog::TBytes(300, 9));
  model.Record(10, &evicted);
  EXPECT_FALSE(evicted) << "a record without data never reads as evicted";
}

TEST(RecordModel, BadInputIsShownBoundedAndSafe) {
  TRecordModel model;
  std::vector<TReceivedRecord> bad;
  bad.push_back(MakeRecord("", 0, "", ""));
  bad.push_back(MakeRecord(std::string(1 << 20, 'x'), 1));
  // Each string breaks UTF-8 in its own way: bytes that never occur in it, a lead byte with
  // nothing after it, an overlong form and an encoded surrogate. Level 99 is also outside the
  // known levels.
  bad.push_back(MakeRecord("bad \xff\xfe utf8 \xc3", 99, "\xc0\xaf", "\xed\xa0\x80"));
  bad.push_back(MakeRecord("negative level", -7));
  bad.back().Record.TimeStamp = std::nan("");
  bad.push_back(MakeRecord("huge time", 2));
  bad.back().Record.TimeStamp = std::numeric_limits<double>::infinity();
  // The length is given explicitly, 3 + 1 + 6 = 10, because a plain C string would end at the nul.
  bad.push_back(MakeRecord(std::string("nul\0inside", 10), 5));
  model.Append(std::move(bad));
  for (int row = 0; row < model.rowCount(); ++row)
    for (int col = 0; col < TRecordModel::ColumnCount; ++col) {
      const QString cell = model.data(model.index(row, col)).toString();
      EXPECT_LE(cell.size(), static_cast<qsizetype>(TRecordModel::MaxCellChars + 1)) << row << "," << col;
      EXPECT_FALSE(cell.contains('\n'));
    }
  // Each of the three undecodable bytes becomes one replacement character, and the readable text
  // around them survives.
  EXPECT_EQ(model.data(model.index(2, TRecordModel::ColText)).toString(), QString::fromUtf8("bad \uFFFD\uFFFD utf8 \uFFFD"));
  const std::string kept = model.Record(1).Record.MessageText;
  EXPECT_LE(kept.size(), vrid::MaxKeptTextBytes) << "a long text is cut, with a mark";
  EXPECT_EQ(kept.substr(kept.size() - vrid::CutMark.size()), vrid::CutMark);
  // The first character that is not an 'x' is where the mark starts, so the kept text is an
  // unbroken beginning of the original followed by the mark and nothing else.
  EXPECT_EQ(kept.find_first_not_of('x'), kept.size() - vrid::CutMark.size());
  // Levels 99 and -7 share the bucket for everything outside the known levels. A negative level
  // must not be used as an index.
  EXPECT_EQ(model.LevelCount(vrid::OtherLevelBucket), 2u);
  // Replacement happens only for display. The stored name keeps its raw bytes, so copies and
  // exports can match what arrived.
  EXPECT_EQ(model.Record(2).Record.LogClass, "\xc0\xaf") << "kept as received";
}

// Memory held by bytes, whatever the records hold: texts past the text budget take the
// oldest rows along, names are cut and freed with their last row, the pools stop at their
// bounds, and a program's host is kept once, not per record.
TEST(RecordModel, HostileTextsAndNamesStayWithinTheirBytes) {
  const size_t textBudget = size_t(4) << 20;
  TRecordModel model(100000, 1 << 20, textBudget);
  // Each text is 20 MiB, five times the whole budget, yet all 20 rows stay, because a text is cut
  // before it is counted.
  for (int i = 0; i < 20; ++i) model.Append(MakeRecord(std::string(size_t(20) << 20, 't')));
  EXPECT_EQ(model.Size(), 20u);
  EXPECT_LE(model.TextBytes(), 20 * vrid::MaxKeptTextBytes);
  // 10 KB names, every one different.
  for (int i = 0; i < 10000; ++i) {
    // The number comes first, so the names still differ after being cut and the pools cannot merge
    // them.
    const std::string name = std::to_string(i) + std::string(10000, 'n');
    model.Append(MakeRecord(std::string(1000, 'x'), 0, name, name));
  }
  // These rows bring about 10 MB of text against a budget of 4 MiB, so old rows must go. One arena
  // chunk of excess is allowed, as memory is freed by whole chunks.
  EXPECT_LE(model.TextBytes(), textBudget + vrid::TTextArena::ChunkBytes);
  EXPECT_LT(model.Size(), 10020u) << "rows went for the text budget";
  EXPECT_GT(model.Evicted(), 0u);
  // Only the names of rows still held are kept, each cut to MaxNameBytes.
  EXPECT_LE(model.Classes().Bytes(), model.Size() * vrid::MaxNameBytes);
  EXPECT_LE(model.Programs().Bytes(), model.Size() * vrid::MaxNameBytes);
  const std::string cls = model.Record(model.Size() - 1).Record.LogClass;
  EXPECT_EQ(cls.size(), vrid::MaxNameBytes);
  // Searching backwards from position 0 is a test for a prefix: the last row still carries the
  // start of its own name.
  EXPECT_EQ(cls.rfind("9999", 0), 0u);
  EXPECT_EQ(model.ClassCount(0), 0u);
}

TEST(RecordModel, AStringPoolPastItsBoundsNamesTheOverflow) {
  vrid::TStringPool pool(1000, 100);
  std::vector<uint32_t> ids;
  // The strings are 101 or 102 bytes long, so at most nine fit into 1000 bytes, since ten would
  // need 1010. The later ones all get the overflow name.
  for (int i = 0; i < 50; ++i) ids.push_back(pool.Intern(std::string(100, static_cast<char>('a' + i % 26)) + std::to_string(i)));
  EXPECT_LE(pool.Bytes(), 1000u + vrid::TStringPool::OverflowText.size());
  EXPECT_GT(pool.Overflowed(), 0u);
  EXPECT_EQ(pool.Text(ids.back()), vrid::TStringPool::OverflowText);
  // Freed with their last use: room again, under a new id.
  for (size_t i = 0; i < 5; ++i) pool.Release(ids[i]);
  // Each string was interned once, so one release frees it. A stale id then reads as empty text
  // and not as some other name.
  EXPECT_TRUE(pool.Text(ids[0]).empty());
  const uint32_t again = pool.Intern("fresh");
  // The new id lies above the freed ones, so an old id still held somewhere cannot start to name
  // "fresh".
  EXPECT_GT(again, ids[4]);
  EXPECT_EQ(pool.Text(again), "fresh");
  // Past the most ids, too.
  vrid::TStringPool few(1 << 20, 4);
  // The byte bound is far out of reach here, so only the limit of 4 ids can stop the ten different
  // names.
  for (int i = 0; i < 10; ++i) few.Intern("n" + std::to_string(i));
  EXPECT_LE(few.Size(), 4u);
}

TEST(RecordModel, TheHostIsKeptOncePerProgramNotPerRecord) {
  TRecordModel model;
  auto from = [](const std::string& identity, std::string host) {
    TReceivedRecord r = MakeRecord("r");
    r.Identity.assign(identity.begin(), identity.end());
    r.Host = std::move(host);
    return r;
  };
  const std::string huge(size_t(1) << 20, 'h');
  model.Append(from("A", huge + " (user)"));
  // These 500 records bring no host of their own and fill rows 1 to 500. Row 500 can show a host
  // only by looking it up through identity A.
  for (int i = 0; i < 500; ++i) model.Append(from("A", ""));
  model.Append(from("B", "other"));
  EXPECT_EQ(model.Record(500).Host.size(), vrid::MaxNameBytes) << "later records of A show its host";
  EXPECT_EQ(model.HostOf("A").size(), vrid::MaxNameBytes);
  EXPECT_EQ(model.HostOf("B"), "other");
  EXPECT_LE(model.OverheadBytes(), 2 * vrid::TTextArena::ChunkBytes) << "no host copy per record";
  // Clear must forget the hosts too, not just the rows.
  model.Clear();
  EXPECT_EQ(model.HostOf("A"), "");
}

// ---- the filter ----

struct TPlainRecord {
  int32_t Level;
  std::string Cls, Program, Text;
};

// Folds ASCII letters only, 32 being the distance between the cases. Bytes of multi-byte
// characters pass unchanged, so broken UTF-8 is no problem.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// What the filter means, written out plainly.
bool PlainPasses(const TRecordFilter& f, const TPlainRecord& r) {
  // Levels 0 to 5 have a bit each and everything else shares bit 6: level 42 and level -7 both
  // land there.
  const int bucket = r.Level >= 0 && r.Level < 6 ? r.Level : 6;
  if (!((f.Levels >> bucket) & 1u)) return false;
  if (f.ExcludedClasses.count(r.Cls) || f.ExcludedPrograms.count(r.Program)) return false;
  const std::string needle = Lower(f.Text);
  // An empty needle is found at position 0, so it lets every record through. The class name is
  // searched as well as the text, the program name is not.
  return Lower(r.Text).find(needle) != std::string::npos || Lower(r.Cls).find(needle) != std::string::npos;
}

TPlainRecord PlainRecord(int i) {
  static const char* const classes[] = {"Db", "Network", "UI", ""};
  static const char* const programs[] = {"server", "client", "Tool"};
  static const char* const words[] = {"connected", "Timeout while reading", "ERROR disk full", "retry network",
                                      "ok", "", "caf\xc3\xa9 \xff"};
  // The cycles have different lengths, so the fields combine in many ways. For i = 8 this gives
  // level 42, class "Db", program "Tool" and "Timeout while reading #8".
  return {i % 9 == 8 ? 42 : i % 6, classes[i % 4], programs[(i / 4) % 3], std::string(words[i % 7]) + " #" + std::to_string(i)};
}

TReceivedRecord FromPlain(const TPlainRecord& p) { return MakeRecord(p.Text, p.Level, p.Cls, p.Program); }

TRecordFilter MakeFilter(uint32_t levels, std::string text, std::set<std::string> classes, std::set<std::string> programs) {
  TRecordFilter f;
  f.Levels = levels;
  f.Text = std::move(text);
  f.ExcludedClasses = std::move(classes);
  f.ExcludedPrograms = std::move(programs);
  return f;
}

std::string Describe(const TRecordFilter& f) {
  std::string s = "levels=" + std::to_string(f.Levels) + " text='" + f.Text + "' classes-out={";
  for (const auto& c : f.ExcludedClasses) s += "'" + c + "' ";
  s += "} programs-out={";
  for (const auto& p : f.ExcludedPrograms) s += "'" + p + "' ";
  return s + "}";
}

void ExpectMatches(const TFilteredRecords& filtered, const TRecordModel& model, const std::vector<TPlainRecord>& all,
                   const TRecordFilter& f) {
  std::vector<uint64_t> expected;
  // The sequence number is used as an index into the plain records, so the model must have been
  // fed from that list in order, starting at its first element.
  for (uint64_t seq = model.FirstSeq(); seq < model.EndSeq(); ++seq)
    if (PlainPasses(f, all[seq])) expected.push_back(seq);
  std::vector<uint64_t> got;
  for (size_t row = 0; row < filtered.Size(); ++row) got.push_back(filtered.Seq(row));
  EXPECT_EQ(got, expected) << Describe(f);
}

TEST(FilteredRecords, TableOfFiltersAgainstThePlainPredicate) {
  const uint32_t all = TRecordFilter::AllLevels;
  // Bit 6 stands for the levels outside 0 to 5, a mask of 0 lets nothing through, and an empty
  // string among the classes hides records without a class.
  const std::vector<TRecordFilter> filters = {
      MakeFilter(all, "", {}, {}),
      MakeFilter(1u << 3, "", {}, {}),
      MakeFilter((1u << 2) | (1u << 3) | (1u << 6), "", {}, {}),
      MakeFilter(0, "", {}, {}),
      MakeFilter(all, "error", {}, {}),
      MakeFilter(all, "NETWORK", {}, {}),  // in texts and as a class name
      MakeFilter(all, "caf\xc3\xa9", {}, {}),
      MakeFilter(all, "#1", {}, {}),
      MakeFilter(all, "no such text anywhere", {}, {}),
      MakeFilter(all, "", {"Db", ""}, {}),
      MakeFilter(all, "", {}, {"client"}),
      MakeFilter((1u << 0) | (1u << 1), "t", {"UI"}, {"Tool", "server"}),
      MakeFilter(all, "d", {"Network"}, {"client"}),
  };
  const int held = 600, later = 250;
  std::vector<TPlainRecord> plain;
  for (int i = 0; i < held + later; ++i) plain.push_back(PlainRecord(i));

  for (const TRecordFilter& f : filters) {
    // A fresh model per filter makes the numbering start at 0 again, which ExpectMatches relies
    // on.
    TRecordModel model;
    TFilteredRecords filtered(model);
    for (int i = 0; i < held; ++i) model.Append(FromPlain(plain[static_cast<size_t>(i)]));
    // A filter change after the rows exist: rescanned in slices.
    filtered.SetSliceBudget(std::chrono::microseconds(10000), 97);
    filtered.SetFilter(f);
    ASSERT_TRUE(WaitFor([&] { return !filtered.Refiltering(); })) << Describe(f);
    ExpectMatches(filtered, model, plain, f);
    // Records after: filtered as they come.
    for (int i = held; i < held + later; ++i) model.Append(FromPlain(plain[static_cast<size_t>(i)]));
    ExpectMatches(filtered, model, plain, f);
  }
}

TEST(FilteredRecords, RecordsArrivingDuringARescanAndOldestLeavingStayInOrder) {
  std::vector<TPlainRecord> plain;
  // The list must outlast the test: 900 records go in first and 1500 at the end, which leaves
  // 2600, or 65 rounds of 40, for the loop during the rescan.
  for (int i = 0; i < 5000; ++i) plain.push_back(PlainRecord(i));
  TRecordModel model(1000);
  TFilteredRecords filtered(model);
  int next = 0;
  for (; next < 900; ++next) model.Append(FromPlain(plain[static_cast<size_t>(next)]));
  filtered.SetSliceBudget(std::chrono::microseconds(10000), 50);
  const TRecordFilter f = MakeFilter(TRecordFilter::AllLevels & ~(1u << 4), "o", {"UI"}, {});
  filtered.SetFilter(f);
  int resets = 0;
  // Connected after SetFilter, so a reset made by the filter change itself is not counted.
  QObject::connect(&filtered, &QAbstractItemModel::modelReset, [&] { ++resets; });
  // Between rescan passes records keep coming, and the oldest leave for capacity.
  while (filtered.Refiltering()) {
    // At 50 rows a pass, 900 rows need at least 18 passes. The fourth... round is not needed for
    // eviction: the third already brings the total to 1020 against a capacity of 1000.
    for (int i = 0; i < 40; ++i, ++next) model.Append(FromPlain(plain[static_cast<size_t>(next)]));
    QCoreApplication::processEvents();
  }
  // Makes sure that rows really left during the rescan, as the comparison below would otherwise
  // prove little.
  ASSERT_GT(model.Evicted(), 0u);
  ExpectMatches(filtered, model, plain, f);
  // Once done, removal at the front never rescans.
  for (int i = 0; i < 1500; ++i, ++next) model.Append(FromPlain(plain[static_cast<size_t>(next)]));
  ExpectMatches(filtered, model, plain, f);
  // 1500 records replace all rows of a 1000-row model, and still no reset came: removal is
  // reported as rows going, which lets a view keep its place.
  EXPECT_EQ(resets, 0);
}

TEST(FilteredRecords, ARescanOfManyRowsIsSplitIntoBoundedPasses) {
  TRecordModel model;
  TFilteredRecords filtered(model);
  std::vector<TReceivedRecord> batch;
  for (int i = 0; i < 200000; ++i) batch.push_back(MakeRecord("row " + std::to_string(i), i % 4));
  model.Append(std::move(batch));
  // Waits out any rescan still running, so that the passes and the signal counted below belong to
  // the new filter.
  ASSERT_TRUE(WaitFor([&] { return !filtered.Refiltering(); }));

  filtered.SetSliceBudget(std::chrono::microseconds(10000), 20000);
  TRecordFilter f;
  f.Text = "row 1";
  filtered.SetFilter(f);
  // SetFilter empties the view and leaves even the first slice to the event loop, hence no rows
  // yet.
  EXPECT_TRUE(filtered.Refiltering()) << "the rescan returns to the event loop at once";
  EXPECT_EQ(filtered.rowCount(), 0);
  int done = 0;
  QObject::connect(&filtered, &TFilteredRecords::RefilterDone, [&] { ++done; });
  ASSERT_TRUE(WaitFor([&] { return done == 1; }));
  // 200000 rows at no more than 20000 a pass take at least 10 passes, and more if the time limit
  // ends a pass early.
  EXPECT_GE(filtered.RefilterPasses(), 10u);
  // Numbers up to 199999 that begin with 1: 1 + 10 + 100 + 1000 + 10000 + 100000 = 111111.
  EXPECT_EQ(filtered.Size(), 111111u);  // "row 1", "row 10".."row 19", ... "row 199999"
  // The newest come first: the last pass added the oldest rows in front.
  EXPECT_EQ(filtered.Seq(0), 1u);
  // The order stays ascending although the rescan works from the newest rows back to the oldest.
  EXPECT_EQ(filtered.Seq(filtered.Size() - 1), 199999u);
}

}  // namespace
