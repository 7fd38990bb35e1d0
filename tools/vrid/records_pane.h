#pragma once
// The viewer's record table with its filter bar: the live records (drained from a
// TRecordFeed on a timer, a bounded amount of work per pass), filtered as the user asks
// (level buttons with their counts, a search box applied after a short pause, class and
// program lists with check boxes and counts refreshed on a timer), and, when a record
// store is given, a search of the store and an export of the store's records as JSON lines.
//
// The table follows the newest record while it is scrolled to the bottom; once the user
// scrolls up or selects a row it stays where it is and a button counts the records shown
// since ("N new records"); the button goes back to the bottom and follows again. Matches of
// the search are highlighted in the cells (highlight_delegate.h), F3 and Shift+F3 step
// through them, Ctrl+M marks a row and F2 and Shift+F2 go from mark to mark (bookmarks.h).
//
// Store work (the history at start, a search, an export) runs on worker threads the pane
// owns; their results come back to the GUI thread as queued calls. The destructor asks
// running queries to stop and joins the threads. A store that fails is shown as a message
// in the pane, never thrown. The feed and the store reader belong to the caller and
// outlive the pane. GUI thread only.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logstore/record_reader.h"
#include "record_feed.h"
#include "record_filter.h"
#include "record_model.h"
#include "bookmarks.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QSplitter;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;

namespace vrid {

class TRecordsPane : public QWidget {
  Q_OBJECT
 public:
  TRecordsPane(TRecordFeed& feed, const logstore::TRecordReader* store, QWidget* parent = nullptr);
  ~TRecordsPane() override;

  // Loads the newest records the store holds (up to `max`, received before this call) in
  // front of the live ones: the query runs on a worker thread, the rows are appended in
  // slices, and live records wait in the feed meanwhile. Meant once, before the first
  // live records are shown (records shown earlier could then appear twice).
  void LoadHistory(size_t max = 200000);
  bool HistoryLoading() const { return FHistoryState != EHistory::Idle; }

  // Called with the selected record (nullptr: selection cleared). The record lives until
  // the next call.
  void SetOnSelected(std::function<void(const logstore::TReceivedRecord*)> onSelected);

  TRecordModel& Model() { return *FModel; }
  TFilteredRecords& Filtered() { return *FFiltered; }
  uint64_t ShownNewSinceScroll() const { return FNewSinceScroll; }
  bool Following() const { return FFollowing; }
  // Scrolls to the newest record and follows again (what the "N new records" button does).
  void FollowNewest();

  // Takes what the feed holds, within the pass's bounds (the drain timer calls it).
  void DrainFeed();
  // Brings the counts on the level buttons and in the lists up to date (a timer calls it).
  void RefreshCounts();

  // Runs the current filter over the store on a worker thread and shows the newest
  // `StoreSearchLimit` results in place of the live records; StoreSearchDone follows.
  void SearchStore();
  void BackToLive();
  bool ShowingStore() const { return FShowingStore; }
  TRecordModel& StoreResults() { return *FStoreModel; }
  static constexpr size_t StoreSearchLimit = 10000;
  // Writes the records of the current filter held in the store to `path` as JSON lines, on
  // a worker thread; ExportDone follows.
  void ExportToFile(const std::string& path);
  // The pane's message line (store errors, search and export results).
  QString StatusText() const;

  // Shows records from elsewhere (a store file or an export opened read-only) in place of
  // the live ones, as a store search does; "Back to live" returns.
  void ShowRecords(std::vector<logstore::TReceivedRecord>&& records, const QString& what);
  // The time range the table is limited to (empty: every time), as the histogram selects it.
  void SetTimeRange(const TTimeRange& range);
  const TTimeRange& TimeRange() const { return FRange; }
  // The search: whether it is a regular expression, the records it matches (shown while a
  // search is set), and stepping the selection from match to match.
  QCheckBox* RegexBox() { return FRegexBox; }
  QString MatchCountText() const;
  void StepMatch(bool backwards);
  // Marks: toggles the current row's mark and goes to the next (or previous) marked row.
  void ToggleBookmark();
  bool StepBookmark(bool backwards);
  const TBookmarks& Bookmarks() const { return FBookmarks; }
  // The actions with their shortcuts (also in the window's menu).
  QList<QAction*> NavigationActions() const;
  QSplitter* Splitter() { return FSplitter; }

  // For tests: the widgets, so a test can click and type like a user. The lists are
  // QListWidgets with a checkable item per class or program.
  QTableView* Table() { return FTable; }
  QLineEdit* SearchBox() { return FSearch; }
  QAbstractButton* LevelButton(int level);
  QListWidget* ClassList() { return FClassList; }
  QListWidget* ProgramList() { return FProgramList; }
  QAbstractButton* NewRecordsButton();

 signals:
  void HistoryLoaded();
  void StoreSearchDone(bool ok);
  void ExportDone(bool ok);

 private:
  enum class EHistory { Idle, Querying, Appending };
  struct TWorker {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  using TRecords = std::vector<logstore::TReceivedRecord>;

  void BuildWidgets();
  void BuildFilterBar(QBoxLayout* layout);
  void ApplyFilter();
  TRecordFilter FilterFromWidgets() const;
  void OnScrolled(int value);
  void SetFollowing(bool following);
  void OnRowsShown(int first, int last);
  void AppendHistorySlice();
  void ShowStoreResults(std::shared_ptr<TRecords> records, const std::string& error);
  void ShowModel(bool store);
  void OnCurrentChanged();
  void SetStatus(const QString& text);
  void BuildNavigation();
  void UpdateMatches();
  void SelectRow(int row);
  TRecordModel& ShownModel() const;
  void RefreshList(QListWidget* list, std::vector<QListWidgetItem*>& items, const TStringPool& pool,
                   bool classes);
  void StartWorker(std::function<void()> work);
  void JoinFinishedWorkers();

  TRecordFeed& FFeed;
  const logstore::TRecordReader* const FStore;
  TRecordModel* FModel;              // children of the pane
  TFilteredRecords* FFiltered;
  TRecordModel* FStoreModel;

  QTableView* FTable = nullptr;
  QLineEdit* FSearch = nullptr;
  std::vector<QToolButton*> FLevelButtons;  // one per level bucket
  QListWidget* FClassList = nullptr;
  QListWidget* FProgramList = nullptr;
  std::vector<QListWidgetItem*> FClassItems, FProgramItems;  // by interned id
  QPushButton* FNewButton = nullptr;
  QPushButton* FSearchStoreButton = nullptr;
  QPushButton* FBackButton = nullptr;
  QPushButton* FExportButton = nullptr;
  QLabel* FStatus = nullptr;
  QLabel* FMatches = nullptr;
  QCheckBox* FRegexBox = nullptr;
  QSplitter* FSplitter = nullptr;
  class THighlightDelegate* FDelegate = nullptr;
  TTimeRange FRange;
  TBookmarks FBookmarks;
  QTimer* FDrainTimer = nullptr;
  QTimer* FCountsTimer = nullptr;
  QTimer* FSearchPause = nullptr;

  bool FFollowing = true;
  uint64_t FNewSinceScroll = 0;
  bool FUpdatingLists = false;
  bool FShowingStore = false;

  EHistory FHistoryState = EHistory::Idle;
  std::shared_ptr<TRecords> FHistory;  // oldest first
  size_t FHistoryNext = 0;

  std::function<void(const logstore::TReceivedRecord*)> FOnSelected;
  std::optional<logstore::TReceivedRecord> FSelected;

  std::atomic<bool> FCancel{false};  // asks running store queries to stop
  std::vector<TWorker> FWorkers;
};

}  // namespace vrid
