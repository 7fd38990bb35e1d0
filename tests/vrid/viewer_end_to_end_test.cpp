// The viewer's window (offscreen) as the broker of a real program that logs through the
// process-wide logger: its records appear, the level buttons and the search box narrow
// them, the programs pane's buttons reach the program and show its replies, the watches
// grid follows the program's running watch, and everything lands in the store. Also: an
// endpoint already taken is reported in the window, which still opens.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cloudlog/fresh_port.h"
#include "korvane/cloudlog/cloud_log.h"
#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/cloudlog/log_records.h"
#include "korvane/cloudlog/zcertificate.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "logbroker/log_view_broker.h"
#include "logstore/record_store.h"
#include "vrid/main_window.h"
#include "vrid/programs_pane.h"
#include "vrid/record_filter.h"
#include "vrid/record_model.h"
#include "vrid/records_pane.h"
#include "vrid/text_limits.h"
#include "vrid/watches_grid.h"
#include "vrid_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vrid::testing::WaitFor;

// The test sender as a child process, stopped by SIGTERM and reaped when the object goes.
class TSender {
 public:
  explicit TSender(int port) {
    const char* bin = std::getenv("KORVANE_TEST_BIN");
    std::string path = std::string(bin ? bin : "") + "/tests/vrid_test_sender";
    std::string portText = std::to_string(port);
    FPid = ::fork();
    if (FPid == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      char* argv[] = {path.data(), const_cast<char*>("127.0.0.1"), portText.data(), const_cast<char*>("20"), nullptr};
      ::execv(path.c_str(), argv);
      ::_exit(127);
    }
  }
  ~TSender() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
  }

 private:
  pid_t FPid = -1;
};

struct TTempDir {
  fs::path Dir = fs::temp_directory_path() / ("korvane-vrid-e2e-" + std::to_string(::getpid()));
  TTempDir() { fs::create_directories(Dir); }
  ~TTempDir() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

int PortOf(const std::string& endpoint) { return std::stoi(endpoint.substr(endpoint.rfind(':') + 1)); }

// Whether every shown row passes `check` (given its source row), and there is at least one.
bool EveryShownRow(vrid::TFilteredRecords& shown, const std::function<bool(const vrid::TRecordModel::TRow&)>& check) {
  if (shown.Refiltering() || shown.Size() == 0) return false;
  for (size_t i = 0; i < shown.Size(); ++i)
    if (!check(shown.Source().Row(shown.SourceRow(i)))) return false;
  return true;
}

}  // namespace

uint32_t ClassId(const vrid::TRecordModel& model, const char* name) {
  uint32_t id = 0;
  model.Classes().Find(name, id);
  return id;
}

