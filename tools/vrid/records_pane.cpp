/*
 * Shows live records in a filtered table, with searches of the store, export, history and marks
 * around it. Live records go from FFeed through DrainFeed() into FModel, and FFiltered presents
 * those that pass the filter; results from the store or elsewhere go into FStoreModel. ShowModel()
 * switches the table between the two, and FShowingStore tells the other methods which is up. Store
 * queries run on worker threads, which leave widgets and models alone and hand their results back
 * as queued calls to the GUI thread. FHistoryState holds live records back until the loaded
 * history is in, so that it lands in front of them.
 */
#include "records_pane.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <fstream>

#include "korvane/cloudlog/record_view.h"
#include "korvane/rtl/utf.h"
#include "logstore/record_export.h"
#include "logstore/store_time.h"
#include "cell_style.h"
#include "column_menu.h"
#include "highlight_delegate.h"
#include "record_json_lines.h"
#include "search_match.h"

namespace vrid {

namespace {

constexpr int DrainIntervalMs = 30;
// 12 ms of every 30 ms tick, which leaves the event loop time to paint and take input. The clock
// is read between batches, so a pass may run over by one batch.
constexpr qint64 DrainBudgetNs = 12'000'000;  // work per drain pass
constexpr size_t DrainBatch = 2048;           // records taken from the feed at once
constexpr size_t HistorySlice = 20000;        // history rows appended per pass
constexpr int CountsIntervalMs = 500;
constexpr int SearchPauseMs = 250;
constexpr size_t MaxListedNames = 5000;  // classes or programs listed; more are counted only

QString Shown(const std::string& s) {
  if (s.empty()) return QStringLiteral("(none)");
  return TRecordModel::CellText(s);
}

QString LevelTitle(int bucket) { return BucketTitle(bucket); }

}  // namespace

// The models are made before the widgets because BuildWidgets() puts FFiltered into the table.
// RefreshCounts() needs the level buttons, the lists and the match label, so it comes after
// BuildWidgets().
TRecordsPane::TRecordsPane(TRecordFeed& feed, const logstore::TRecordReader* store, QWidget* parent)
    : QWidget(parent),
      FFeed(feed),
      FStore(store),
      FModel(new TRecordModel(TRecordModel::DefaultCapacity, TRecordModel::DefaultDataBudget,
                              TRecordModel::DefaultTextBudget, this)),
      FFiltered(new TFilteredRecords(*FModel, this)),
      FStoreModel(new TRecordModel(StoreSearchLimit, size_t(32) << 20, size_t(64) << 20, this)) {
  BuildWidgets();
  connect(FFiltered, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { OnRowsShown(first, last); });
  // The count belongs to the rows shown before the reset, so it starts over.
  connect(FFiltered, &QAbstractItemModel::modelReset, this, [this] { FNewSinceScroll = 0; });
  connect(FFiltered, &TFilteredRecords::RefilterDone, this, &TRecordsPane::UpdateMatches);
  FDrainTimer = new QTimer(this);
  connect(FDrainTimer, &QTimer::timeout, this, &TRecordsPane::DrainFeed);
  FDrainTimer->start(DrainIntervalMs);
  FCountsTimer = new QTimer(this);
  connect(FCountsTimer, &QTimer::timeout, this, &TRecordsPane::RefreshCounts);
  FCountsTimer->start(CountsIntervalMs);
  FSearchPause = new QTimer(this);
  FSearchPause->setSingleShot(true);
  FSearchPause->setInterval(SearchPauseMs);
  connect(FSearchPause, &QTimer::timeout, this, &TRecordsPane::ApplyFilter);
  RefreshCounts();
}

// FCancel goes up first: the query callbacks read it at each record and return false, so the joins
// need not wait for a whole query. The joins are required, since the workers use this object and a
// std::thread destroyed while joinable ends the program. Calls the workers have queued for the
// pane are dropped by Qt along with it.
TRecordsPane::~TRecordsPane() {
  FCancel = true;
  for (TWorker& worker : FWorkers)
    if (worker.Thread.joinable()) worker.Thread.join();
  // The table lets go of the models before they go (children go in the order made).
  FTable->setModel(nullptr);
}

// ---- widgets ----

void TRecordsPane::BuildWidgets() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  BuildFilterBar(layout);

