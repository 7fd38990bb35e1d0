// One history for a team, with real processes on one real PostgreSQL server (one for the
// whole program): two terminal viewers storing into one database and a third process
// querying it; a broker restarted on the database counting the gap from what it kept; a
// vrid window that shows another broker's records live, lists its programs without
// commands, and shows the database's outage and recovery; and passwords never shown.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "cloudlog/fresh_port.h"
#include "cloudlog/numbering_sender.h"
#include "cloudlog/viewer_process.h"
#include "logstore/pg_connection.h"
#include "logstore/pg_record_reader.h"
#include "logstore/record_reader.h"
#include "logstore/record_store.h"
#include "main_window.h"
#include "pg_test_server.h"
#include "programs_pane.h"
#include "record_model.h"
#include "records_pane.h"
#include "vrid/vrid_test_support.h"

using cloudlog::testing::TNumberingSender;
using cloudlog::testing::TViewer;
using cloudlog::testing::ViewerPath;
using logstore::testing::TPgTestServer;
using vrid::testing::WaitFor;

namespace {

std::unique_ptr<TPgTestServer> GServer;
constexpr const char* Password = "T3am-s3cret";

class TTeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GServer || !GServer->Ready()) GTEST_SKIP() << "no PostgreSQL server here: " << (GServer ? GServer->Error() : "");
    if (ViewerPath().empty()) GTEST_SKIP() << "korvane-logview not built";
    Database = GServer->CreateDatabase();
    ASSERT_FALSE(Database.empty()) << GServer->Error();
    // A role of its own with a password, owning the database (it makes the layout).
    ASSERT_TRUE(GServer->Run("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'team') THEN"
                             " CREATE ROLE team LOGIN PASSWORD '" + std::string(Password) + "'; END IF; END $$;"
                             "ALTER DATABASE " + Database + " OWNER TO team"))
        << GServer->Error();
    Uri = GServer->Uri(Database);
    SecretUri = GServer->TcpUri(Database, "team", Password);
  }

  // A viewer storing into `store`, bound to a free port; its endpoint from its banner
  // (after the password warning, when there is one).
  std::unique_ptr<TViewer> StartViewer(const std::string& store, std::string& endpoint,
                                       std::vector<std::string>* before = nullptr) {
    auto v = std::make_unique<TViewer>(
        std::vector<std::string>{"--bind", "tcp://127.0.0.1:*", "--seconds", "600", "--store", store});
    const std::string prefix = "korvane-logview: listening on ";
    for (int i = 0; i < 5; ++i) {
      std::string line = v->Line(true, 20000);
      if (line.rfind(prefix, 0) == 0) {
        endpoint = line.substr(prefix.size());
        return v;
      }
      if (before) before->push_back(line);
    }
    ADD_FAILURE() << "no banner";
    return v;
  }

  // Stops the viewer the orderly way; its standard error to the end.
  static std::vector<std::string> Stop(TViewer& v) {
    v.Signal(SIGTERM);
    EXPECT_EQ(v.Wait(), 0);
    return v.LinesToEnd(true, 5000);
  }

  std::string Database, Uri, SecretUri;
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

void ExpectNoPassword(const std::vector<std::string>& lines) {
  for (const auto& l : lines) EXPECT_EQ(l.find(Password), std::string::npos) << l;
}

}  // namespace

TEST_F(TTeamTest, TwoViewersStoreIntoOneDatabaseAndAThirdProcessQueriesBoth) {
  std::string endpointA, endpointB;
  std::vector<std::string> banner;
  auto a = StartViewer(SecretUri, endpointA, &banner);
  auto b = StartViewer(Uri, endpointB);
  ASSERT_FALSE(endpointA.empty());
  ASSERT_FALSE(endpointB.empty());
  {
    TNumberingSender toA(endpointA), toB(endpointB);
    for (uint64_t i = 1; i <= 3; ++i) {
      toA.Send(i, "from a " + std::to_string(i), "alpha", 11);
      toB.Send(i, "from b " + std::to_string(i), "beta", 22);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(a->Line().empty());
      EXPECT_FALSE(b->Line().empty());
    }
  }
  std::vector<std::string> errorsA = Stop(*a), errorsB = Stop(*b);
  EXPECT_TRUE(Contains(errorsA, "korvane-logview: 3 records stored, 0 dropped, 0 failed")) << Joined(errorsA);
  EXPECT_TRUE(Contains(errorsB, "korvane-logview: 3 records stored, 0 dropped, 0 failed")) << Joined(errorsB);
  // The password is warned about once, shown never.
  ASSERT_EQ(banner.size(), 1u) << Joined(banner);
  EXPECT_NE(banner[0].find(logstore::MaskedUri(SecretUri)), std::string::npos) << banner[0];
  EXPECT_NE(banner[0].find("password"), std::string::npos) << banner[0];
  ExpectNoPassword(banner);
  ExpectNoPassword(errorsA);

  // A third process sees both brokers' records, in the order they were stored.
  TViewer query({"--query", "--store", SecretUri});
  std::vector<std::string> lines = query.LinesToEnd();
  EXPECT_EQ(query.Wait(), 0);
  ASSERT_EQ(lines.size(), 6u) << Joined(lines);
  size_t fromA = 0;
  for (const auto& l : lines) fromA += l.find("from a") != std::string::npos;
  EXPECT_EQ(fromA, 3u) << Joined(lines);
  ExpectNoPassword(query.LinesToEnd(true, 2000));

  // Each record names its broker: this machine and each viewer's bound endpoint.
  logstore::TPgRecordReader reader(Uri);
  std::vector<logstore::TPgBroker> brokers;
  ASSERT_TRUE(reader.Brokers(brokers).Ok());
  std::set<std::string> endpoints;
  for (const auto& br : brokers) endpoints.insert(br.Endpoint);
  EXPECT_EQ(endpoints, (std::set<std::string>{endpointA, endpointB}));
  const auto stored = reader.Fetch({});
  std::set<int32_t> ids;
  for (const auto& r : stored) ids.insert(r.BrokerId);
  EXPECT_EQ(ids.size(), 2u);

  // A query that cannot reach the server says why, with the password masked.
  TViewer refused({"--query", "--store", "postgresql://team:" + std::string(Password) + "@127.0.0.1:1/none"});
  std::vector<std::string> why = refused.LinesToEnd(true, 10000);
  EXPECT_EQ(refused.Wait(), 1);
  ASSERT_FALSE(why.empty());
  ExpectNoPassword(why);
}