TEST(VridEndToEnd, ARealProgramLogsToTheWindowAndAnswersItsCommands) {
  const char* bin = std::getenv("KORVANE_TEST_BIN");
  if (!bin || !fs::exists(std::string(bin) + "/tests/vrid_test_sender")) GTEST_SKIP() << "vrid_test_sender not built";
  TTempDir temp;
  vrid::TVridOptions options;
  options.Bind = cloudlog::testing::FreshLoopbackEndpoint();
  options.StorePath = (temp.Dir / "vrid.db").string();
  vrid::TMainWindow window(options);
  window.show();
  ASSERT_TRUE(window.Listening()) << window.StartError();
  TSender sender(PortOf(window.Endpoint()));

  // Records of both classes and every level the sender logs appear in the table.
  vrid::TRecordsPane& records = window.Records();
  vrid::TRecordModel& model = records.Model();
  ASSERT_TRUE(WaitFor([&] {
    return model.LevelCount(vrid::LevelBucket(3)) > 0 && model.Size() >= 20;
  })) << "records shown: " << model.Size();

  // The Error button alone: only errors are shown.
  for (int level = 0; level < vrid::LevelBuckets; ++level)
    if (level != 3 && records.LevelButton(level) && records.LevelButton(level)->isChecked())
      records.LevelButton(level)->click();
  vrid::TFilteredRecords& shown = records.Filtered();
  EXPECT_TRUE(WaitFor([&] { return EveryShownRow(shown, [](const auto& row) { return row.Level == 3; }); }));

  // Every level again, and the search box: only the valve's records.
  for (int level = 0; level < vrid::LevelBuckets; ++level)
    if (records.LevelButton(level) && !records.LevelButton(level)->isChecked()) records.LevelButton(level)->click();
  records.SearchBox()->setText("VALVE");
  EXPECT_TRUE(WaitFor([&] {
    return EveryShownRow(shown, [&](const auto& row) {
      std::string text(model.Text(row));
      return text.find("valve") != std::string::npos || model.ClassName(row).find("Valve") != std::string::npos;
    });
  }));
  records.SearchBox()->clear();

  // The "connected" record and the replies are System, never Error; a word found only in
  // the attached object dump ("feed pump") finds the record that carries it.
  ASSERT_TRUE(WaitFor([&] { return model.LevelCount(vrid::SystemBucket) > 0; }));
  for (size_t row = 0; row < model.Size(); ++row)
    EXPECT_EQ(model.Row(row).DataFormat < 0, vrid::RecordBucket(model.Row(row).Level, model.Row(row).DataFormat) ==
                                                 vrid::SystemBucket) << "row " << row;
  records.SearchBox()->setText("feed pump");
  EXPECT_TRUE(WaitFor([&] {
    return EveryShownRow(shown, [&](const auto& row) { return model.Text(row) == "pump state"; });
  }));
  records.SearchBox()->clear();

  // The program is listed; its buttons reach it and the replies show where they belong.
  vrid::TProgramsPane& programs = window.Programs();
  std::string key;
  ASSERT_TRUE(WaitFor([&] {
    auto clients = window.Broker().Clients();
    if (!clients.empty()) key = clients.front().Key;
    return !key.empty() && programs.SelectProgram(key);
  }));
  programs.Button(cloudlog::LOG_FORMAT_ALIVE)->click();
  EXPECT_TRUE(WaitFor([&] { return programs.AliveOf(key) == vrid::TProgramsPane::TAlive::Yes; }));
  programs.Button(cloudlog::LOG_FORMAT_REQINIT)->click();
  EXPECT_TRUE(WaitFor([&] { return programs.Facts()->rowCount() > 2; }));
  EXPECT_FALSE(programs.HostOf(key).empty());
  programs.CommandText()->setText("status please");
  programs.Button(cloudlog::LOG_FORMAT_QE5)->click();
  EXPECT_TRUE(WaitFor([&] { return programs.CommandReply()->toPlainText().contains("All Good"); }));
  programs.Button(cloudlog::LOG_FORMAT_MEMORY_USAGE)->click();
  // The sender registers no instances: the reply carries its resident memory alone.
  EXPECT_TRUE(WaitFor([&] { return programs.Allocated()->text().startsWith("Allocated: "); }));
  EXPECT_FALSE(programs.Allocated()->text().startsWith("Allocated: 0 "));

  // The program's class loggers are listed and one is switched off from the table: the
  // program answers with its new list, and TValve's records stop.
  programs.Button(cloudlog::LOG_FORMAT_CLASS_LOGGERS)->click();
  QTableWidget* classes = programs.Classes()->Table();
  int valveRow = -1;
  ASSERT_TRUE(WaitFor([&] {
    for (int row = 0; row < classes->rowCount(); ++row)
      if (classes->item(row, 0) && classes->item(row, 0)->text() == "TValve") valveRow = row;
    return valveRow >= 0;
  })) << "class rows: " << classes->rowCount();
  EXPECT_EQ(classes->item(valveRow, 1)->checkState(), Qt::Checked);
  classes->item(valveRow, 1)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(WaitFor([&] {
    for (int row = 0; row < classes->rowCount(); ++row)
      if (classes->item(row, 0) && classes->item(row, 0)->text() == "TValve")
        return classes->item(row, 1)->checkState() == Qt::Unchecked;
    return false;
  }));
  // Once the pump's records show that what was on its way arrived, the valve's stay put.
  const auto pumpGrew = [&](uint64_t from) {
    return WaitFor([&] { return model.ClassCount(ClassId(model, "TPump")) >= from + 8; });
  };
  ASSERT_TRUE(pumpGrew(model.ClassCount(ClassId(model, "TPump"))));
  const uint64_t valveAfterSwitch = model.ClassCount(ClassId(model, "TValve"));
  ASSERT_TRUE(pumpGrew(model.ClassCount(ClassId(model, "TPump"))));
  EXPECT_EQ(model.ClassCount(ClassId(model, "TValve")), valveAfterSwitch);

  // The watches grid refreshes itself: the logger's record count keeps changing.
  vrid::TWatchesGrid& watches = window.Watches();
  watches.SetRefreshPeriod(200ms);
  watches.RefreshBox()->setChecked(true);
  int countRow = -1;
  ASSERT_TRUE(WaitFor([&] {
    for (int row = 0; row < watches.Rows(); ++row)
      if (watches.Table()->item(row, vrid::TWatchesGrid::ColProperty) &&
          watches.Table()->item(row, vrid::TWatchesGrid::ColProperty)->text() == "count") countRow = row;
    return countRow >= 0;
  })) << "watch rows: " << watches.Rows();
  const QString first = watches.ValueAt(countRow);
  EXPECT_TRUE(WaitFor([&] { return watches.ValueAt(countRow) != first && watches.ChangedAt(countRow); }));
  watches.RefreshBox()->setChecked(false);

  // What was shown was stored too.
  ASSERT_NE(window.Store(), nullptr);
  ASSERT_TRUE(window.Store()->Flush(10s));
  logstore::TRecordQuery query;
  query.LogClass = "TValve";
  query.Limit = 5;
  logstore::TQueryStatus status;
  EXPECT_FALSE(window.Store()->Reader().Fetch(query, &status).empty()) << status.Error;
}