  FTable = new QTableView(this);
  FTable->setModel(FFiltered);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setSelectionMode(QAbstractItemView::SingleSelection);
  FTable->setWordWrap(false);
  FTable->setShowGrid(false);
  FTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Fixed sizes: the view never measures the rows' contents.
  QHeaderView* rows = FTable->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(FTable->fontMetrics().height() + 4);
  rows->hide();
  SetDefaultColumns(*FTable);
  InstallColumnMenu(*FTable);
  FDelegate = new THighlightDelegate(FTable);
  // Marks are sequence numbers of the live model. The store model numbers its own rows, so a mark
  // looked up there would light an unrelated record.
  FDelegate->SetMarked([this](int row) { return !FShowingStore && row >= 0 && FBookmarks.Has(FFiltered->Seq(static_cast<size_t>(row))); });
  FTable->setItemDelegate(FDelegate);
  connect(FTable->verticalScrollBar(), &QScrollBar::valueChanged, this, &TRecordsPane::OnScrolled);
  // This binds to the selection model of the moment; ShowModel() has to connect again whenever the
  // view gets a new one.
  connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { OnCurrentChanged(); });

  auto* side = new QWidget(this);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  sideLayout->addWidget(new QLabel(QStringLiteral("Classes"), side));
  FClassList = new QListWidget(side);
  sideLayout->addWidget(FClassList);
  sideLayout->addWidget(new QLabel(QStringLiteral("Programs"), side));
  FProgramList = new QListWidget(side);
  sideLayout->addWidget(FProgramList);
  // itemChanged fires for a new text as well as for a click on the check box, so FUpdatingLists
  // keeps the edits of RefreshList() from applying the filter.
  for (QListWidget* list : {FClassList, FProgramList})
    connect(list, &QListWidget::itemChanged, this, [this] {
      if (!FUpdatingLists) ApplyFilter();
    });

  auto* splitter = FSplitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("recordsSplitter"));
  splitter->addWidget(FTable);
  splitter->addWidget(side);
  splitter->setStretchFactor(0, 4);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  auto* bottom = new QHBoxLayout;
  FNewButton = new QPushButton(this);
  FNewButton->hide();
  connect(FNewButton, &QPushButton::clicked, this, &TRecordsPane::FollowNewest);
  FStatus = new QLabel(this);
  FStatus->setTextFormat(Qt::PlainText);
  bottom->addWidget(FNewButton);
  bottom->addWidget(FStatus, 1);
  FMatches = new QLabel(this);
  FMatches->setObjectName(QStringLiteral("matches"));
  bottom->addWidget(FMatches);
  layout->addLayout(bottom);
  BuildNavigation();
}

