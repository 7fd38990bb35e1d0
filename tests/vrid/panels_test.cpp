// The details, programs and watches panels, offscreen, driven as a user drives them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "korvane/cloudlog/zlib_codec.h"
#include "vrid/details_pane.h"
#include "vrid/programs_pane.h"
#include "vrid/watches_grid.h"
#include "vrid_test_support.h"

using namespace cloudlog;

namespace {

using vrid::testing::WaitFor;

// A literal passed here becomes a std::string first, so its bytes end at the first NUL; no
// terminator is added to the result.
TBytes Bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

// sendEvent delivers each event before it returns and does not take ownership, so the events can
// live on the stack and the caller can check the effect at once, without running the event loop.
void PressEnter(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QCoreApplication::sendEvent(w, &release);
}

// The JSON is compressed because the pane expects object data in zlib form. The record is returned
// by value; tests keep it in a local variable and pass its address to Show.
logstore::TReceivedRecord ObjectRecord(const std::string& json) {
  logstore::TReceivedRecord r;
  r.Record.AppName = "app";
  r.Record.MessageText = "the object";
  r.Record.DataFormat = LOG_FORMAT_OBJECT;
  r.Record.Data = ZCompress(json);
  r.Service = "svc";
  r.Host = "BOX";
  return r;
}

// Looks at direct children only, comparing the text of column 0, and returns the first match. The
// result is null when the name is absent, so callers check it before use.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& name) {
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == name) return parent->child(i);
  return nullptr;
}

}  // namespace

// ---- details -------------------------------------------------------------------------------