TEST(VridEndToEnd, AnEndpointTakenIsShownAndTheWindowStillOpens) {
  TTempDir temp;
  logview::TLogViewBroker first(false, {}, nullptr);
  ASSERT_TRUE(first.Bind("tcp://127.0.0.1:*", cloudlog::TZSocketType::Router));
  vrid::TVridOptions options;
  options.Bind = first.BoundEndpoint();
  options.StorePath = (temp.Dir / "vrid.db").string();
  vrid::TMainWindow window(options);
  window.show();
  EXPECT_FALSE(window.Listening());
  EXPECT_NE(window.StartError().find("cannot listen on " + options.Bind), std::string::npos) << window.StartError();
  auto* problem = window.findChild<QLabel*>("problem");
  ASSERT_NE(problem, nullptr);
  EXPECT_TRUE(problem->isVisible());
  EXPECT_TRUE(problem->text().contains("--bind"));
  EXPECT_TRUE(window.StatusText().contains("Not listening"));
}

TEST(VridEndToEnd, WithACurveSecretOnlyClientsThatKnowItsKeyAreHeard) {
  TTempDir temp;
  const cloudlog::TZCertificate certificate;
  const std::string secretFile = (temp.Dir / "vrid.cert").string();
  certificate.Save(secretFile);
  vrid::TVridOptions options;
  options.Bind = cloudlog::testing::FreshLoopbackEndpoint();
  options.StorePath = (temp.Dir / "vrid.db").string();
  options.CurveSecretFile = secretFile;
  vrid::TMainWindow window(options);
  window.show();
  ASSERT_TRUE(window.Listening()) << window.StartError();

  auto send = [](cloudlog::TZMQClientProtocol& client, const std::string& text) {
    cloudlog::TLogMessageProtocol r;
    r.AppName = "curve-client";
    r.LogClass = "TCurve";
    r.MessageText = text;
    cloudlog::TZMessage m;
    m.PushProtocolBuffer(r);
    client.Send("svc", m);
  };
  cloudlog::TZMQClientProtocol plain;
  ASSERT_TRUE(plain.Connect(window.Endpoint(), "", cloudlog::TZSocketType::Dealer));
  send(plain, "in the clear");
  cloudlog::TZMQClientProtocol secure;
  ASSERT_TRUE(secure.Connect(window.Endpoint(), certificate.PublicTxt(), cloudlog::TZSocketType::Dealer));
  send(secure, "first over curve");
  send(secure, "second over curve");

  vrid::TRecordModel& model = window.Records().Model();
  ASSERT_TRUE(WaitFor([&] { return model.Size() >= 2; })) << "records shown: " << model.Size();
  // The plain client's record, sent first, never arrives: the handshake refuses it.
  for (size_t i = 0; i < model.Size(); ++i) EXPECT_NE(std::string(model.Text(model.Row(i))), "in the clear");
  EXPECT_EQ(window.Broker().Records(), 2u);
}

// A program whose information names a 1 MiB host, then sends 500 small records: the host is
// cut to MaxNameBytes wherever the viewer keeps it (the programs pane, the table, each
// stored record), never multiplied by the records.
TEST(VridEndToEnd, AHugeHostIsCutAndNotCopiedIntoEveryRecord) {
  TTempDir temp;
  vrid::TVridOptions options;
  options.Bind = cloudlog::testing::FreshLoopbackEndpoint();
  options.StorePath = (temp.Dir / "vrid.db").string();
  vrid::TMainWindow window(options);
  window.show();
  ASSERT_TRUE(window.Listening()) << window.StartError();
  const std::string savedInfo = cloudlog::LoggerInfoStr();
  cloudlog::SetLoggerInfoStr("!n=" + std::string(size_t(1) << 20, 'h') + " (someone)\r\nos=test\r\n");
  {
    cloudlog::TCloudLogger sender;
    sender.SetBroker(window.Endpoint());
    sender.Send("svc", "first", 0, 0, {}, "TMain", {});
    vrid::TProgramsPane& programs = window.Programs();
    // The information reply has come once the pane knows the host.
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& c : window.Broker().Clients())
        if (!programs.HostOf(c.Key).empty()) return true;
      return false;
    }));
    for (int i = 0; i < 500; ++i) sender.Send("svc", "record " + std::to_string(i), 0, 0, {}, "TMain", {});
    ASSERT_TRUE(WaitFor([&] { return window.Broker().Records() >= 503; })) << window.Broker().Records();
    for (const auto& c : window.Broker().Clients()) EXPECT_EQ(programs.HostOf(c.Key).size(), vrid::MaxNameBytes);
  }
  cloudlog::SetLoggerInfoStr(savedInfo);

  vrid::TRecordModel& model = window.Records().Model();
  ASSERT_TRUE(WaitFor([&] { return model.Size() >= 503; })) << model.Size();
  EXPECT_EQ(model.Record(model.Size() - 1).Host.size(), vrid::MaxNameBytes) << "the program's host, once";
  ASSERT_TRUE(window.Store()->Flush(20s));
  size_t hostBytes = 0, records = 0;
  window.Store()->Reader().Query(logstore::TRecordQuery{}, [&](const logstore::TStoredRecord& r) {
    hostBytes += r.Host.size();
    ++records;
    return true;
  });
  EXPECT_GE(records, 501u);
  EXPECT_LE(hostBytes, records * vrid::MaxNameBytes);
}
