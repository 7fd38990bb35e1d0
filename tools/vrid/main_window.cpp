#include "main_window.h"

#include <QDockWidget>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>
#include <unistd.h>

#include "details_pane.h"
#include "korvane/cloudlog/log_records.h"
#include "korvane/cloudlog/zcertificate.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/rtl/message_manager.h"
#include "logbroker/log_view_broker.h"
#include "logstore/pg_connection.h"
#include "logstore/pg_record_reader.h"
#include "logstore/record_store.h"
#include "logstore/store_time.h"
#include "programs_pane.h"
#include "record_details.h"
#include "record_feed.h"
#include "records_pane.h"
#include "text_limits.h"
#include "watches_grid.h"
#include "menu_bar.h"
#include "time_histogram.h"
#include "window_layout.h"

namespace vrid {

namespace {

using namespace std::chrono_literals;

constexpr auto StatusInterval = 500ms;
constexpr size_t HistoryRecords = 200000;
constexpr size_t MaxKnownHosts = 4096;  // programs whose host is kept for the store
constexpr auto ListInterval = 10s;      // the broker's list is read at least this often

// Copies byte for byte with no change of encoding; zero bytes are kept.
std::string InfoText(const cloudlog::TBytes& data) { return std::string(data.begin(), data.end()); }

// Digits are grouped by the user's locale, so 1234567 reads 1,234,567 in an English one.
QString Count(uint64_t n) { return QLocale().toString(static_cast<qulonglong>(n)); }

}  // namespace

TMainWindow::TMainWindow(const TVridOptions& options, QWidget* parent) : QMainWindow(parent), FOptions(options) {
  FStoreText = StorePathOf(FOptions);
  setWindowTitle(logstore::IsPgUri(FStoreText) ? QString::fromStdString("vrid — " + logstore::MaskedUri(FStoreText))
                                               : QStringLiteral("vrid"));
  resize(1400, 860);
  FFeed = std::make_unique<TRecordFeed>();
  OpenStore();
  BuildPanes();
  FLayout = std::make_unique<TWindowLayout>(*this, *FRecords);
  BuildMenuBar({this, FRecords, FLayout.get(), FHistogram});
  FLayout->Restore();
  StartBroker();
  StartFollower();
  FRecords->LoadHistory(HistoryRecords);
  FRefresh = new QTimer(this);
  FRefresh->setInterval(StatusInterval);
  connect(FRefresh, &QTimer::timeout, this, [this] {
    RefreshPrograms();
    RefreshStatus();
  });
  FRefresh->start();
  RefreshStatus();
}

TMainWindow::~TMainWindow() {
  FLayout->Save();
  FRefresh->stop();
  // No more records: the follower and the worker stop before anything they hand records to goes.
  FFollower.reset();
  FBroker.reset();
  // The panes' own workers read the store: they go before it.
  delete takeCentralWidget();
  for (QDockWidget* dock : findChildren<QDockWidget*>()) delete dock;
  FRecords = nullptr;
  FDetails = nullptr;
  FPrograms = nullptr;
  FWatches = nullptr;
  FStore.reset();
}

void TMainWindow::OpenStore() {
  if (FOptions.NoStore) return;
  const std::string& path = FStoreText;
  if (!logstore::IsPgUri(path)) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  }
  logstore::TStoreOptions o;
  o.MaxRecords = FOptions.KeepRecords;
  o.MaxAge = FOptions.KeepAge;
  o.WriterNice = 5;  // the window first: the writer catches up from its queue
  // Reports come on the store's writer thread (or here, for the opening).
  FStore = logstore::OpenRecordStore(path, o, [this](const logstore::TStoreEvent& e) { ReportStore(e); });
}

// The store's and the follower's reports (their texts show a URI masked): on standard
// error, and while failing in the window.
void TMainWindow::ReportStore(const logstore::TStoreEvent& e) {
  std::fprintf(stderr, "vrid: %s\n", e.Text.c_str());
  QString text = e.Failing ? QString::fromStdString(e.Text) : QString();
  QMetaObject::invokeMethod(this, [this, text] {
    FStoreState = text.toStdString();
    if (FProblem && !FListening) return;  // the endpoint problem stays in front
    ShowProblem(text.isEmpty() ? QString() : "Record store: " + text);
  }, Qt::QueuedConnection);
}