TEST(DetailsPane, ShowsAnObjectAsATreeThatGrowsOnlyAsItIsExpanded) {
  // Each member's value equals its number (k0 is 0, k1 is 1, up to k2499), so a row's text tells
  // whether it stands at the right index.
  std::string json = R"({"small":[1,"two"],"big":{)";
  // Enough for three batches of 1000, 1000 and 500. The child counts checked below are therefore
  // 1001 and 2001, each with one row standing for the rest, and finally 2500 with no such row.
  const int members = 2500;
  for (int i = 0; i < members; ++i) json += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  json += "}}";
  vrid::TDetailsPane pane;
  const logstore::TReceivedRecord r = ObjectRecord(json);
  pane.Show(&r);
  ASSERT_EQ(pane.DataView(), pane.Tree());
  ASSERT_EQ(pane.Tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* root = pane.Tree()->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 2);
  QTreeWidgetItem* small = ChildNamed(root, "small");
  QTreeWidgetItem* big = ChildNamed(root, "big");
  ASSERT_TRUE(small && big);
  // The value column of an unopened object gives its member count in braces, so the size is known
  // before any child row exists.
  EXPECT_EQ(big->text(1), "{2500}");
  EXPECT_EQ(big->childCount(), 0);  // nothing made before it is opened
  // Without this policy Qt draws no expansion arrow on an item that has no children, and the user
  // could never open it.
  EXPECT_EQ(big->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

  pane.Tree()->expandItem(small);
  ASSERT_EQ(small->childCount(), 2);
  EXPECT_EQ(small->child(1)->text(0), "[1]");
  EXPECT_EQ(small->child(1)->text(1), "\"two\"");

  pane.Tree()->expandItem(big);
  // One row more than the batch: the last one stands for the members not yet loaded, here 2500 -
  // 1000 = 1500.
  ASSERT_EQ(big->childCount(), vrid::TDetailsPane::TreeBatch + 1);
  EXPECT_EQ(big->child(999)->text(1), "999");
  QTreeWidgetItem* more = big->child(vrid::TDetailsPane::TreeBatch);
  EXPECT_TRUE(more->text(0).contains("1500 more")) << more->text(0).toStdString();
  pane.Tree()->expandItem(more);
  pane.Tree()->expandItem(more);  // asked twice before it loads: loads once
  // Loading is waited for, not expected on return from expandItem. Had the two requests each
  // loaded a batch, the count would go past 2001. The row for the rest is then fetched anew,
  // because it now sits at a different index.
  ASSERT_TRUE(WaitFor([&] { return big->childCount() == 2 * vrid::TDetailsPane::TreeBatch + 1; }));
  more = big->child(2 * vrid::TDetailsPane::TreeBatch);
  pane.Tree()->expandItem(more);
  // The last batch has only 500 members and leaves nothing to load, so the count is exactly the
  // member count, without an extra row.
  ASSERT_TRUE(WaitFor([&] { return big->childCount() == members; }));
  EXPECT_EQ(big->child(members - 1)->text(0), "k2499");
  EXPECT_EQ(big->child(members - 1)->text(1), "2499");
}

TEST(DetailsPane, CopyPutsTheHeaderAndDecodedDataOnTheClipboard) {
  vrid::TDetailsPane pane;
  const logstore::TReceivedRecord r = ObjectRecord(R"({"answer":42})");
  pane.Show(&r);
  // click() runs the connected slots before it returns, so the clipboard can be read on the next
  // line.
  pane.CopyButton()->click();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_EQ(copied, pane.CopyText());
  // The data was sent as "answer":42 without a space. Finding it with a space shows that the copy
  // holds the JSON as laid out by the pane, not the text as it arrived.
  for (const char* part : {"Program: app", "Host: BOX", "Service: svc", "Text: the object", "\"answer\": 42"})
    EXPECT_TRUE(copied.contains(part)) << part << " in\n" << copied.toStdString();

  // A null record means that nothing is selected: no data view is current, there is nothing to
  // copy and the button is disabled.
  pane.Show(nullptr);
  EXPECT_EQ(pane.DataView(), nullptr);
  EXPECT_TRUE(pane.CopyText().isEmpty());
  EXPECT_FALSE(pane.CopyButton()->isEnabled());
}

// One pane and one record serve for all the formats in turn, so each Show must also replace the
// view, rows and note left by the format before it. DataView tells which widget is current.
TEST(DetailsPane, ShowsEachKindOfDataInItsView) {
  vrid::TDetailsPane pane;
  logstore::TReceivedRecord r;
  r.Record.DataFormat = LOG_FORMAT_TSTRINGS;
  r.Record.Data = Bytes("a,b,c");
  pane.Show(&r);
  ASSERT_EQ(pane.DataView(), pane.List());
  ASSERT_EQ(pane.List()->model()->rowCount(), 3);
  EXPECT_EQ(pane.List()->model()->index(2, 0).data().toString(), "c");

  r.Record.DataFormat = LOG_FORMAT_REQINIT;
  // Each line is a name and a value split at the equals sign. The closing line break does not add
  // an empty third row.
  r.Record.Data = Bytes("!n=BOX (me)\r\ncpu=BOX\r\n");
  pane.Show(&r);
  ASSERT_EQ(pane.DataView(), pane.Table());
  ASSERT_EQ(pane.Table()->rowCount(), 2);
  EXPECT_EQ(pane.Table()->item(1, 0)->text(), "cpu");
  EXPECT_EQ(pane.Table()->item(0, 1)->text(), "BOX (me)");

  // Five watches over the table's limit of 10000. The table stops at the limit and the note gives
  // the full count of 10005, while the copy still reaches the last watch, w10004.
  TLogLiveWatchesProtocol many;
  for (int i = 0; i < vrid::TDetailsPane::MaxTableRows + 5; ++i)
    many.Watches.push_back({"w" + std::to_string(i), std::to_string(i), TWatchAlign::Left});
  r.Record.DataFormat = LOG_FORMAT_LIVE_WATCHES;
  r.Record.Data = Encode(many);
  pane.Show(&r);
  ASSERT_EQ(pane.DataView(), pane.Table());
  EXPECT_EQ(pane.Table()->rowCount(), vrid::TDetailsPane::MaxTableRows);
  EXPECT_TRUE(pane.Note()->text().contains("of 10005 rows")) << pane.Note()->text().toStdString();
  EXPECT_TRUE(pane.CopyText().contains("w10004 = 10004"));

  // A class entry fills one row of four columns, the last of which holds the instance names. The
  // allocated total belongs to no class, so it is looked for in the note.
  TLogMemoryUsageProtocol usage;
  usage.Entries.push_back({"TForm", 0x10, 1, {{"Main"}}});
  usage.AllocatedBytes = 4096;
  r.Record.DataFormat = LOG_FORMAT_MEMORY_USAGE;
  r.Record.Data = Encode(usage);
  pane.Show(&r);
  ASSERT_EQ(pane.DataView(), pane.Table());
  EXPECT_EQ(pane.Table()->columnCount(), 4);
  EXPECT_EQ(pane.Table()->item(0, 3)->text(), "Main");
  EXPECT_TRUE(pane.Note()->text().contains("4096"));

  r.Record.DataFormat = LOG_FORMAT_MEMORY;
  // The hex view puts 16 bytes on a row and stops at MaxHexBytes, so 1048576 / 16 = 65536 rows are
  // made. The 5 bytes beyond get no row and are counted in the note.
  r.Record.Data = TBytes(vrid::MaxHexBytes + 5, 0x41);
  pane.Show(&r);
  ASSERT_EQ(pane.DataView(), pane.List());
  EXPECT_EQ(pane.List()->model()->rowCount(), static_cast<int>(vrid::MaxHexBytes / 16));
  EXPECT_TRUE(pane.Note()->text().contains("5 more not shown")) << pane.Note()->text().toStdString();

  r.Record.DataFormat = LOG_FORMAT_LIVE_WATCHES;
  r.Record.Data = Bytes("\x0a\x7f");  // a field longer than the data
  // Data that fails to decode must still be visible: the pane falls back to the hex list, whose
  // rows begin with the offset, and gives the reason in the note.
  pane.Show(&r);
  ASSERT_EQ(pane.DataView(), pane.List());
  EXPECT_TRUE(pane.Note()->text().startsWith("Cannot decode")) << pane.Note()->text().toStdString();
  EXPECT_TRUE(pane.List()->model()->index(0, 0).data().toString().startsWith("00000000  0A 7F"));

  // Text is shown up to the limit; the copy has all of it.
  r.Record.DataFormat = LOG_FORMAT_QE5;
  // The limit applies to the text after decompression; the compressed data itself is far shorter.
  // Ten characters lie beyond the limit, so a copy cut at the same place would fail the last
  // check.
  r.Record.Data = ZCompress(std::string(vrid::MaxHexBytes + 10, 'x'));
  pane.Show(&r);
  ASSERT_EQ(pane.DataView(), pane.DataText());
  EXPECT_EQ(pane.DataText()->toPlainText().size(), static_cast<qsizetype>(vrid::MaxHexBytes));
  EXPECT_TRUE(pane.Note()->text().contains("first 1048576 shown")) << pane.Note()->text().toStdString();
  EXPECT_TRUE(pane.CopyText().contains(QString(static_cast<qsizetype>(vrid::MaxHexBytes + 10), 'x')));
}

// ---- programs ------------------------------------------------------------------------------

namespace {

// The identity is simply the bytes of the key. The time is computed in milliseconds and scaled to
// microseconds, and lies 5 seconds back, which the last-heard column shows as "(5 s ago)".
logview::TClientSeen Client(const std::string& key, const std::string& app, uint32_t pid) {
  logview::TClientSeen c;
  c.Key = key;
  c.Identity = Bytes(key);
  c.Service = "svc";
  c.AppName = app;
  c.ProcessId = pid;
  c.LastHeardUs = (QDateTime::currentMSecsSinceEpoch() - 5000) * 1000;
  return c;
}

// Replies differ only in format and data; the level is the same for each. The data is taken by
// value and moved into the message.
TLogMessageProtocol ReplyOf(int32_t format, TBytes data) {
  TLogMessageProtocol r;
  r.Level = static_cast<int32_t>(TLogLevel::Error);
  r.DataFormat = format;
  r.Data = std::move(data);
  return r;
}

// Holds a pane whose commands go into a list instead of to a broker. Tests act on the widgets or
// call Reply, then look at Sent and at the cells.
struct ProgramsPane : ::testing::Test {
  struct TSent {
    std::string Key;
    logview::TViewCommand Cmd;
  };
  // Declared before Pane because the pane's callback writes into it: members are built in order of
  // declaration and destroyed in reverse, so the list outlives the pane.
  std::vector<TSent> Sent;
  vrid::TProgramsPane Pane{[this](const std::string& key, const logview::TViewCommand& cmd) {
    Sent.push_back({key, cmd});
    return key != "gone";
  }};

  // Two programs are listed before each test, with nothing selected: "a" is alpha, process 11, and
  // "b" is beta, process 22.
  void SetUp() override { Pane.UpdatePrograms({Client("a", "alpha", 11), Client("b", "beta", 22)}); }
  // The row is looked up on each call because an update of the list can move it. The key must be
  // listed: RowOf gives -1 for an unknown one, for which item() returns null.
  QString Cell(const std::string& key, int column) { return Pane.Programs()->item(Pane.RowOf(key), column)->text(); }
};

}  // namespace

TEST_F(ProgramsPane, ListsTheProgramsHeardFrom) {
  ASSERT_EQ(Pane.Programs()->rowCount(), 2);
  EXPECT_EQ(Cell("b", vrid::TProgramsPane::ColApp), "beta");
  // The identity is shown in hexadecimal: the single byte 'b' is 0x62.
  EXPECT_EQ(Cell("b", vrid::TProgramsPane::ColIdentity), "62");
  EXPECT_EQ(Cell("b", vrid::TProgramsPane::ColProcess), "22");
  // The host stays empty until the program's own reply tells it, as the test of the replies shows.
  EXPECT_EQ(Cell("b", vrid::TProgramsPane::ColHost), "");
  EXPECT_TRUE(Cell("b", vrid::TProgramsPane::ColLastHeard).endsWith("(5 s ago)"))
      << Cell("b", vrid::TProgramsPane::ColLastHeard).toStdString();
  EXPECT_EQ(Cell("b", vrid::TProgramsPane::ColAlive), "not asked");

  // A new program sorting first keeps the selection on the same program.
  ASSERT_TRUE(Pane.SelectProgram("b"));
  // "b" moves from the second row to the third, so a selection remembered by row number would now
  // point at "a".
  Pane.UpdatePrograms({Client("0", "zero", 1), Client("a", "alpha", 11), Client("b", "beta", 22)});
  EXPECT_EQ(Pane.Programs()->rowCount(), 3);
  EXPECT_EQ(Pane.SelectedKey(), "b");
}

// Many past connections: the quiet ones are forgotten, at most MaxPrograms (the most
// recently heard) are listed, and rows that stay keep their cells (nothing rewritten).
TEST_F(ProgramsPane, ForgetsQuietProgramsKeepsTheNewestAndRewritesOnlyChanges) {
  std::vector<logview::TClientSeen> seen;
  const int64_t nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
  for (size_t i = 0; i < vrid::TProgramsPane::MaxPrograms + 500; ++i) {
    // Starting at 100000 gives the keys one width, so that sorting them as text agrees with their
    // numbers. Program i was last heard i seconds ago, so a higher number means an older program.
    logview::TClientSeen c = Client("k" + std::to_string(100000 + i), "p", static_cast<uint32_t>(i));
    c.LastHeardUs = nowUs - static_cast<int64_t>(i) * 1000000;  // k100000 heard last
    seen.push_back(c);
  }
  logview::TClientSeen quiet = Client("a-quiet", "q", 1);
  // The 64-bit factor is needed: two hours are 7,200,000,000 microseconds, more than a 32-bit int
  // can hold.
  quiet.LastHeardUs = nowUs - 2 * 3600 * int64_t(1000000);
  seen.push_back(quiet);
  Pane.UpdatePrograms(seen);
  ASSERT_EQ(Pane.Programs()->rowCount(), static_cast<int>(vrid::TProgramsPane::MaxPrograms));
  EXPECT_EQ(Pane.RowOf("a-quiet"), -1) << "not heard from for two hours";
  EXPECT_EQ(Pane.RowOf("a"), -1) << "gone from the broker's list";
  EXPECT_GE(Pane.RowOf("k100000"), 0);
  // Programs 0 to MaxPrograms - 1 fill the table exactly, so this is the first one over the limit.
  EXPECT_EQ(Pane.RowOf("k" + std::to_string(100000 + vrid::TProgramsPane::MaxPrograms)), -1) << "the oldest heard";

  // The same list again, one program with news: the other rows keep their very cells.
  QTableWidgetItem* kept = Pane.Programs()->item(Pane.RowOf("k100001"), vrid::TProgramsPane::ColApp);
  seen[0].Lost = 7;
  Pane.UpdatePrograms(seen);
  // Compares pointers, not texts: a cell replaced by a new item with the same text would fail
  // here.
  EXPECT_EQ(Pane.Programs()->item(Pane.RowOf("k100001"), vrid::TProgramsPane::ColApp), kept);
  EXPECT_EQ(Cell("k100000", vrid::TProgramsPane::ColLost), "7 records lost");
  EXPECT_EQ(Cell("k100001", vrid::TProgramsPane::ColLost), "");
  Pane.RefreshTimes();
  EXPECT_EQ(Pane.Programs()->rowCount(), static_cast<int>(vrid::TProgramsPane::MaxPrograms));
}

TEST_F(ProgramsPane, EachButtonSendsItsCommandToTheSelectedProgram) {
  EXPECT_FALSE(Pane.Button(LOG_FORMAT_ALIVE)->isEnabled());  // nothing selected
  ASSERT_TRUE(Pane.SelectProgram("b"));
  for (int32_t code : {LOG_FORMAT_ALIVE, LOG_FORMAT_REQINIT, LOG_FORMAT_LIVE_WATCHES, LOG_FORMAT_MEMORY_USAGE}) {
    SCOPED_TRACE(code);
    // Cleared for each button, so the count of one below belongs to this click alone.
    Sent.clear();
    Pane.Button(code)->click();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Key, "b");
    EXPECT_EQ(Sent[0].Cmd.Code, code);
    EXPECT_TRUE(Sent[0].Cmd.Args.empty());
  }
  Sent.clear();
  Pane.CommandText()->setText("say hello");
  // Enter and the button are two ways to send the same text. The second command also carries "say
  // hello", so sending must leave the text in the field.
  PressEnter(Pane.CommandText());
  Pane.Button(LOG_FORMAT_QE5)->click();
  ASSERT_EQ(Sent.size(), 2u);
  for (const auto& s : Sent) {
    EXPECT_EQ(s.Key, "b");
    EXPECT_EQ(s.Cmd.Code, LOG_FORMAT_QE5);
    // The typed text travels as zlib data in Args, whereas the four commands above carry no
    // arguments.
    const TBytes text = ZDecompress(s.Cmd.Args);
    EXPECT_EQ(std::string(text.begin(), text.end()), "say hello");
  }
}