void TRecordsPane::BuildFilterBar(QBoxLayout* layout) {
  auto* bar = new QHBoxLayout;
  for (int bucket = 0; bucket < LevelBuckets; ++bucket) {
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    // Checked before the signal is connected: ApplyFilter() reads the search field and the lists,
    // which are not made yet at this point.
    button->setChecked(true);
    button->setToolTip(QStringLiteral("Show or hide records of this level"));
    connect(button, &QToolButton::toggled, this, &TRecordsPane::ApplyFilter);
    bar->addWidget(button);
    // The place in FLevelButtons is the bucket number; FilterFromWidgets() and RefreshCounts()
    // rely on it.
    FLevelButtons.push_back(button);
  }
  FSearch = new QLineEdit(this);
  FSearch->setPlaceholderText(QStringLiteral("Search text, class and data"));
  FSearch->setClearButtonEnabled(true);
  // Each keystroke restarts the single-shot timer, so the filter runs 250 ms after the last one.
  // Return applies it at once, and ApplyFilter() stops the timer still pending.
  connect(FSearch, &QLineEdit::textChanged, this, [this] { FSearchPause->start(); });
  connect(FSearch, &QLineEdit::returnPressed, this, &TRecordsPane::ApplyFilter);
  bar->addWidget(FSearch, 1);
  FRegexBox = new QCheckBox(QStringLiteral("Regex"), this);
  FRegexBox->setToolTip(QStringLiteral("The search is a regular expression (at most %1 characters)")
                            .arg(TSearchMatch::MaxPatternChars));
  connect(FRegexBox, &QCheckBox::toggled, this, &TRecordsPane::ApplyFilter);
  bar->addWidget(FRegexBox);

  FSearchStoreButton = new QPushButton(QStringLiteral("Search store"), this);
  FBackButton = new QPushButton(QStringLiteral("Back to live"), this);
  FExportButton = new QPushButton(QStringLiteral("Export\u2026"), this);
  FBackButton->hide();
  FSearchStoreButton->setEnabled(FStore != nullptr);
  FExportButton->setEnabled(FStore != nullptr);
  connect(FSearchStoreButton, &QPushButton::clicked, this, &TRecordsPane::SearchStore);
  connect(FBackButton, &QPushButton::clicked, this, &TRecordsPane::BackToLive);
  connect(FExportButton, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export records"), {},
                                                      QStringLiteral("JSON lines (*.jsonl);;All files (*)"));
    if (!path.isEmpty()) ExportToFile(path.toStdString());
  });
  bar->addWidget(FSearchStoreButton);
  bar->addWidget(FBackButton);
  bar->addWidget(FExportButton);
  layout->addLayout(bar);
}

// Takes a bucket number, so 7 gives the button of protocol traffic; anything outside 0 to 7, such
// as -1 or 12, gives the one for other levels.
QAbstractButton* TRecordsPane::LevelButton(int level) {
  return FLevelButtons[static_cast<size_t>(level >= 0 && level < LevelBuckets ? level : OtherLevelBucket)];
}

QAbstractButton* TRecordsPane::NewRecordsButton() { return FNewButton; }

QString TRecordsPane::StatusText() const { return FStatus->text(); }

void TRecordsPane::SetStatus(const QString& text) { FStatus->setText(text); }

// ---- filter ----

TRecordFilter TRecordsPane::FilterFromWidgets() const {
  TRecordFilter filter;
  for (int bucket = 0; bucket < LevelBuckets; ++bucket)
    filter.ShowLevel(bucket, FLevelButtons[static_cast<size_t>(bucket)]->isChecked());
  filter.Text = FSearch->text().toStdString();
  filter.Regex = FRegexBox->isChecked();
  filter.Range = FRange;
  // Collects the unchecked names rather than the checked ones, so a class or program that turns up
  // later is shown until it is unchecked.
  auto excluded = [](const QListWidget* list, std::set<std::string>& out) {
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem* item = list->item(i);
      // Compares by the raw bytes of the name: the item's visible text is sanitised, cut and
      // followed by a count, and would not match a record.
      if (item->checkState() != Qt::Checked) out.insert(item->data(Qt::UserRole).toByteArray().toStdString());
    }
  };
  excluded(FClassList, filter.ExcludedClasses);
  excluded(FProgramList, filter.ExcludedPrograms);
  return filter;
}

void TRecordsPane::ApplyFilter() {
  FSearchPause->stop();
  const TRecordFilter filter = FilterFromWidgets();
  // Several signals can lead here for one change, such as Return after the pause has already
  // fired; an equal filter must not start the scan over.
  if (filter == FFiltered->Filter()) return;
  FFiltered->SetFilter(filter);
  // The delegate gets a matcher of its own, built from the same text and mode as the filter, to
  // highlight what was found.
  auto search = std::make_shared<const TSearchMatch>(filter.Text, filter.Regex);
  if (!search->Valid()) SetStatus(QStringLiteral("Search: %1").arg(search->Error()));
  FDelegate->SetSearch(search);
  FTable->viewport()->update();
  UpdateMatches();
}