void TMainWindow::StartFollower() {
  if (!FStore || !FStore->Open() || !logstore::IsPgUri(FStoreText)) return;
  // From the newest record there now: what came before is the history the pane loads.
  logstore::TRecordQuery newest;
  newest.Limit = 1;
  const std::vector<logstore::TStoredRecord> last = FStore->Reader().Fetch(newest);
  FFollower = std::make_unique<logstore::TPgFollower>(
      FStoreText, last.empty() ? 0 : last.front().Id,
      [this](std::vector<logstore::TStoredRecord>&& records) { TakeFollowed(std::move(records)); },
      [this](const logstore::TStoreEvent& e) { ReportStore(e); });
}

std::string TMainWindow::BrokerName(int32_t id) {
  auto it = FBrokerNames.find(id);
  if (it == FBrokerNames.end()) {
    std::vector<logstore::TPgBroker> brokers;
    logstore::TPgRecordReader reader(FStoreText);
    reader.Brokers(brokers);  // a role that may not read the brokers gets their numbers
    for (const auto& b : brokers)
      if (FBrokerNames.size() < MaxKnownHosts) FBrokerNames[b.Id] = CutToBytes(b.Host + " " + b.Endpoint, MaxNameBytes);
    // Not named (a newer broker than the list, or no right to read it): by number, and not
    // asked for again.
    it = FBrokerNames.try_emplace(id, "broker " + std::to_string(id)).first;
  }
  return it->second;
}

void TMainWindow::TakeFollowed(std::vector<logstore::TStoredRecord>&& records) {
  const int32_t own = FStore->BrokerId();
  // One row per program of another broker, whatever the number of its records here.
  std::map<std::string, TProgramsPane::TRemoteProgram> programs;
  for (logstore::TStoredRecord& r : records) {
    // This broker's own records came live already: 0 means none of ours is stored yet.
    if (r.BrokerId == own && own != 0) continue;
    const logstore::TStoredRecord& c = r;
    const std::string key = TProgramsPane::RemoteKey(c.BrokerId, c.Record.AppName, c.Record.ProcessId, c.Record.ClientID);
    auto [it, added] = programs.try_emplace(key);
    TProgramsPane::TRemoteProgram& p = it->second;
    if (added) {
      p.Seen.Key = key;
      p.Seen.AppName = CutToBytes(c.Record.AppName, MaxNameBytes);
      p.Seen.ProcessId = c.Record.ProcessId;
      p.Seen.Service = CutToBytes(c.Service, MaxNameBytes);
      p.Seen.Identity = c.Identity.size() > 64 ? cloudlog::TBytes(c.Identity.begin(), c.Identity.begin() + 64) : c.Identity;
      p.Seen.FirstHeardUs = c.ReceivedUs;
      p.Broker = BrokerName(c.BrokerId);
    }
    p.Seen.LastHeardUs = std::max(p.Seen.LastHeardUs, c.ReceivedUs);
    ++p.Seen.Records;
    p.Seen.Lost += c.LostBefore;
    if (!c.Host.empty()) p.Host = CutToBytes(c.Host, MaxNameBytes);
    logstore::TReceivedRecord shown = std::move(r);
    if (shown.Record.MessageText.size() > MaxKeptTextBytes)
      shown.Record.MessageText = CutToBytes(shown.Record.MessageText, MaxKeptTextBytes);
    FFeed->Post(std::move(shown));
  }
  if (programs.empty()) return;
  std::vector<TProgramsPane::TRemoteProgram> list;
  list.reserve(programs.size());
  for (auto& [key, p] : programs) list.push_back(std::move(p));
  QMetaObject::invokeMethod(this, [this, list = std::move(list)] {
    if (FPrograms) FPrograms->UpdateRemotePrograms(list);
  }, Qt::QueuedConnection);
}

