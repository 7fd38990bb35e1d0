/*
 * Counts records into time buckets and draws them as stacked bars with a selectable range. Model
 * signals reach CountRows, which looks up each row in the source model and passes it to Add with
 * +1 or -1; Add puts it in a bucket and lets Coarsen widen the buckets when the span grows too
 * long. CountRows then refreshes FShown, the span that TimeAt and XOf use to turn pixels into
 * times and back. Painting, tooltips and dragging all go through those two, so they agree on where
 * a time lies. While a drag is under way FShown stands still, though the counts go on changing.
 */
#include "time_histogram.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "cell_style.h"
#include "korvane/cloudlog/record_view.h"
#include "record_filter.h"

namespace vrid {

namespace {

constexpr double MsPerDay = 86400000.0;
constexpr double FirstDay = 1.0;       // 1899-12-31
// The upper end is exclusive. At the widest step, 28000 days, the days below it need 106 buckets,
// well under MaxBars.
constexpr double LastDay = 2958466.0;  // 10000-01-01
constexpr int AxisHeight = 14;

QString TimeText(double t) { return QString::fromStdString(cloudlog::TimeStampText(t)); }

}  // namespace

// Each step a whole multiple of the one before, so that buckets merge exactly.
const std::array<int64_t, 24> TTimeHistogram::FLadder = {
    1,           5,           10,          50,           100,           500,           1000,    5000,
    10000,       30000,       60000,       300000,       600000,        1800000,       3600000, 10800000,
    21600000,    43200000,    86400000,    604800000,    2419200000,    24192000000,   241920000000,
    2419200000000};  // up to 28000 days a bucket: 1900 to 9999 fits in MaxBars

void TTimeHistogram::Add(double timeStamp, int bucket, int64_t delta) {
  bucket = std::clamp(bucket, 0, LevelBuckets - 1);
  // Written as a negated test so that NaN, which fails every comparison, also ends up as untimed.
  // The choice rests on the time stamp alone, so a removal takes the same branch as the add before
  // it.
  if (!(timeStamp >= FirstDay && timeStamp < LastDay)) {
    FUntimed = static_cast<uint64_t>(static_cast<int64_t>(FUntimed) + delta);
    return;
  }
  FTotal = static_cast<uint64_t>(static_cast<int64_t>(FTotal) + delta);
  // Time stamp 2.5 is 216000000 ms; with buckets of one hour (3600000 ms) its index is 60, which
  // BucketRange turns back into 2.5 up to about 2.5417.
  const auto ms = static_cast<int64_t>(std::floor(timeStamp * MsPerDay));
  // FirstDay keeps `ms` positive, so the truncating division rounds down as an index needs.
  const int64_t index = ms / WidthMs();
  if (delta < 0) {
    auto it = FBuckets.find(index);
    if (it == FBuckets.end()) return;
    uint64_t& n = it->second[static_cast<size_t>(bucket)];
    // Takes off no more than the bucket holds, so the unsigned count cannot wrap below zero.
    n -= std::min<uint64_t>(n, static_cast<uint64_t>(-delta));
    const TCounts& c = it->second;
    // An all-zero bucket has to go: Span and Coarsen read the first and last keys as the extent of
    // the records, and an empty one at either end would keep the axis stretched.
    if (std::all_of(c.begin(), c.end(), [](uint64_t v) { return v == 0; })) FBuckets.erase(it);
    return;
  }
  FBuckets[index][static_cast<size_t>(bucket)] += static_cast<uint64_t>(delta);
  // Only an add can lengthen the span, so the removal branch returns without this check.
  Coarsen();
}

// Widens the buckets one ladder step at a time until first to last index, gaps included, fits in
// MaxBars. One far-off record may take several rounds. At the last step the loop stops whatever
// the span.
void TTimeHistogram::Coarsen() {
  while (!FBuckets.empty() && FStep + 1 < FLadder.size() &&
         FBuckets.rbegin()->first - FBuckets.begin()->first + 1 > static_cast<int64_t>(MaxBars)) {
    // Going from 1 ms to 5 ms the factor is 5: indexes 0 to 240 (241 bars, one too many) become 0
    // to 48. Dividing the old index gives the same bucket as dividing the time by the new width,
    // so no record has to be read again.
    const int64_t factor = FLadder[FStep + 1] / FLadder[FStep];
    ++FStep;
    std::map<int64_t, TCounts> merged;
    for (const auto& [index, counts] : FBuckets) {
      TCounts& into = merged[index / factor];
      for (size_t b = 0; b < into.size(); ++b) into[b] += counts[b];
    }
    FBuckets.swap(merged);
  }
}

void TTimeHistogram::Clear() {
  // Going back to the narrowest step is possible only here, where no counts are left that would
  // need splitting.
  FBuckets.clear();
  FStep = 0;
  FUntimed = 0;
  FTotal = 0;
}

TTimeRange TTimeHistogram::BucketRange(int64_t index) const {
  const double width = static_cast<double>(WidthMs());
  return {static_cast<double>(index) * width / MsPerDay, static_cast<double>(index + 1) * width / MsPerDay};
}

TTimeRange TTimeHistogram::Span() const {
  if (FBuckets.empty()) return {};
  return {BucketRange(FBuckets.begin()->first).From, BucketRange(FBuckets.rbegin()->first).Until};
}

// ---- THistogramStrip ----

THistogramStrip::THistogramStrip(TFilteredRecords& records, QWidget* parent) : QWidget(parent), FRecords(records) {
  setObjectName(QStringLiteral("histogram"));
  setMinimumHeight(48);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&records, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { CountRows(first, last, +1); });
  // Connected to the signal before the removal, because CountRows must still read the rows to know
  // which buckets to take them from.
  connect(&records, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { CountRows(first, last, -1); });
  connect(&records, &QAbstractItemModel::modelReset, this, [this] {
    FHistogram.Clear();
    // With no rows the last index is -1 and the loop in CountRows does not run.
    CountRows(0, FRecords.rowCount() - 1, +1);
  });
  // Counts the rows the model already held before the signals were connected.
  CountRows(0, FRecords.rowCount() - 1, +1);
}

