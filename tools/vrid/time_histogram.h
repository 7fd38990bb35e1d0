#pragma once
// The time axis above the record table: records per time bucket, stacked by level bucket,
// over what the table's filter passes.
//
// TTimeHistogram (no Qt) counts records into buckets whose width is a step of a fixed
// ladder (1 ms up to 28000 days, each step a whole multiple of the one before), the narrowest
// that keeps the span of the records within MaxBars buckets. Adding or removing one record
// is O(log bars); when the span outgrows MaxBars the counts merge into the next width (the
// width never narrows again until Clear). Times outside 1900 to 9999 are counted apart as
// untimed, so that one bad stamp cannot stretch the axis. At most MaxBars + 1 buckets are
// ever held, whatever the number of records.
//
// THistogramStrip (a widget) follows a TFilteredRecords: rows inserted are added, rows
// about to go are removed, a reset recounts in the same bounded slices as the table (it
// sees the reset's rows arrive as inserts). It paints the bars with the level colours and
// ISO-8601 times at both ends; dragging across it selects a time range (RangeSelected), a
// double click or "Clear range" clears it. GUI thread only; the model outlives the strip.
#include <QWidget>
#include <array>
#include <cstdint>
#include <map>

#include "record_model.h"
#include "time_range.h"

namespace vrid {

class TFilteredRecords;

class TTimeHistogram {
 public:
  static constexpr size_t MaxBars = 240;
  using TCounts = std::array<uint64_t, LevelBuckets>;

  // `timeStamp` in days since 1899-12-30; `delta` +1 to add, -1 to remove a record.
  void Add(double timeStamp, int bucket, int64_t delta = 1);
  void Clear();

  // The bucket width in milliseconds and the buckets held, by index (time / width).
  int64_t WidthMs() const { return FLadder[FStep]; }
  const std::map<int64_t, TCounts>& Buckets() const { return FBuckets; }
  uint64_t Untimed() const { return FUntimed; }
  uint64_t Total() const { return FTotal; }
  // The span the buckets cover, as a time range (empty when there is none).
  TTimeRange Span() const;
  // The time range of the bucket with index `index`.
  TTimeRange BucketRange(int64_t index) const;
  static const std::array<int64_t, 24>& Ladder() { return FLadder; }

 private:
  void Coarsen();
  static const std::array<int64_t, 24> FLadder;
  size_t FStep = 0;
  std::map<int64_t, TCounts> FBuckets;
  uint64_t FUntimed = 0;
  uint64_t FTotal = 0;
};

class THistogramStrip : public QWidget {
  Q_OBJECT
 public:
  explicit THistogramStrip(TFilteredRecords& records, QWidget* parent = nullptr);

  const TTimeHistogram& Histogram() const { return FHistogram; }
  // The time at a horizontal position, and the position of a time, over the painted span.
  double TimeAt(int x) const;
  int XOf(double timeStamp) const;
  QSize sizeHint() const override;

 signals:
  void RangeSelected(const TTimeRange& range);  // empty: cleared

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;  // tooltips

 private:
  void CountRows(int first, int last, int64_t delta);
  QRect Plot() const;

  TFilteredRecords& FRecords;
  TTimeHistogram FHistogram;
  TTimeRange FShown;  // the span painted: fixed while a drag is under way
  int FDragFrom = -1;
  int FDragTo = -1;
};

}  // namespace vrid
