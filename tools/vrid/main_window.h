#pragma once
// The desktop viewer's window: the broker programs send their records to, the record
// store every record goes to, and the panes that show them (the live record table, the
// selected record's details, the programs heard from with their commands, and the live
// watches grid).
//
// Ownership: the window owns the store, the feed and the broker, and stops them in that
// reverse order: the broker first (no more records arrive), then the panes (their workers
// join), then the store (which writes what is still queued). Threading: the broker's
// worker hands each record to the store and to the feed without waiting, and posts the
// programs' replies to the GUI thread; everything else runs on the GUI thread. Failure: an
// endpoint that cannot be bound or a store that cannot be written is shown in the window
// and on standard error; the live view goes on without what failed.
//
// With a store a team shares (a postgresql:// URI) the window also follows what the other
// brokers store: a follower thread hands their records (never this broker's own, which
// came live) to the feed and their programs to the programs pane, within a second. The
// follower stops first of all. The store's URI shows only masked, in the title as in every
// message.
#include <QMainWindow>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vrid_options.h"

class QLabel;
class QTimer;

namespace cloudlog {
struct TLogMessageProtocol;
}
namespace logstore {
struct TStoreEvent;
class IRecordStore;
class TPgFollower;
struct TStoredRecord;
}
namespace logview {
class TLogViewBrokerBody;  // made as TLogViewBroker, which its virtual destructor stops
}

namespace vrid {

class TRecordFeed;
class TRecordsPane;
class TDetailsPane;
class TProgramsPane;
class TWatchesGrid;
class THistogramStrip;
class TWindowLayout;

class TMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainWindow(const TVridOptions& options, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // Whether the broker listens, where, and why not.
  bool Listening() const { return FListening; }
  std::string Endpoint() const;
  const std::string& StartError() const { return FStartError; }

  TRecordsPane& Records() { return *FRecords; }
  TDetailsPane& Details() { return *FDetails; }
  TProgramsPane& Programs() { return *FPrograms; }
  TWatchesGrid& Watches() { return *FWatches; }
  THistogramStrip& Histogram() { return *FHistogram; }
  TWindowLayout& Layout() { return *FLayout; }
  logview::TLogViewBrokerBody& Broker() { return *FBroker; }
  logstore::IRecordStore* Store() { return FStore.get(); }
  // Whether the other brokers' records are followed (a store a team shares).
  bool Following() const { return FFollower != nullptr; }
  const TRecordFeed& Feed() const { return *FFeed; }
  // The status line as shown.
  QString StatusText() const;

 private:
  void OpenStore();
  void StartBroker();
  void StartFollower();
  // On the follower's thread: other brokers' records to the feed and the programs pane.
  void TakeFollowed(std::vector<logstore::TStoredRecord>&& records);
  std::string BrokerName(int32_t id);
  void ReportStore(const logstore::TStoreEvent& e);
  void BuildPanes();
  void ShowProblem(const QString& text);
  // On the broker's worker: the record to the store, to the feed, replies to the panes.
  void TakeRecord(cloudlog::TLogMessageProtocol&& record, const std::string& service,
                  const std::vector<uint8_t>& identity, uint64_t lostBefore);
  // On the GUI thread.
  void ShowReply(const std::string& key, const cloudlog::TLogMessageProtocol& reply);
  void RefreshPrograms();
  void RefreshStatus();
  std::string HostOf(const std::string& key);
  void KeepHost(const std::string& key, std::string host);

  const TVridOptions FOptions;
  bool FListening = false;
  std::string FStartError;
  std::string FStoreState;  // GUI thread: the store's last report, empty while it works

  std::string FStoreText;  // as given: a file or a URI (never shown unmasked)
  std::unique_ptr<logstore::IRecordStore> FStore;
  std::unique_ptr<TRecordFeed> FFeed;
  std::unique_ptr<logview::TLogViewBrokerBody> FBroker;
  std::unique_ptr<logstore::TPgFollower> FFollower;
  // The follower thread's: broker names by the store's number, asked for when one is new.
  std::unordered_map<int32_t, std::string> FBrokerNames;

  // Hosts by program key, from the programs' information replies (bounded in number, each
  // at most MaxNameBytes): the worker's, for the store.
  std::mutex FHostsLock;
  std::unordered_map<std::string, std::string> FHosts;

  TRecordsPane* FRecords = nullptr;
  TDetailsPane* FDetails = nullptr;
  TProgramsPane* FPrograms = nullptr;
  TWatchesGrid* FWatches = nullptr;
  QLabel* FProblem = nullptr;
  QLabel* FStatus = nullptr;
  QTimer* FRefresh = nullptr;
  // GUI thread: when the broker's list was last read, its record count then, and the sum
  // of the records its programs' sequence numbers show lost.
  uint64_t FRecordsListed = ~uint64_t(0);
  std::chrono::steady_clock::time_point FListedAt{};
  uint64_t FLost = 0;
  THistogramStrip* FHistogram = nullptr;
  std::unique_ptr<TWindowLayout> FLayout;
};

}  // namespace vrid