// Runs twice a second instead of on each append, so a burst of records does not relabel the
// buttons and lists over and over. The button for other levels also stays visible while unchecked,
// or the user could not turn it back on.
void TRecordsPane::RefreshCounts() {
  for (int bucket = 0; bucket < LevelBuckets; ++bucket) {
    QToolButton* button = FLevelButtons[static_cast<size_t>(bucket)];
    button->setText(QStringLiteral("%1 %2").arg(LevelTitle(bucket)).arg(FModel->LevelCount(bucket)));
    // The bucket of unknown levels shows up only once such records came.
    if (bucket == OtherLevelBucket) button->setVisible(FModel->LevelCount(bucket) > 0 || !button->isChecked());
  }
  UpdateMatches();
  // Must cover both lists: making an item and setting its text fire itemChanged.
  FUpdatingLists = true;
  RefreshList(FClassList, FClassItems, FModel->Classes(), true);
  RefreshList(FProgramList, FProgramItems, FModel->Programs(), false);
  FUpdatingLists = false;
}

// Keeps one list item per pool id, with the id as the index into `items`. That works because ids
// are dense and never reused. An item stays after its count has fallen to 0, and with it the
// user's choice to exclude the name.
void TRecordsPane::RefreshList(QListWidget* list, std::vector<QListWidgetItem*>& items, const TStringPool& pool,
                               bool classes) {
  const size_t listed = std::min(pool.Size(), MaxListedNames);
  // Only ever grows: going from 3 to 5 ids adds two null places, filled once those names have
  // records.
  items.resize(std::max(items.size(), listed), nullptr);
  for (uint32_t id = 0; id < listed; ++id) {
    const uint64_t count = classes ? FModel->ClassCount(id) : FModel->ProgramCount(id);
    QListWidgetItem*& item = items[id];
    if (!item) {
      // A name without records gets no item; its text may already have been freed by the pool.
      if (count == 0) continue;
      // The constructor puts the item into the list at once, so the setters below already signal
      // changes.
      item = new QListWidgetItem(list);
      item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      item->setCheckState(Qt::Checked);
      const std::string& name = pool.Text(id);
      // The item keeps its own copy of the name, since the pool frees the string when its last row
      // goes.
      item->setData(Qt::UserRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
      item->setData(Qt::UserRole + 1, Shown(name));
    }
    const QString text = QStringLiteral("%1 (%2)").arg(item->data(Qt::UserRole + 1).toString()).arg(count);
    // Setting an equal text would still cost a signal and a repaint for each listed name.
    if (item->text() != text) item->setText(text);
  }
}

// ---- live records ----

void TRecordsPane::DrainFeed() {
  // The drain tick also collects ended threads, so they do not pile up until the next worker
  // starts.
  JoinFinishedWorkers();
  if (FHistoryState == EHistory::Querying) return;  // live records wait behind the history
  if (FHistoryState == EHistory::Appending) {
    AppendHistorySlice();
    return;
  }
  QElapsedTimer clock;
  clock.start();
  TRecords batch;
  while (clock.nsecsElapsed() < DrainBudgetNs) {
    // The batch was moved from in the round before; clearing it gives it a known state again.
    batch.clear();
    if (FFeed.Take(batch, DrainBatch) == 0) break;
    FModel->Append(std::move(batch));
  }
}

void TRecordsPane::OnRowsShown(int first, int last) {
  // The live model goes on filling behind the store's results, which must neither scroll the table
  // nor bring up the button.
  if (FShowingStore) return;
  if (FFollowing) {
    FTable->scrollToBottom();
    return;
  }
  // Rows appended at the end are new; rows a rescan puts in front are not.
  if (last + 1 == FFiltered->rowCount() && first > 0) {
    // With 100 rows in place, 50 appended rows arrive as first 100 and last 149 of 150, and add
    // 50.
    FNewSinceScroll += static_cast<uint64_t>(last - first + 1);
    FNewButton->setText(QStringLiteral("%1 new records").arg(FNewSinceScroll));
    FNewButton->show();
  }
}

// Reaching the end by hand resumes following, and leaving it stops it, whatever moved the scroll
// bar.
void TRecordsPane::OnScrolled(int value) {
  if (FShowingStore) return;
  SetFollowing(value >= FTable->verticalScrollBar()->maximum());
}

void TRecordsPane::SetFollowing(bool following) {
  if (following == FFollowing) return;
  FFollowing = following;
  if (following) {
    FNewSinceScroll = 0;
    FNewButton->hide();
  } else {
    // Nothing adds to the count while following, so the button appears before new rows have come;
    // it is also the way back to the end.
    FNewButton->setText(QStringLiteral("%1 new records").arg(FNewSinceScroll));
    FNewButton->show();
  }
}

void TRecordsPane::FollowNewest() {
  // BackToLive() comes back here through ShowModel(), but by then FShowingStore is false, so the
  // recursion ends after one step.
  if (FShowingStore) BackToLive();
  SetFollowing(true);
  FTable->scrollToBottom();
}

// ---- selection ----

void TRecordsPane::SetOnSelected(std::function<void(const logstore::TReceivedRecord*)> onSelected) {
  FOnSelected = std::move(onSelected);
}

void TRecordsPane::OnCurrentChanged() {
  // FSelected is a copy of the whole record, so the details stay readable after the row has been
  // evicted from the model.
  const QModelIndex current = FTable->selectionModel()->currentIndex();
  if (!current.isValid()) {
    FSelected.reset();
  } else if (FShowingStore) {
    FSelected = FStoreModel->Record(static_cast<size_t>(current.row()));
  } else {
    // The table's row counts only the records that pass the filter; SourceRow() turns it into a
    // row of FModel.
    FSelected = FModel->Record(FFiltered->SourceRow(static_cast<size_t>(current.row())));
    SetFollowing(false);  // the reader's row stays where it is
  }
  // The pointer leads into FSelected and holds only until the next change of selection; it is null
  // when no row is current.
  if (FOnSelected) FOnSelected(FSelected ? &*FSelected : nullptr);
}

void TRecordsPane::ShowModel(bool store) {
  // Set before the models change, because the scroll and row handlers read it and may run during
  // the switch.
  FShowingStore = store;
  QAbstractItemModel* model = store ? static_cast<QAbstractItemModel*>(FStoreModel) : FFiltered;
  // The same model again (a second store search) keeps the view's selection model: the
  // view makes a new one only on a change of model.
  if (FTable->model() != model) {
    QItemSelectionModel* old = FTable->selectionModel();
    const QByteArray columns = FTable->horizontalHeader()->saveState();  // a new model resets them
    FTable->setModel(model);
    FTable->horizontalHeader()->restoreState(columns);
    delete old;  // the view made it, and does not free it on a model change
    connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { OnCurrentChanged(); });
  }
  FBackButton->setVisible(store);
  // A newly made selection model has no current row and signals nothing by itself, so the listener
  // is told here that the old selection is gone.
  OnCurrentChanged();
  if (store) {
    FNewButton->hide();
  } else {
    // Forced to false so that SetFollowing(true) does not return early but clears the count and
    // hides the button.
    FFollowing = false;
    FollowNewest();
  }
}