// What a program sent while no broker took it counts as lost when a broker started again
// on the database hears it, from the numbers the database kept.
TEST_F(TTeamTest, ABrokerRestartedOnTheDatabaseCountsTheGap) {
  auto burst = [&](std::initializer_list<uint64_t> numbers, size_t expectLines) {
    std::string endpoint;
    auto v = StartViewer(Uri, endpoint);
    TNumberingSender sender(endpoint);
    for (uint64_t s : numbers) sender.Send(s, "burst", "numbered", 4242);
    std::vector<std::string> lines;
    for (size_t i = 0; i < expectLines; ++i) lines.push_back(v->Line());
    std::vector<std::string> errors = Stop(*v);
    lines.insert(lines.end(), errors.begin(), errors.end());
    return lines;
  };
  burst({1, 2, 3}, 3);
  const std::vector<std::string> second = burst({10, 11}, 3);
  EXPECT_EQ(second[0], "6 records lost: numbered (process 4242)") << Joined(second);
  EXPECT_TRUE(Contains(second, "korvane-logview: 6 records lost (gaps in sequence numbers), 0 late or repeated"))
      << Joined(second);
  // The database keeps the losses with the records.
  logstore::TRecordReader reader(Uri);
  const auto programs = reader.LastSequences();
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].LastSequence, 11u);
  EXPECT_EQ(programs[0].Lost, 6u);
}

TEST_F(TTeamTest, VridShowsAnotherBrokersRecordsLiveAndItsOwnOnce) {
  vrid::TVridOptions options;
  options.Bind = cloudlog::testing::FreshLoopbackEndpoint();
  options.StorePath = SecretUri;
  vrid::TMainWindow window(options);
  window.show();
  ASSERT_TRUE(window.Listening()) << window.StartError();
  ASSERT_TRUE(window.Following());
  EXPECT_EQ(window.windowTitle().toStdString().find(Password), std::string::npos);

  // Its own program: shown live, stored, and not shown a second time from the database.
  TNumberingSender own(window.Endpoint());
  own.Send(1, "own record", "mine", 1);
  vrid::TRecordModel& model = window.Records().Model();
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t i = 0; i < model.Size(); ++i) n += model.Record(i).Record.MessageText == text;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return count("own record") == 1 && window.Store()->Stats().Written == 1; }));

  // Another broker's program: its record arrives through the database.
  std::string other;
  auto viewer = StartViewer(Uri, other);
  TNumberingSender theirs(other);
  theirs.Send(1, "their record", "yours", 2);
  ASSERT_TRUE(WaitFor([&] { return count("their record") == 1; })) << "records shown: " << model.Size();
  EXPECT_EQ(count("own record"), 1u);

  // Both programs listed, each with its broker; commands only for our own.
  vrid::TProgramsPane& programs = window.Programs();
  ASSERT_TRUE(WaitFor([&] { return programs.Programs()->rowCount() == 2; }));
  int remoteRow = -1, ownRow = -1;
  for (int row = 0; row < 2; ++row) {
    const std::string app = programs.Programs()->item(row, vrid::TProgramsPane::ColApp)->text().toStdString();
    (app == "yours" ? remoteRow : ownRow) = row;
  }
  ASSERT_GE(remoteRow, 0);
  ASSERT_GE(ownRow, 0);
  const std::string remoteBroker =
      programs.Programs()->item(remoteRow, vrid::TProgramsPane::ColBroker)->text().toStdString();
  const std::string ownBroker = programs.Programs()->item(ownRow, vrid::TProgramsPane::ColBroker)->text().toStdString();
  EXPECT_NE(remoteBroker.find(other), std::string::npos) << remoteBroker;
  EXPECT_NE(ownBroker.find(window.Endpoint()), std::string::npos) << ownBroker;
  programs.Programs()->selectRow(remoteRow);
  EXPECT_FALSE(programs.Button(cloudlog::LOG_FORMAT_ALIVE)->isEnabled());
  programs.Programs()->selectRow(ownRow);
  EXPECT_TRUE(programs.Button(cloudlog::LOG_FORMAT_ALIVE)->isEnabled());
  Stop(*viewer);

  // The database goes away and comes back: the window says so, then no more; never the password.
  auto* problem = window.findChild<QLabel*>("problem");
  ASSERT_NE(problem, nullptr);
  ASSERT_TRUE(GServer->Halt());
  EXPECT_TRUE(WaitFor([&] { return problem->isVisible() && problem->text().startsWith("Record store:"); }));
  EXPECT_EQ(problem->text().toStdString().find(Password), std::string::npos);
  ASSERT_TRUE(GServer->Resume()) << GServer->Error();
  EXPECT_TRUE(WaitFor([&] { return !problem->isVisible(); })) << problem->text().toStdString();
  EXPECT_EQ(window.StatusText().toStdString().find(Password), std::string::npos);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  GServer = std::make_unique<TPgTestServer>();
  const int rc = RUN_ALL_TESTS();
  GServer.reset();
  return rc;
}
