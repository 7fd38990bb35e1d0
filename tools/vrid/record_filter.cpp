#include "record_filter.h"

#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <vector>

#include "search_match.h"

namespace vrid {

namespace {

enum : uint8_t { Unknown = 0, Shown = 1, Excluded = 2, ShownAndNamed = 3 };

}  // namespace

// ---- TRowMatcher ----

TRowMatcher::TRowMatcher(const TRecordFilter& filter, const TRecordModel& model)
    : FFilter(filter), FModel(model), FSearch(std::make_unique<TSearchMatch>(filter.Text, filter.Regex)) {}

TRowMatcher::~TRowMatcher() = default;

uint8_t TRowMatcher::ClassState(uint32_t id) {
  if (id >= FClassStates.size()) FClassStates.resize(std::max<size_t>(id + 1, FModel.Classes().Size()), Unknown);
  uint8_t& state = FClassStates[id];
  if (state == Unknown) {
    const std::string& name = FModel.Classes().Text(id);
    if (FFilter.ExcludedClasses.count(name)) state = Excluded;
    else state = !FSearch->Empty() && FSearch->In(name) ? ShownAndNamed : Shown;
  }
  return state;
}

uint8_t TRowMatcher::ProgramState(uint32_t id) {
  if (id >= FProgramStates.size()) FProgramStates.resize(std::max<size_t>(id + 1, FModel.Programs().Size()), Unknown);
  uint8_t& state = FProgramStates[id];
  if (state == Unknown) state = FFilter.ExcludedPrograms.count(FModel.Programs().Text(id)) ? Excluded : Shown;
  return state;
}

bool TRowMatcher::Passes(const TRecordModel::TRow& row, uint64_t seq) {
  if (!FFilter.LevelShown(RecordBucket(row.Level, row.DataFormat))) return false;
  if (!FFilter.Range.Contains(row.TimeStamp)) return false;
  const uint8_t cls = ClassState(row.Class);
  if (cls == Excluded || ProgramState(row.Program) == Excluded) return false;
  if (FSearch->Empty() || cls == ShownAndNamed) return true;
  if (FSearch->In(FModel.Text(row))) return true;
  if (!row.HasPayload || seq == NoSeq) return false;
  const cloudlog::TBytes* data = FModel.DataBySeq(seq);
  return data && FSearch->InData(row.DataFormat, *data);
}

// ---- TFilteredRecords ----

TFilteredRecords::TFilteredRecords(TRecordModel& source, QObject* parent)
    : QAbstractTableModel(parent), FSource(source), FMatcher(std::make_unique<TRowMatcher>(FFilter, source)) {
  FPassTimer.setSingleShot(true);
  FPassTimer.setInterval(0);
  connect(&FPassTimer, &QTimer::timeout, this, &TFilteredRecords::RefilterPass);
  connect(&FSource, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { OnSourceInserted(first, last); });
  // The handler needs the signal sent before the removal: FirstSeq still has its old value then,
  // and rows must leave this list before SourceRow would compute a position for a record that is
  // gone.
  connect(&FSource, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { OnSourceAboutToRemove(first, last); });
  connect(&FSource, &QAbstractItemModel::modelReset, this, [this] { OnSourceReset(); });
  // Whatever the source holds already is filtered like a filter change.
  SetFilter(FFilter);
}

TFilteredRecords::~TFilteredRecords() = default;

int TFilteredRecords::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FSeqs.size());
}

int TFilteredRecords::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TRecordModel::ColumnCount;
}

QVariant TFilteredRecords::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= FSeqs.size()) return {};
  return FSource.data(FSource.index(static_cast<int>(SourceRow(static_cast<size_t>(index.row()))), index.column()),
                      role);
}

QVariant TFilteredRecords::headerData(int section, Qt::Orientation orientation, int role) const {
  return FSource.headerData(section, orientation, role);
}