QSize THistogramStrip::sizeHint() const { return {400, 64}; }

void THistogramStrip::CountRows(int first, int last, int64_t delta) {
  const TRecordModel& source = FRecords.Source();
  for (int row = first; row <= last; ++row) {
    // `row` is a position in the filtered table; SourceRow maps it to the record's row in the
    // source model.
    const TRecordModel::TRow& r = source.Row(FRecords.SourceRow(static_cast<size_t>(row)));
    FHistogram.Add(r.TimeStamp, RecordBucket(r.Level, r.DataFormat), delta);
  }
  // Changing the span during a drag would move the times under the pixels already chosen, so it
  // waits for the first row change after the drag.
  if (FDragFrom < 0) FShown = FHistogram.Span();
  update();
}

QRect THistogramStrip::Plot() const { return rect().adjusted(2, 2, -2, -AxisHeight); }

double THistogramStrip::TimeAt(int x) const {
  const QRect p = Plot();
  if (FShown.Empty() || p.width() <= 0) return 0;
  // Positions outside the plot count as its nearest edge, so a drag that leaves the widget selects
  // up to the end of the span.
  const double f = std::clamp(static_cast<double>(x - p.left()) / p.width(), 0.0, 1.0);
  return FShown.From + f * (FShown.Until - FShown.From);
}

int THistogramStrip::XOf(double timeStamp) const {
  const QRect p = Plot();
  if (FShown.Empty()) return p.left();
  // The inverse of TimeAt, to the nearest pixel. The Empty check above also keeps the divisor from
  // being zero.
  const double f = (timeStamp - FShown.From) / (FShown.Until - FShown.From);
  return p.left() + static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * p.width()));
}

void THistogramStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const QRect p = Plot();
  const auto& buckets = FHistogram.Buckets();
  if (buckets.empty() || FShown.Empty()) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No records with a time"));
    return;
  }
  // Starts at 1 so that the height division below never has a zero divisor.
  uint64_t highest = 1;
  for (const auto& [index, counts] : buckets) {
    uint64_t sum = 0;
    for (uint64_t n : counts) sum += n;
    highest = std::max(highest, sum);
  }
  for (const auto& [index, counts] : buckets) {
    const TTimeRange at = FHistogram.BucketRange(index);
    const int x0 = XOf(at.From);
    // Leaves a one-pixel gap before the next bar but keeps each bar at least one pixel wide: edges
    // at 10 and 13 give a bar 2 wide, edges both at 10 give 1.
    const int x1 = std::max(XOf(at.Until) - 1, x0 + 1);
    double base = p.bottom();
    // Errors at the bottom, where the eye looks first; then the rest.
    for (int b : {3, SystemBucket, 2, 1, 0, 4, 5, OtherLevelBucket}) {
      const uint64_t n = counts[static_cast<size_t>(b)];
      if (!n) continue;
      // Heights are relative to the tallest bar. In a plot 48 pixels high, 15 records where the
      // tallest bar has 60 make a part 12 pixels high.
      const double h = static_cast<double>(n) / static_cast<double>(highest) * p.height();
      painter.fillRect(QRectF(x0, base - h, x1 - x0, h), BucketColour(b));
      base -= h;
    }
  }
  painter.setPen(palette().color(QPalette::Text));
  const QRect axis(p.left(), p.bottom() + 1, p.width(), AxisHeight - 1);
  painter.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, TimeText(FShown.From));
  painter.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, TimeText(FShown.Until));
  if (FDragFrom >= 0) {
    const QRect selection = QRect(QPoint(std::min(FDragFrom, FDragTo), p.top()),
                                  QPoint(std::max(FDragFrom, FDragTo), p.bottom()));
    QColor shade = palette().color(QPalette::Highlight);
    shade.setAlpha(70);
    painter.fillRect(selection, shade);
  }
}

void THistogramStrip::mousePressEvent(QMouseEvent* event) {
  // Without a span no pixel has a time, so no drag starts. FDragFrom at 0 or more is what marks a
  // drag as under way.
  if (event->button() != Qt::LeftButton || FShown.Empty()) return;
  FDragFrom = FDragTo = event->position().toPoint().x();
  update();
}

void THistogramStrip::mouseMoveEvent(QMouseEvent* event) {
  if (FDragFrom < 0) return;
  FDragTo = event->position().toPoint().x();
  update();
}

void THistogramStrip::mouseReleaseEvent(QMouseEvent* event) {
  if (FDragFrom < 0 || event->button() != Qt::LeftButton) return;
  FDragTo = event->position().toPoint().x();
  const int from = std::min(FDragFrom, FDragTo), to = std::max(FDragFrom, FDragTo);
  // The drag ends before the signal goes out, so if a receiver changes the filter, CountRows can
  // already refresh FShown. Both times are worked out before any receiver runs.
  FDragFrom = FDragTo = -1;
  update();
  if (to - from < 3) return;  // a click, not a drag
  emit RangeSelected(TTimeRange{TimeAt(from), TimeAt(to)});
}

// Starts no drag, so the button release that follows finds FDragFrom at -1 and does not emit a
// second range.
void THistogramStrip::mouseDoubleClickEvent(QMouseEvent*) { emit RangeSelected({}); }

void THistogramStrip::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  connect(menu.addAction(QStringLiteral("Clear range")), &QAction::triggered, this, [this] { emit RangeSelected({}); });
  menu.exec(event->globalPos());
}

bool THistogramStrip::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const double t = TimeAt(help->pos().x());
  // Must use the same rounding and division as Add, or the tooltip would look up another bucket
  // than the one painted there.
  const int64_t index = static_cast<int64_t>(std::floor(t * MsPerDay)) / FHistogram.WidthMs();
  auto it = FHistogram.Buckets().find(index);
  // A gap between bars has no map entry; an older tip is hidden so that it does not stay up over
  // the gap.
  if (it == FHistogram.Buckets().end()) {
    QToolTip::hideText();
    return true;
  }
  QStringList lines{TimeText(FHistogram.BucketRange(index).From)};
  for (int b = 0; b < LevelBuckets; ++b)
    if (it->second[static_cast<size_t>(b)])
      lines << QStringLiteral("%1: %2").arg(BucketTitle(b)).arg(it->second[static_cast<size_t>(b)]);
  QToolTip::showText(help->globalPos(), lines.join('\n'), this);
  return true;
}

}  // namespace vrid