// ---- the store ----

void TRecordsPane::StartWorker(std::function<void()> work) {
  JoinFinishedWorkers();
  TWorker worker;
  // The flag is shared because the thread needs it at an address that stays valid while the
  // TWorker entries move about in the vector.
  worker.Done = std::make_shared<std::atomic<bool>>(false);
  worker.Thread = std::thread([work = std::move(work), done = worker.Done] {
    work();
    done->store(true);
  });
  FWorkers.push_back(std::move(worker));
}

void TRecordsPane::JoinFinishedWorkers() {
  for (auto it = FWorkers.begin(); it != FWorkers.end();) {
    if (it->Done->load()) {
      // The flag is the last thing the thread sets, so this join hardly blocks the GUI thread.
      it->Thread.join();
      it = FWorkers.erase(it);
    } else {
      ++it;
    }
  }
}

void TRecordsPane::LoadHistory(size_t max) {
  if (!FStore || FHistoryState != EHistory::Idle || max == 0) return;
  // Set before the worker starts, so that the next drain tick already leaves the live records in
  // the feed.
  FHistoryState = EHistory::Querying;
  logstore::TRecordQuery query;
  // Newest first together with the limit picks the latest `max` records; the worker then reverses
  // them into the rising order the model appends in.
  query.NewestFirst = true;
  query.Limit = max;
  query.UntilUs = logstore::NowUs() + 1;
  StartWorker([this, query] {
    auto records = std::make_shared<TRecords>();
    const logstore::TQueryStatus status = FStore->Query(query, [&](const logstore::TStoredRecord& r) {
      records->push_back(r);
      return !FCancel.load();
    });
    std::reverse(records->begin(), records->end());
    const std::string error = status.Error;
    // Runs on the pane's thread: FHistory, FHistoryNext and FHistoryState are plain members and
    // must not be touched by the worker.
    QMetaObject::invokeMethod(
        this,
        [this, records, error] {
          if (!error.empty()) SetStatus(QStringLiteral("Store: %1").arg(QString::fromStdString(error)));
          FHistory = records;
          FHistoryNext = 0;
          // Taken after an error too, with whatever records did arrive; staying in Querying would
          // hold back the live records for good.
          FHistoryState = EHistory::Appending;
        },
        Qt::QueuedConnection);
  });
}

