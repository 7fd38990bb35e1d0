/*
 * Saves and restores the window's arrangement and the records filter through QSettings. Save and
 * Restore must use the same keys and the same LayoutVersion. Reset works from states captured by
 * the constructor instead, and the last file's path is stored on its own, outside the version
 * check.
 */
#include "window_layout.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <memory>

#include "column_menu.h"
#include "records_pane.h"

namespace vrid {

namespace {

// Raised when what is saved changes meaning: older settings are then left alone.
constexpr int LayoutVersion = 1;

std::unique_ptr<QSettings> OpenSettings() {
  return std::make_unique<QSettings>(QStringLiteral("korvane"), QStringLiteral("vrid"));
}

}  // namespace

// Captures the defaults as the window stands now, so it must be built after the window's parts are
// in place and before Restore is called.
TWindowLayout::TWindowLayout(QMainWindow& window, TRecordsPane& records)
    : FWindow(window), FRecords(records), FDefaultState(window.saveState(LayoutVersion)),
      FDefaultSplitter(records.Splitter()->saveState()) {}

void TWindowLayout::Save() const {
  const auto settings = OpenSettings();
  QSettings& s = *settings;
  s.setValue("layout/version", LayoutVersion);
  s.setValue("window/geometry", FWindow.saveGeometry());
  s.setValue("window/state", FWindow.saveState(LayoutVersion));
  s.setValue("records/columns", FRecords.Table()->horizontalHeader()->saveState());
  s.setValue("records/splitter", FRecords.Splitter()->saveState());
  // One bit per level bucket: with only buckets 0 and 2 checked the value is 5.
  uint32_t levels = 0;
  for (int b = 0; b < LevelBuckets; ++b)
    if (FRecords.LevelButton(b)->isChecked()) levels |= 1u << b;
  s.setValue("filter/levels", levels);
  s.setValue("filter/text", FRecords.SearchBox()->text());
  s.setValue("filter/regex", FRecords.RegexBox()->isChecked());
}

void TWindowLayout::Restore() {
  const auto settings = OpenSettings();
  QSettings& s = *settings;
  // On a first run the missing value reads as 0, which differs from 1, so the window stays as
  // built.
  if (s.value("layout/version").toInt() != LayoutVersion) return;
  FWindow.restoreGeometry(s.value("window/geometry").toByteArray());
  FWindow.restoreState(s.value("window/state").toByteArray(), LayoutVersion);
  QHeaderView* columns = FRecords.Table()->horizontalHeader();
  // A missing or unreadable state, or one that leaves a different number of columns, falls back to
  // the defaults.
  if (!columns->restoreState(s.value("records/columns").toByteArray()) ||
      columns->count() != TRecordModel::ColumnCount)
    SetDefaultColumns(*FRecords.Table());
  FRecords.Splitter()->restoreState(s.value("records/splitter").toByteArray());
  bool known = false;
  const uint32_t levels = s.value("filter/levels").toUInt(&known);
  // Without a readable number the buttons keep their state; taking it as 0 would switch every
  // level off.
  if (known)
    for (int b = 0; b < LevelBuckets; ++b) FRecords.LevelButton(b)->setChecked((levels >> b) & 1u);
  // Set before the text, so the search text arrives with its saved mode already in place.
  FRecords.RegexBox()->setChecked(s.value("filter/regex").toBool());
  FRecords.SearchBox()->setText(s.value("filter/text").toString());
}

// Leaves the window geometry, the filter and the stored settings alone; the stored layout changes
// at the next Save.
void TWindowLayout::Reset() {
  FWindow.restoreState(FDefaultState, LayoutVersion);
  SetDefaultColumns(*FRecords.Table());
  FRecords.Splitter()->restoreState(FDefaultSplitter);
}

QString TWindowLayout::LastFile() {
  const auto settings = OpenSettings();
  QSettings& s = *settings;
  return s.value("files/last").toString();
}

void TWindowLayout::SetLastFile(const QString& path) {
  const auto settings = OpenSettings();
  QSettings& s = *settings;
  s.setValue("files/last", path);
}

}  // namespace vrid
