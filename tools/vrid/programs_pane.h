#pragma once
// The programs the viewer has heard from, and the commands sent to them. A table shows each
// program (application, host, service, identity, process id, when last heard, whether it
// answered "alive", how many of its records its sequence numbers show lost), refreshed from
// the broker's list on the caller's timer. Only what changed is rewritten: rows come and go
// by key, and a cell is set only when its text changed. Bounded: a program not heard from
// for ForgetAfter is dropped from the pane, and at most MaxPrograms (the most recently
// heard) are shown and kept. Buttons act on
// the selected program: Alive, Information, Watches, Memory usage, and a free-form command
// typed in a field (Enter sends it). Each reply goes where it belongs: alive marks the row
// (no reply within the alive timeout marks it "no answer"), information fills the facts
// table and the host column, memory usage fills its table, a command's reply is shown under
// the command field, and watches replies go to the watches hook (the watches grid).
//
// With a store a team shares, the programs other brokers took records from are listed too
// (UpdateRemotePrograms, from the records the store follows), each with its broker in the
// Broker column; commands reach only this viewer's own broker's programs, so the buttons
// stay off while another broker's program is selected. Those rows are bounded and
// forgotten like the others.
//
// Commands leave through the TSend function given at construction, called on the GUI thread
// (it must not wait). Replies are passed in by the caller, also on the GUI thread; their data
// is decoded by record_details and never throws. A widget: GUI thread only; it owns its
// children and the state it keeps per program (kept for every program in the last list).
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "class_switches.h"
#include "korvane/cloudlog/log_records.h"
#include "logbroker/log_view_broker.h"
#include "record_details.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTabWidget;

namespace vrid {

class TProgramsPane : public QWidget {
  Q_OBJECT
 public:
  using TSend = std::function<bool(const std::string& key, const logview::TViewCommand& cmd)>;
  using TOnWatches = std::function<void(const std::string& key, const std::string& appName,
                                        const cloudlog::TLogLiveWatchesProtocol& watches)>;
  enum class TAlive { NotAsked, Asking, Yes, NoAnswer };
  // Columns of the programs table.
  enum TColumn { ColApp, ColHost, ColBroker, ColService, ColIdentity, ColProcess, ColLastHeard, ColAlive, ColLost, ColumnCount };
  // A program another broker took records from, as the followed records show it: its key
  // is made by RemoteKey, never a routing identity of this broker's.
  struct TRemoteProgram {
    logview::TClientSeen Seen;
    std::string Broker;  // as shown
    std::string Host;
  };
  static std::string RemoteKey(int32_t brokerId, const std::string& app, uint32_t processId, double clientId);
  static constexpr size_t MaxPrograms = 1000;
  static constexpr std::chrono::seconds ForgetAfter{std::chrono::hours(1)};

  explicit TProgramsPane(TSend send, QWidget* parent = nullptr);

  void UpdatePrograms(const std::vector<logview::TClientSeen>& seen);  // GUI thread, on a timer
  // The broker of this viewer's own programs, as the Broker column shows it.
  void SetOwnBroker(std::string name) { FOwnBroker = std::move(name); }
  // Adds what other brokers' programs sent since the last call (records and losses add up,
  // the last heard time moves on); the table is rewritten at once.
  void UpdateRemotePrograms(const std::vector<TRemoteProgram>& seen);
  bool IsRemote(const std::string& key) const { return FRemoteRows.count(key) > 0; }
  // Rewrites the "last heard" cells whose text changed (time goes on), and drops the
  // programs past ForgetAfter; for the turns where the list itself did not change.
  void RefreshTimes();
  void Reply(const std::string& key, const cloudlog::TLogMessageProtocol& reply);  // GUI thread
  std::string HostOf(const std::string& key) const;  // from the information reply, "" if unknown
  // Gets every watches reply (none: they are dropped here).
  void SetOnWatches(TOnWatches onWatches) { FOnWatches = std::move(onWatches); }
  // How long an alive question waits for its answer (3 s unless set).
  void SetAliveTimeout(std::chrono::milliseconds timeout) { FAliveTimeout = timeout; }

  // For tests: select a program and press its buttons like a user.
  bool SelectProgram(const std::string& key);
  std::string SelectedKey() const;
  QAbstractButton* Button(int32_t commandCode);
  QLineEdit* CommandText();
  TAlive AliveOf(const std::string& key) const;
  QTableWidget* Programs() const { return FPrograms; }
  QTableWidget* Facts() const { return FFacts; }
  QTableWidget* MemoryUsage() const { return FMemory; }
  QLabel* Allocated() const { return FAllocated; }
  QPlainTextEdit* CommandReply() const { return FReply; }
  TClassSwitches* Classes() const { return FClasses; }
  QLabel* Status() const { return FStatus; }
  int RowOf(const std::string& key) const;

 private:
  struct TProgram {
    logview::TClientSeen Seen;
    TFacts Facts;
    std::string Host;
    std::string Broker;  // another broker's, or empty for this viewer's own
    TAlive Alive = TAlive::NotAsked;
    uint64_t AliveAsk = 0;  // which question the timeout belongs to
    TDetails Memory;        // the last memory-usage reply (None: none yet)
    std::string CommandReply;
    bool HasCommandReply = false;
    std::vector<TClassSwitch> Classes;  // its class loggers, as last answered
    std::string ClassesProblem;         // why the last answer gave none
  };

  void Send(int32_t code, cloudlog::TBytes args = {});
  void SendCommandText();
  void AliveTimedOut(const std::string& key, uint64_t ask);
  void FillRow(int row, const TProgram& p);
  void SetCell(int row, int column, const QString& text, bool red = false);
  // The programs to list: the most recently heard that are not forgotten, by key.
  static std::vector<const logview::TClientSeen*> Listed(const std::vector<logview::TClientSeen>& seen);
  void ReplaceRows(const std::vector<const logview::TClientSeen*>& listed);
  void RefreshRow(const std::string& key);
  void ShowSelected();
  void UpdateButtons();
  QAbstractButton* AddButton(const QString& text, int32_t code);

  TSend FSend;
  TOnWatches FOnWatches;
  std::chrono::milliseconds FAliveTimeout{3000};
  uint64_t FAsks = 0;
  std::map<std::string, TProgram> FState;  // by key
  std::string FOwnBroker;
  std::map<std::string, TRemoteProgram> FRemote;  // other brokers' programs, by RemoteKey
  std::set<std::string> FRemoteRows;              // the listed keys that are FRemote's
  std::vector<std::string> FRowKeys;        // the key of each table row

  QTableWidget* FPrograms;
  std::map<int32_t, QAbstractButton*> FButtons;
  QLineEdit* FCommand;
  QPlainTextEdit* FReply;
  QTabWidget* FTabs;
  QTableWidget* FFacts;
  QTableWidget* FMemory;
  TClassSwitches* FClasses;
  QLabel* FAllocated;
  QLabel* FStatus;
};

}  // namespace vrid