void TRecordsPane::AppendHistorySlice() {
  const size_t end = std::min(FHistory->size(), FHistoryNext + HistorySlice);
  // The records are moved out, so the slices already taken hold only empty shells until FHistory
  // is reset.
  TRecords slice(std::make_move_iterator(FHistory->begin() + static_cast<std::ptrdiff_t>(FHistoryNext)),
                 std::make_move_iterator(FHistory->begin() + static_cast<std::ptrdiff_t>(end)));
  FHistoryNext = end;
  FModel->Append(std::move(slice));
  // A history of 45000 records takes three ticks: 20000, 20000 and 5000. An empty one appends
  // nothing and finishes in its first tick.
  if (FHistoryNext < FHistory->size()) return;
  FHistory.reset();
  FHistoryState = EHistory::Idle;
  emit HistoryLoaded();
}

void TRecordsPane::SearchStore() {
  if (!FStore) {
    SetStatus(QStringLiteral("No record store"));
    emit StoreSearchDone(false);
    return;
  }
  // Read here and copied into the worker, since widgets may be used only on the GUI thread.
  const TRecordFilter filter = FilterFromWidgets();
  SetStatus(QStringLiteral("Searching the store\u2026"));
  StartWorker([this, filter] {
    auto records = std::make_shared<TRecords>();
    const logstore::TQueryStatus status = FStore->Query(StoreQueryFor(filter), [&](const logstore::TStoredRecord& r) {
      // The level is tested on each record the query yields, so the limit below counts the records
      // kept and not those looked at.
      if (StoredLevelPasses(filter, r)) records->push_back(r);
      return records->size() < StoreSearchLimit && !FCancel.load();
    });
    std::reverse(records->begin(), records->end());
    const std::string error = status.Error;
    QMetaObject::invokeMethod(this, [this, records, error] { ShowStoreResults(records, error); },
                              Qt::QueuedConnection);
  });
}

void TRecordsPane::ShowStoreResults(std::shared_ptr<TRecords> records, const std::string& error) {
  // On failure the store model is left alone, so the table keeps showing what it showed.
  if (!error.empty()) {
    SetStatus(QStringLiteral("Store search failed: %1").arg(TRecordModel::CellText(error)));
    emit StoreSearchDone(false);
    return;
  }
  // Read before the vector is moved away.
  const size_t found = records->size();
  FStoreModel->Clear();
  FStoreModel->Append(std::move(*records));
  ShowModel(true);
  FTable->scrollToBottom();
  SetStatus(found >= StoreSearchLimit ? QStringLiteral("The newest %1 records from the store").arg(found)
                                      : QStringLiteral("%1 records from the store").arg(found));
  emit StoreSearchDone(true);
}

void TRecordsPane::BackToLive() {
  if (!FShowingStore) return;
  // The table goes back to the live model first, so clearing the store's rows does not play out
  // before the user.
  ShowModel(false);
  FStoreModel->Clear();
  SetStatus({});
}