void TFilteredRecords::SetSliceBudget(std::chrono::microseconds budget, size_t maxRows) {
  FBudget = budget;
  FMaxRowsPerPass = maxRows;
}

void TFilteredRecords::SetFilter(const TRecordFilter& filter) {
  // The constructor and OnSourceReset pass FFilter itself, so this can be a self-assignment.
  FFilter = filter;
  // The old matcher's cached verdicts belong to the previous filter, so it cannot be reused.
  FMatcher = std::make_unique<TRowMatcher>(FFilter, FSource);
  beginResetModel();
  FSeqs.clear();
  endResetModel();
  // With records 100 to 149 held, the scan runs from 149 down to 100. Starting again during a scan
  // simply abandons the old range, and RefilterDone comes once, for the new one.
  FScanFrom = FSource.EndSeq();
  FScanStop = FSource.FirstSeq();
  FPasses = 0;
  FRefiltering = true;
  FPassTimer.start();
}

void TFilteredRecords::RefilterPass() {
  if (!FRefiltering) return;
  ++FPasses;
  QElapsedTimer clock;
  clock.start();
  const auto budgetNs = std::chrono::duration_cast<std::chrono::nanoseconds>(FBudget).count();
  std::vector<uint64_t> found;  // newest first
  size_t checked = 0;
  while (FScanFrom > FScanStop) {
    if (FMaxRowsPerPass && checked >= FMaxRowsPerPass) break;
    if ((checked & 255) == 255 && clock.nsecsElapsed() >= budgetNs) break;
    const uint64_t seq = --FScanFrom;
    if (FMatcher->Passes(FSource.RowBySeq(seq), seq)) found.push_back(seq);
    ++checked;
  }
  if (!found.empty()) {
    beginInsertRows({}, 0, static_cast<int>(found.size()) - 1);
    FSeqs.insert(FSeqs.begin(), found.rbegin(), found.rend());
    endInsertRows();
  }
  if (FScanFrom > FScanStop) {
    FPassTimer.start();
    return;
  }
  FRefiltering = false;
  emit RefilterDone();
}

void TFilteredRecords::OnSourceInserted(int first, int last) {
  // New rows lie above any rescan, which covers only what was held when it began.
  std::vector<uint64_t> found;
  const uint64_t base = FSource.FirstSeq();
  for (int row = first; row <= last; ++row) {
    const uint64_t seq = base + static_cast<uint64_t>(row);
    if (FMatcher->Passes(FSource.RowBySeq(seq), seq)) found.push_back(seq);
  }
  if (found.empty()) return;
  const int at = static_cast<int>(FSeqs.size());
  beginInsertRows({}, at, at + static_cast<int>(found.size()) - 1);
  FSeqs.insert(FSeqs.end(), found.begin(), found.end());
  endInsertRows();
}

void TFilteredRecords::OnSourceAboutToRemove(int first, int last) {
  // The source removes only its oldest rows.
  (void)first;
  // The first sequence number that stays: with FirstSeq 100 and last 49, it is 150.
  const uint64_t cut = FSource.FirstSeq() + static_cast<uint64_t>(last) + 1;
  FScanStop = std::max(FScanStop, cut);
  // Keeps the range from turning inside out when the scan had already gone below the cut. A scan
  // that had reached 120 is moved up to 150, equal to the stop, and the next pass ends it.
  if (FScanFrom < FScanStop) FScanFrom = FScanStop;
  const auto end = std::lower_bound(FSeqs.begin(), FSeqs.end(), cut);
  const auto n = end - FSeqs.begin();
  if (n == 0) return;
  beginRemoveRows({}, 0, static_cast<int>(n) - 1);
  FSeqs.erase(FSeqs.begin(), end);
  endRemoveRows();
}

void TFilteredRecords::OnSourceReset() {
  // The source was emptied (or replaced): rescan whatever it holds now.
  SetFilter(FFilter);
}

}  // namespace vrid
