/*
 * Shows the programs' watch replies in a table whose row numbers double as indexes into FRows.
 * Update finds or adds a row for each watch, compares the new value with the stored one and then
 * flags the program's rows that the reply left out; PaintRow turns the flags into font and
 * colours. FRows, FRowOf and FProgramRows describe the same rows as the table and grow together in
 * AddRow. The check box only starts and stops the timer that calls the refresh hook; replies
 * arrive separately through Update.
 */
#include "watches_grid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "korvane/rtl/utf.h"
#include "table_cells.h"

namespace vrid {

namespace {


Qt::Alignment AlignmentOf(cloudlog::TWatchAlign a) {
  switch (a) {
    case cloudlog::TWatchAlign::Center: return Qt::AlignCenter;
    case cloudlog::TWatchAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

}  // namespace

TWatchesGrid::TWatchesGrid(QWidget* parent) : QWidget(parent) {
  // The table, the box and the timer are children of the grid, so Qt deletes them with it and the
  // raw pointers need no delete.
  FTable = new QTableWidget(0, ColumnCount, this);
  FTable->setHorizontalHeaderLabels({tr("Program"), tr("Object"), tr("Property"), tr("Value")});
  FTable->verticalHeader()->hide();
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FRefreshBox = new QCheckBox(tr("Refresh every second"), this);
  FTimer = new QTimer(this);
  FTimer->setInterval(1000);

  auto* top = new QHBoxLayout;
  top->addWidget(FRefreshBox);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(FTable, 1);

  // toggled also fires when code sets the box, so the timer follows its state and not just clicks.
  // The first refresh comes one full period after switching on.
  connect(FRefreshBox, &QCheckBox::toggled, this, [this](bool on) {
    if (on) FTimer->start();
    else FTimer->stop();
  });
  connect(FTimer, &QTimer::timeout, this, [this] {
    // The hook may not be set yet, and calling an empty std::function throws.
    if (FOnRefresh) FOnRefresh();
  });
}

void TWatchesGrid::SetRefreshPeriod(std::chrono::milliseconds period) {
  // Also works while the timer runs: QTimer then starts a new period with the new interval.
  FTimer->setInterval(static_cast<int>(period.count()));
}

std::pair<std::string, std::string> TWatchesGrid::SplitWatchName(const std::string& name) {
  // "Form.Button.Caption" gives "Form.Button" and "Caption"; a name ending in a dot gives an empty
  // property.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {std::string(), name};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Appends a row for a key that FRowOf does not hold yet. The new row number equals FRows.size()
// before the emplace_back, and this match is what lets the table row index FRows. All four cells
// are created here, so later code can use item() without a null check.
int TWatchesGrid::AddRow(const std::string& programKey, const std::string& appName, const std::string& name) {
  const int row = FTable->rowCount();
  FTable->insertRow(row);
  const auto [object, property] = SplitWatchName(name);
  FTable->setItem(row, ColProgram, ReadOnlyCell(ShownText(appName.empty() ? programKey : appName)));
  FTable->setItem(row, ColObject, ReadOnlyCell(ShownText(object)));
  FTable->setItem(row, ColProperty, ReadOnlyCell(ShownText(property)));
  FTable->setItem(row, ColValue, ReadOnlyCell({}));
  FRows.emplace_back();
  FRowOf[{programKey, name}] = row;
  FProgramRows[programKey].push_back(row);
  return row;
}

void TWatchesGrid::Update(const std::string& programKey, const std::string& appName,
                          const cloudlog::TLogLiveWatchesProtocol& w) {
  FTable->setUpdatesEnabled(false);
  std::set<int> present;
  for (const auto& watch : w.Watches) {
    auto found = FRowOf.find({programKey, watch.Name});
    const bool added = found == FRowOf.end();
    const int row = added ? AddRow(programKey, appName, watch.Name) : found->second;
    // Without this skip, one name sent with values 1 and 2 would look changed on every reply.
    if (!present.insert(row).second) continue;  // a name given twice: the first one counts
    // Taken only after AddRow, whose emplace_back may move the elements of FRows and leave an
    // earlier reference dangling.
    TRow& r = FRows[static_cast<size_t>(row)];
    // Compared before the stored value is overwritten. The values 5, 7, 7 in three replies give
    // unchanged, changed, unchanged, because the first one adds the row.
    r.Changed = !added && r.Value != watch.Value;
    r.Missing = false;
    r.Value = watch.Value;
    QTableWidgetItem* value = FTable->item(row, ColValue);
    value->setText(ShownText(watch.Value));
    value->setTextAlignment(AlignmentOf(watch.ValueAlign));
    PaintRow(row);
  }
  // Only this program's rows are visited, so its reply cannot grey those of another. The last
  // value stays stored and shown, and a watch that comes back is compared with it.
  for (int row : FProgramRows[programKey])
    if (!present.contains(row)) {
      TRow& r = FRows[static_cast<size_t>(row)];
      r.Changed = false;
      r.Missing = true;
      PaintRow(row);
    }
  FTable->setUpdatesEnabled(true);
}

// Sets the font weight and both brushes on every call, so a cleared flag also removes its look; an
// empty QBrush returns the cell to the default colours.
void TWatchesGrid::PaintRow(int row) {
  const TRow& r = FRows[static_cast<size_t>(row)];
  for (int col = 0; col < ColumnCount; ++col) {
    QTableWidgetItem* cell = FTable->item(row, col);
    QFont font = cell->font();
    font.setBold(r.Changed);
    cell->setFont(font);
    cell->setBackground(r.Changed ? QBrush(QColor(255, 240, 160)) : QBrush());
    cell->setForeground(r.Missing ? QBrush(Qt::gray) : QBrush());
  }
}

int TWatchesGrid::Rows() const { return FTable->rowCount(); }

int TWatchesGrid::RowOf(const std::string& programKey, const std::string& name) const {
  auto it = FRowOf.find({programKey, name});
  return it == FRowOf.end() ? -1 : it->second;
}

QString TWatchesGrid::ValueAt(int row) const {
  // The range check lets a caller pass the -1 of RowOf straight in; the answer is then an empty
  // text, the same as for an empty value.
  const QTableWidgetItem* cell = row >= 0 && row < Rows() ? FTable->item(row, ColValue) : nullptr;
  return cell ? cell->text() : QString();
}

bool TWatchesGrid::ChangedAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < FRows.size() && FRows[static_cast<size_t>(row)].Changed;
}

bool TWatchesGrid::MissingAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < FRows.size() && FRows[static_cast<size_t>(row)].Missing;
}

}  // namespace vrid