void TRecordsPane::ExportToFile(const std::string& path) {
  if (!FStore) {
    SetStatus(QStringLiteral("No record store"));
    emit ExportDone(false);
    return;
  }
  const TRecordFilter filter = FilterFromWidgets();
  SetStatus(QStringLiteral("Exporting\u2026"));
  StartWorker([this, filter, path] {
    std::string error;
    uint64_t written = 0;
    // Opening empties an existing file, even if the query then fails.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write " + path;
    } else {
      logstore::TRecordQuery query = StoreQueryFor(filter);
      // Each record is written as it comes instead of being collected and reversed, so the query
      // itself must deliver the oldest first. This also keeps memory use small for a large export.
      query.NewestFirst = false;
      const logstore::TQueryStatus status = FStore->Query(query, [&](const logstore::TStoredRecord& r) {
        if (StoredLevelPasses(filter, r)) {
          out << RecordJsonLine(r) << '\n';
          ++written;
        }
        // A full disk or a closing pane ends the export at the next record.
        return out.good() && !FCancel.load();
      });
      // Buffered lines may fail only when they are written out, so the flush must come before the
      // stream is tested.
      out.flush();
      if (!status.Ok()) error = status.Error;
      else if (!out.good()) error = "writing " + path + " failed";
    }
    QMetaObject::invokeMethod(
        this,
        [this, error, written, path] {
          if (error.empty())
            SetStatus(QStringLiteral("%1 records exported to %2").arg(written).arg(QString::fromStdString(path)));
          else
            SetStatus(QStringLiteral("Export failed: %1").arg(TRecordModel::CellText(error)));
          emit ExportDone(error.empty());
        },
        Qt::QueuedConnection);
  });
}

}  // namespace vrid

// ---- navigation: matches, marks, ranges, records from elsewhere ----

namespace vrid {

TRecordModel& TRecordsPane::ShownModel() const { return FShowingStore ? *FStoreModel : *FModel; }

void TRecordsPane::BuildNavigation() {
  // Makes an action and adds it to the pane, without which its shortcut would not work. The window
  // context lets the keys act wherever the focus is in the window, and the object name lets an
  // action be found by its text.
  auto action = [this](const QString& text, const QKeySequence& key, auto&& slot) {
    auto* a = new QAction(text, this);
    a->setObjectName(text);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, slot);
    addAction(a);
    return a;
  };
  action(QStringLiteral("Next match"), QKeySequence(Qt::Key_F3), [this] { StepMatch(false); });
  action(QStringLiteral("Previous match"), QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { StepMatch(true); });
  action(QStringLiteral("Toggle mark"), QKeySequence(Qt::CTRL | Qt::Key_M), [this] { ToggleBookmark(); });
  action(QStringLiteral("Next mark"), QKeySequence(Qt::Key_F2), [this] { StepBookmark(false); });
  action(QStringLiteral("Previous mark"), QKeySequence(Qt::SHIFT | Qt::Key_F2), [this] { StepBookmark(true); });
  action(QStringLiteral("Find"), QKeySequence::Find, [this] {
    FSearch->setFocus();
    FSearch->selectAll();
  });
}

QList<QAction*> TRecordsPane::NavigationActions() const { return actions(); }

QString TRecordsPane::MatchCountText() const { return FMatches->text(); }

// Called on each count tick as well as after a change of filter, so the label is set only when its
// text differs. The ellipsis marks a count that is still growing because the filter's scan is not
// done.
void TRecordsPane::UpdateMatches() {
  const TRecordFilter& f = FFiltered->Filter();
  QString text;
  if (!f.Text.empty() && !FShowingStore)
    text = QStringLiteral("%1 matching records%2").arg(FFiltered->Size()).arg(FFiltered->Refiltering() ? "\u2026" : "");
  if (!f.Range.Empty())
    text += QStringLiteral("%1%2 to %3").arg(text.isEmpty() ? "" : "  ·  ")
                .arg(QString::fromStdString(cloudlog::TimeStampText(f.Range.From)))
                .arg(QString::fromStdString(cloudlog::TimeStampText(f.Range.Until)));
  if (FMatches->text() != text) FMatches->setText(text);
}

