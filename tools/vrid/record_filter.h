#pragma once
// What the record table shows: a filter (TRecordFilter, a plain value) and the records of a
// TRecordModel that pass it (TFilteredRecords, a Qt table model over the same columns).
//
// A record passes when its level is among the shown ones, its class and program are not
// excluded, its time lies in the time range (when one is set), and the search (when any,
// search_match.h) matches its text, its class or its decoded data.
//
// TFilteredRecords keeps the sequence numbers of the passing records in rising order. A
// record appended to the source is checked at once (never a rescan from the start); the
// oldest rows leaving the source leave the front of the list. A filter change rescans
// everything held, newest first, in slices of bounded work (SliceBudget per event-loop
// pass, resumed by a zero timer), so that a million rows never hold up the window: the
// passing records appear as the scan finds them, newest first.
//
// Owns only its list of sequence numbers; the source model outlives it. GUI thread only.
#include <QAbstractTableModel>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "record_model.h"
#include "record_search.h"
#include "time_range.h"

namespace vrid {

struct TRecordFilter {
  static constexpr uint32_t AllLevels = (1u << LevelBuckets) - 1;
  uint32_t Levels = AllLevels;  // a bit per LevelBucket
  std::string Text;             // contained in the text or the class; empty: any
  std::set<std::string> ExcludedClasses;
  std::set<std::string> ExcludedPrograms;
  bool Regex = false;  // Text is a regular expression
  TTimeRange Range;    // empty: any time

  bool LevelShown(int bucket) const { return (Levels >> bucket) & 1u; }
  void ShowLevel(int bucket, bool shown) {
    if (shown) Levels |= 1u << bucket;
    else Levels &= ~(1u << bucket);
  }
  bool operator==(const TRecordFilter&) const = default;
};

class TSearchMatch;

// A filter made ready to test rows of one model: caches per interned class and program.
class TRowMatcher {
 public:
  TRowMatcher(const TRecordFilter& filter, const TRecordModel& model);
  ~TRowMatcher();
  // `seq` (the row's sequence number) lets the search look into the row's data.
  bool Passes(const TRecordModel::TRow& row, uint64_t seq = NoSeq);
  static constexpr uint64_t NoSeq = ~uint64_t(0);

 private:
  // Per interned id: 0 not yet known, 1 passes, 2 excluded; for classes 3: passes and its
  // name contains the search text.
  uint8_t ClassState(uint32_t id);
  uint8_t ProgramState(uint32_t id);

  const TRecordFilter& FFilter;
  const TRecordModel& FModel;
  std::unique_ptr<TSearchMatch> FSearch;
  std::vector<uint8_t> FClassStates, FProgramStates;
};

class TFilteredRecords : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TFilteredRecords(TRecordModel& source, QObject* parent = nullptr);
  ~TFilteredRecords() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Applies a new filter to every record held (in slices) and to every record to come.
  void SetFilter(const TRecordFilter& filter);
  const TRecordFilter& Filter() const { return FFilter; }

  size_t Size() const { return FSeqs.size(); }
  uint64_t Seq(size_t row) const { return FSeqs[row]; }
  size_t SourceRow(size_t row) const { return static_cast<size_t>(FSeqs[row] - FSource.FirstSeq()); }
  TRecordModel& Source() const { return FSource; }

  // Whether a rescan is still under way, and how many event-loop passes the last one took.
  bool Refiltering() const { return FRefiltering; }
  uint64_t RefilterPasses() const { return FPasses; }
  // The work allowed per pass: a time, and (0: no limit) a number of rows.
  void SetSliceBudget(std::chrono::microseconds budget, size_t maxRows = 0);

 signals:
  void RefilterDone();

 private:
  void OnSourceInserted(int first, int last);
  void OnSourceAboutToRemove(int first, int last);
  void OnSourceReset();
  void RefilterPass();

  TRecordModel& FSource;
  TRecordFilter FFilter;
  std::unique_ptr<TRowMatcher> FMatcher;
  std::deque<uint64_t> FSeqs;  // passing records, rising
  // The rescan: sequences [FScanStop, FScanFrom) are still to be checked, from the top.
  bool FRefiltering = false;
  uint64_t FScanFrom = 0;
  uint64_t FScanStop = 0;
  uint64_t FPasses = 0;
  std::chrono::microseconds FBudget{10000};
  size_t FMaxRowsPerPass = 0;
  QTimer FPassTimer;
};

}  // namespace vrid