TEST_F(ProgramsPane, ShowsEachReplyWhereItBelongs) {
  ASSERT_TRUE(Pane.SelectProgram("a"));
  std::vector<std::string> watchesFrom;
  Pane.SetOnWatches([&](const std::string& key, const std::string& app, const TLogLiveWatchesProtocol& w) {
    // A failed ASSERT here leaves only the lambda, not the test; the comparison of watchesFrom
    // further down would then fail as well.
    ASSERT_EQ(w.Watches.size(), 1u);
    watchesFrom.push_back(key + "/" + app + "/" + w.Watches[0].Value);
  });

  Pane.Reply("a", ReplyOf(LOG_FORMAT_REQINIT, Bytes("!n=BOX (me)\r\ncpu=BOX\r\nexe=/bin/alpha\r\n")));
  EXPECT_EQ(Pane.HostOf("a"), "BOX");
  EXPECT_EQ(Pane.HostOf("b"), "");
  EXPECT_EQ(Cell("a", vrid::TProgramsPane::ColHost), "BOX");
  ASSERT_EQ(Pane.Facts()->rowCount(), 3);
  EXPECT_EQ(Pane.Facts()->item(2, 1)->text(), "/bin/alpha");

  TLogMemoryUsageProtocol usage;
  // The address is shown as hexadecimal digits without a prefix, and the instance names are joined
  // with a comma and a space.
  usage.Entries.push_back({"TForm", 0xAB, 2, {{"Main"}, {"About"}}});
  Pane.Reply("a", ReplyOf(LOG_FORMAT_MEMORY_USAGE, Encode(usage)));
  ASSERT_EQ(Pane.MemoryUsage()->rowCount(), 1);
  EXPECT_EQ(Pane.MemoryUsage()->item(0, 0)->text(), "TForm");
  EXPECT_EQ(Pane.MemoryUsage()->item(0, 1)->text(), "AB");
  EXPECT_EQ(Pane.MemoryUsage()->item(0, 3)->text(), "Main, About");

  Pane.Reply("a", ReplyOf(LOG_FORMAT_QE5, ZCompress("All Good")));
  EXPECT_EQ(Pane.CommandReply()->toPlainText(), "All Good");
  // A reply that cannot be decompressed takes the place of the earlier text, so "All Good" does
  // not remain as if it were the newest answer.
  Pane.Reply("a", ReplyOf(LOG_FORMAT_QE5, Bytes("not zlib")));
  EXPECT_TRUE(Pane.CommandReply()->toPlainText().startsWith("cannot decode")) << Pane.CommandReply()->toPlainText().toStdString();

  TLogLiveWatchesProtocol w;
  w.Watches = {{"Count", "3", TWatchAlign::Left}};
  // "b" is not the selected program, yet its watches are passed on at once. The callback also gets
  // the name "beta", which the pane finds from the key.
  Pane.Reply("b", ReplyOf(LOG_FORMAT_LIVE_WATCHES, Encode(w)));
  Pane.Reply("b", ReplyOf(LOG_FORMAT_LIVE_WATCHES, Bytes("\xff")));  // undecodable: reported, not passed on
  EXPECT_EQ(watchesFrom, (std::vector<std::string>{"b/beta/3"}));
  EXPECT_TRUE(Pane.Status()->text().contains("could not be decoded"));

  // A reply of a program not selected waits until it is.
  Pane.Reply("b", ReplyOf(LOG_FORMAT_REQINIT, Bytes("cpu=OTHER\r\n")));
  EXPECT_EQ(Pane.Facts()->item(0, 1)->text(), "BOX (me)");
  ASSERT_TRUE(Pane.SelectProgram("b"));
  ASSERT_EQ(Pane.Facts()->rowCount(), 1);
  EXPECT_EQ(Pane.Facts()->item(0, 1)->text(), "OTHER");
  // "b" has sent no memory usage and no command reply, so selecting it must clear what was shown
  // for "a".
  EXPECT_EQ(Pane.MemoryUsage()->rowCount(), 0);
  EXPECT_TRUE(Pane.CommandReply()->toPlainText().isEmpty());
}