void TRecordsPane::SelectRow(int row) {
  QAbstractItemModel* model = FTable->model();
  // Out-of-range rows are ignored, so callers need not check an empty table.
  if (row < 0 || row >= model->rowCount()) return;
  const QModelIndex at = model->index(row, 0);
  // This leads to OnCurrentChanged(), which passes on the record and, in the live view, stops
  // following so the row stays in sight.
  FTable->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FTable->scrollTo(at);
}

void TRecordsPane::StepMatch(bool backwards) {
  // While a search is set the table holds only its matches: a step is a row.
  if (FFiltered->Filter().Text.empty() && !FShowingStore) return;
  const int rows = FTable->model()->rowCount();
  if (rows == 0) return;
  const QModelIndex current = FTable->selectionModel()->currentIndex();
  // With 10 rows and none current, forwards starts at row 0 and backwards at row 9; from row 9
  // forwards gives 10, which wraps to 0 below.
  int row = current.isValid() ? current.row() + (backwards ? -1 : 1) : (backwards ? rows - 1 : 0);
  if (row < 0) row = rows - 1;  // wraps around, as a find does
  if (row >= rows) row = 0;
  SelectRow(row);
}

void TRecordsPane::ToggleBookmark() {
  const QModelIndex current = FTable->selectionModel()->currentIndex();
  if (FShowingStore || !current.isValid()) return;
  FBookmarks.Prune(FModel->FirstSeq());
  // Marks go by sequence number and not by row, so they stay with their record when the filter
  // changes or old rows are removed.
  FBookmarks.Toggle(FFiltered->Seq(static_cast<size_t>(current.row())));
  // The delegate looks marks up while painting, and no model signal tells the view that one has
  // changed.
  FTable->viewport()->update();
}

bool TRecordsPane::StepBookmark(bool backwards) {
  if (FShowingStore || FFiltered->Size() == 0) return false;
  FBookmarks.Prune(FModel->FirstSeq());
  const QModelIndex current = FTable->selectionModel()->currentIndex();
  uint64_t from = current.isValid() ? FFiltered->Seq(static_cast<size_t>(current.row()))
                                    : (backwards ? FModel->EndSeq() : FModel->FirstSeq() - 1);
  // Marks the filter hides are passed over: at most one look per mark.
  for (size_t tries = FBookmarks.Size(); tries > 0; --tries) {
    const std::optional<uint64_t> mark = FBookmarks.Next(from, backwards);
    if (!mark) return false;
    // Binary search for the first shown row whose sequence is not below the mark; it relies on the
    // filtered rows being in rising order. With rows 5, 8 and 12, mark 8 ends at row 1 and is
    // selected. Mark 9 ends at row 2, which holds 12, so the filter hides it and the loop goes on.
    size_t lo = 0, hi = FFiltered->Size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (FFiltered->Seq(mid) < *mark) lo = mid + 1;
      else hi = mid;
    }
    if (lo < FFiltered->Size() && FFiltered->Seq(lo) == *mark) {
      SelectRow(static_cast<int>(lo));
      return true;
    }
    // The next look starts from the hidden mark, so the search moves on in the same direction.
    from = *mark;
  }
  return false;
}

void TRecordsPane::SetTimeRange(const TTimeRange& range) {
  // No widget holds the range, so it lives in this member, where FilterFromWidgets() also picks it
  // up for store searches and exports.
  FRange = range;
  ApplyFilter();
}

// Uses the same model and view as a store search, so these records replace earlier results and
// "Back to live" leaves them again.
void TRecordsPane::ShowRecords(std::vector<logstore::TReceivedRecord>&& records, const QString& what) {
  const size_t n = records.size();
  FStoreModel->Clear();
  FStoreModel->Append(std::move(records));
  ShowModel(true);
  FTable->scrollToBottom();
  SetStatus(QStringLiteral("%1 records from %2").arg(n).arg(what));
}

}  // namespace vrid