void TMainWindow::BuildPanes() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  FProblem = new QLabel(central);
  FProblem->setObjectName("problem");
  FProblem->setWordWrap(true);
  FProblem->setStyleSheet("QLabel { background: #b3261e; color: white; padding: 6px; font-weight: bold; }");
  FProblem->hide();
  layout->addWidget(FProblem);
  const logstore::TRecordReader* reader = FStore && FStore->Open() ? &FStore->Reader() : nullptr;
  FRecords = new TRecordsPane(*FFeed, reader, central);
  FHistogram = new THistogramStrip(FRecords->Filtered(), central);
  connect(FHistogram, &THistogramStrip::RangeSelected, FRecords, &TRecordsPane::SetTimeRange);
  layout->addWidget(FHistogram);
  layout->addWidget(FRecords, 1);
  setCentralWidget(central);

  auto dock = [this](const QString& title, QWidget* w, Qt::DockWidgetArea area) {
    auto* d = new QDockWidget(title, this);
    d->setObjectName(title);
    d->setWidget(w);
    d->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(area, d);
    return d;
  };
  // The details take the whole right side; programs and watches sit under the records.
  setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
  FDetails = new TDetailsPane();
  QDockWidget* details = dock("Details", FDetails, Qt::RightDockWidgetArea);
  FPrograms = new TProgramsPane([this](const std::string& key, const logview::TViewCommand& cmd) {
    return FBroker && FBroker->SendTo(key, cmd);
  });
  QDockWidget* programs = dock("Programs", FPrograms, Qt::BottomDockWidgetArea);
  FWatches = new TWatchesGrid();
  QDockWidget* watches = dock("Watches", FWatches, Qt::BottomDockWidgetArea);
  splitDockWidget(programs, watches, Qt::Horizontal);
  resizeDocks({programs}, {280}, Qt::Vertical);
  resizeDocks({details}, {440}, Qt::Horizontal);

  FPrograms->SetOnWatches([this](const std::string& key, const std::string& app,
                                 const cloudlog::TLogLiveWatchesProtocol& w) { FWatches->Update(key, app, w); });
  FRecords->SetOnSelected([this](const logstore::TReceivedRecord* r) { FDetails->Show(r); });
  // The grid asks every program for its watches; each answers into its own rows.
  FWatches->SetOnRefresh([this] {
    if (FBroker) FBroker->SendToAll(logview::TViewCommand{cloudlog::LOG_FORMAT_LIVE_WATCHES, {}});
  });

  FStatus = new QLabel(this);
  FStatus->setObjectName("status");
  statusBar()->addWidget(FStatus, 1);
}

void TMainWindow::StartBroker() {
  // Each program is asked once, on its first record, for its information (its host comes
  // from there) and whether it is alive.
  std::vector<logview::TViewCommand> initial = {{cloudlog::LOG_FORMAT_REQINIT, {}}, {cloudlog::LOG_FORMAT_ALIVE, {}}};
  FBroker = std::make_unique<logview::TLogViewBroker>(false, std::move(initial), nullptr);
  if (FStore && FStore->Open()) logview::PrimeGaps(FBroker->Gaps(), FStore->LastSequences(), logstore::NowUs());
  FBroker->SetRecordSink(logview::TLogViewBroker::TNumberedRecordSink(
      [this](cloudlog::TLogMessageProtocol&& r, const std::string& service, const cloudlog::TBytes& identity,
             uint64_t lostBefore) { TakeRecord(std::move(r), service, identity, lostBefore); }));

  auto security = cloudlog::TZMQBindSecurity::Plain;
  if (!FOptions.CurveSecretFile.empty()) {
    try {
      FBroker->SetCertificate(std::make_unique<cloudlog::TZCertificate>(cloudlog::TZCertificate::Load(FOptions.CurveSecretFile)));
      security = cloudlog::TZMQBindSecurity::Curve;
    } catch (const std::exception& e) {
      FStartError = "cannot use the CURVE secret " + FOptions.CurveSecretFile + ": " + e.what();
    }
  }
  // What the transport says while binding is the reason a bind fails.
  auto transportErrors = std::make_shared<std::pair<std::mutex, std::string>>();
  rtl::TMessageManager& messages = rtl::TMessageManager::DefaultManager();
  const int subscription = messages.Subscribe<cloudlog::TZMQLogMessage>(
      [transportErrors](const void*, cloudlog::TZMQLogMessage& m) {
        if (m.Text.rfind("Error!", 0) != 0) return;
        std::lock_guard lock(transportErrors->first);
        transportErrors->second = m.Text;
      });
  if (FStartError.empty()) FListening = FBroker->Bind(FOptions.Bind, cloudlog::TZSocketType::Router, security);
  messages.Unsubscribe(subscription);

  if (FListening) {
    std::fprintf(stderr, "vrid: listening on %s\n", FBroker->BoundEndpoint().c_str());
    // A shared store names this broker in each record: this machine and the bound endpoint.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    if (FStore) FStore->SetBroker(host, FBroker->BoundEndpoint());
    FPrograms->SetOwnBroker(std::string(host) + " " + FBroker->BoundEndpoint());
    if (security == cloudlog::TZMQBindSecurity::Curve)
      std::fprintf(stderr, "vrid: server public key %s\n", FBroker->CertificatePublicTxt().c_str());
    return;
  }
  if (FStartError.empty()) {
    std::lock_guard lock(transportErrors->first);
    FStartError = "cannot listen on " + FOptions.Bind +
                  (transportErrors->second.empty() ? std::string() : " (" + transportErrors->second + ")") +
                  ": another viewer or broker may be using it. Close it, or start vrid with --bind ENDPOINT.";
  }
  std::fprintf(stderr, "vrid: %s\n", FStartError.c_str());
  ShowProblem(QString::fromStdString(FStartError) + " The store's history is still shown.");
}