TEST_F(ProgramsPane, AliveMarksTheAnswerAndASilentProgramAsNoAnswer) {
  // Set before the first click, so that both questions below run on the short timeout.
  Pane.SetAliveTimeout(std::chrono::milliseconds(100));
  ASSERT_TRUE(Pane.SelectProgram("a"));
  Pane.Button(LOG_FORMAT_ALIVE)->click();
  // The state changes during the click itself, before any reply or timer is handled.
  EXPECT_EQ(Pane.AliveOf("a"), vrid::TProgramsPane::TAlive::Asking);
  Pane.Reply("a", ReplyOf(LOG_FORMAT_ALIVE, Bytes("AllGood")));
  EXPECT_EQ(Cell("a", vrid::TProgramsPane::ColAlive), "yes");

  ASSERT_TRUE(Pane.SelectProgram("b"));
  Pane.Button(LOG_FORMAT_ALIVE)->click();
  EXPECT_EQ(Cell("b", vrid::TProgramsPane::ColAlive), "asking...");
  // The timer fires only while events are processed, which WaitFor does until the state changes.
  ASSERT_TRUE(WaitFor([&] { return Pane.AliveOf("b") == vrid::TProgramsPane::TAlive::NoAnswer; }));
  EXPECT_EQ(Cell("b", vrid::TProgramsPane::ColAlive), "no answer");
  // a's timer ran out before b's: its answer stands.
  EXPECT_EQ(Pane.AliveOf("a"), vrid::TProgramsPane::TAlive::Yes);
  // The mark survives the next refresh of the list.
  Pane.UpdatePrograms({Client("a", "alpha", 11), Client("b", "beta", 22)});
  EXPECT_EQ(Cell("b", vrid::TProgramsPane::ColAlive), "no answer");
}

// ---- watches -------------------------------------------------------------------------------

namespace {

// Keeps the order of the pairs, which lets a test send the same watches in a different order.
TLogLiveWatchesProtocol WatchList(std::vector<std::pair<std::string, std::string>> pairs) {
  TLogLiveWatchesProtocol w;
  for (auto& [name, value] : pairs) w.Watches.push_back({name, value, TWatchAlign::Left});
  return w;
}

}  // namespace

TEST(WatchesGrid, UpdatesInPlaceMarksChangesAndGreysMissingWatches) {
  vrid::TWatchesGrid grid;
  grid.Update("p", "prog", WatchList({{"Form1.Caption", "Main"}, {"Count", "1"}, {"a.b.c", "x"}}));
  ASSERT_EQ(grid.Rows(), 3);
  // Looked up once and used through the whole test, which is right only because the grid never
  // moves the row of a known watch.
  const int caption = grid.RowOf("p", "Form1.Caption"), count = grid.RowOf("p", "Count"), abc = grid.RowOf("p", "a.b.c");
  auto text = [&](int row, int col) { return grid.Table()->item(row, col)->text(); };
  EXPECT_EQ(text(abc, vrid::TWatchesGrid::ColProgram), "prog");
  // The name is split at its last dot: "a.b.c" gives object "a.b" and property "c". A name without
  // a dot, such as "Count", is all property and has an empty object.
  EXPECT_EQ(text(abc, vrid::TWatchesGrid::ColObject), "a.b");
  EXPECT_EQ(text(abc, vrid::TWatchesGrid::ColProperty), "c");
  EXPECT_EQ(text(count, vrid::TWatchesGrid::ColObject), "");
  EXPECT_EQ(text(count, vrid::TWatchesGrid::ColProperty), "Count");
  // A watch seen for the first time has no earlier value to differ from, so it is not marked as
  // changed.
  for (int row : {caption, count, abc}) EXPECT_FALSE(grid.ChangedAt(row));

  // The order is reversed, Count goes from 1 to 2 and a.b.c is left out. Rows must be matched by
  // name, not by position, and the absent watch keeps its row.
  grid.Update("p", "prog", WatchList({{"Count", "2"}, {"Form1.Caption", "Main"}}));
  ASSERT_EQ(grid.Rows(), 3);
  EXPECT_EQ(grid.RowOf("p", "Count"), count);
  EXPECT_EQ(grid.ValueAt(count), "2");
  EXPECT_TRUE(grid.ChangedAt(count));
  EXPECT_TRUE(grid.Table()->item(count, vrid::TWatchesGrid::ColValue)->font().bold());
  EXPECT_FALSE(grid.ChangedAt(caption));
  EXPECT_FALSE(grid.Table()->item(caption, vrid::TWatchesGrid::ColValue)->font().bold());
  EXPECT_TRUE(grid.MissingAt(abc));
  // The last known value stays readable in grey instead of being blanked.
  EXPECT_EQ(grid.ValueAt(abc), "x");
  EXPECT_EQ(grid.Table()->item(abc, vrid::TWatchesGrid::ColValue)->foreground().color(), QColor(Qt::gray));

  // The bold mark compares with the previous update only: Count is 2 again, so the mark goes. The
  // returning watch loses its grey.
  grid.Update("p", "prog", WatchList({{"Count", "2"}, {"Form1.Caption", "Main"}, {"a.b.c", "x"}}));
  EXPECT_FALSE(grid.ChangedAt(count));
  EXPECT_FALSE(grid.Table()->item(count, vrid::TWatchesGrid::ColValue)->font().bold());
  EXPECT_FALSE(grid.MissingAt(abc));

  // Another program's watch of the same name has its own row; it does not grey the first's.
  grid.Update("q", "other", WatchList({{"Count", "9"}}));
  EXPECT_EQ(grid.Rows(), 4);
  EXPECT_EQ(grid.ValueAt(grid.RowOf("q", "Count")), "9");
  EXPECT_EQ(grid.ValueAt(count), "2");
  EXPECT_FALSE(grid.MissingAt(caption));
}

TEST(WatchesGrid, RefreshBoxCallsTheHookOnItsTimer) {
  vrid::TWatchesGrid grid;
  int refreshes = 0;
  grid.SetOnRefresh([&] { ++refreshes; });
  // A short period keeps the test quick; the caption of the box does not follow it.
  grid.SetRefreshPeriod(std::chrono::milliseconds(10));
  EXPECT_EQ(grid.RefreshBox()->text(), "Refresh every second");
  grid.RefreshBox()->setChecked(true);
  // At least three calls show a repeating timer, not a single shot. The count is a lower bound
  // because more may arrive before the condition is checked.
  ASSERT_TRUE(WaitFor([&] { return refreshes >= 3; }));
  grid.RefreshBox()->setChecked(false);
  // The count is taken after the box is cleared, and events are then processed once, so a timer
  // event still delivered would raise it.
  const int after = refreshes;
  QCoreApplication::processEvents();
  EXPECT_EQ(refreshes, after);
}