std::string TMainWindow::Endpoint() const { return FListening ? FBroker->BoundEndpoint() : std::string(); }

void TMainWindow::ShowProblem(const QString& text) {
  FProblem->setText(text);
  FProblem->setVisible(!text.isEmpty());
}

// Returns a copy, since a later information reply may replace the entry once the lock is released.
// A program that has not sent its information yet gives an empty string.
std::string TMainWindow::HostOf(const std::string& key) {
  std::lock_guard lock(FHostsLock);
  auto it = FHosts.find(key);
  return it == FHosts.end() ? std::string() : it->second;
}

void TMainWindow::KeepHost(const std::string& key, std::string host) {
  std::lock_guard lock(FHostsLock);
  // Bounded: past the most, one program's host is forgotten (until it answers again).
  if (FHosts.size() >= MaxKnownHosts && !FHosts.count(key)) FHosts.erase(FHosts.begin());
  FHosts[key] = std::move(host);
}

void TMainWindow::TakeRecord(cloudlog::TLogMessageProtocol&& record, const std::string& service,
                             const std::vector<uint8_t>& identity, uint64_t lostBefore) {
  const std::string key(identity.begin(), identity.end());  // the broker's key for the program
  const bool reply = record.DataFormat < 0;
  // The host (bounded by HostFromFacts) goes to the table only with the record that told
  // it: the table keeps it once per program, not in every row.
  std::string learned;
  if (record.DataFormat == cloudlog::LOG_FORMAT_REQINIT) {
    learned = HostFromFacts(InfoFacts(InfoText(record.Data)));
    KeepHost(key, learned);
  }
  logstore::TReceivedRecord r{std::move(record), service, identity, {}, logstore::NowUs(), lostBefore};
  if (reply) {
    // Replies are few: a copy goes to the GUI thread for the panes they belong to.
    QMetaObject::invokeMethod(this, [this, key, copy = r.Record] { ShowReply(key, copy); }, Qt::QueuedConnection);
  }
  if (FStore) {
    // The store keeps a host per record (its schema's): the bounded one.
    r.Host = learned.empty() ? HostOf(key) : learned;
    FStore->Add(r);
  }
  // The store has the record whole; the window keeps only the text it shows.
  r.Host = std::move(learned);
  if (r.Record.MessageText.size() > MaxKeptTextBytes) r.Record.MessageText = CutToBytes(r.Record.MessageText, MaxKeptTextBytes);
  FFeed->Post(std::move(r));
}

void TMainWindow::ShowReply(const std::string& key, const cloudlog::TLogMessageProtocol& reply) {
  if (FPrograms) FPrograms->Reply(key, reply);
}

// The broker's list is read only when records came (a program's row changes only then) or
// now and then for programs to be forgotten; in between only the "last heard" times move.
void TMainWindow::RefreshPrograms() {
  if (!FBroker) return;
  const uint64_t records = FBroker->Records();
  const auto now = std::chrono::steady_clock::now();
  if (records == FRecordsListed && now - FListedAt < ListInterval) {
    FPrograms->RefreshTimes();
    return;
  }
  FRecordsListed = records;
  FListedAt = now;
  const std::vector<logview::TClientSeen> seen = FBroker->Clients();
  uint64_t lost = 0;
  for (const auto& s : seen) lost += s.Lost;
  FLost = lost;
  FPrograms->UpdatePrograms(seen);
}

QString TMainWindow::StatusText() const { return FStatus->text(); }

void TMainWindow::RefreshStatus() {
  QStringList parts;
  parts << (FListening ? "Listening on " + QString::fromStdString(FBroker->BoundEndpoint()) : QString("Not listening"));
  const uint64_t received = FBroker ? FBroker->Records() : 0;
  parts << Count(received) + " records received";
  if (FLost) parts << Count(FLost) + " records lost";
  if (FBroker && FBroker->ReportedDrops()) parts << Count(FBroker->ReportedDrops()) + " dropped by senders";
  if (FFeed->Dropped()) parts << Count(FFeed->Dropped()) + " not shown (view behind)";
  if (FStore) {
    logstore::TStoreStats s = FStore->Stats();
    QString store = Count(s.Written) + " stored";
    if (s.Dropped) store += ", " + Count(s.Dropped) + " dropped";
    if (s.Failed) store += ", " + Count(s.Failed) + " failed";
    if (!FStoreState.empty()) store += " — " + QString::fromStdString(FStoreState);
    parts << store;
  } else {
    parts << "no store";
  }
  FStatus->setText(parts.join("  ·  "));
}

}  // namespace vrid
