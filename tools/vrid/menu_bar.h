#pragma once
// The viewer's menu bar. File: open a record store file or a JSON-lines export to look at
// (read-only, in place of the live records until "Back to live"), export the records of
// the current filter, quit. View: the table's columns, the panes, the time histogram, reset
// layout. Go: search matches and marks with their shortcuts. Help: about, with the version.
// The menus belong to the window; the targets outlive them. GUI thread only.
#include <QString>

class QMainWindow;
class QWidget;

namespace vrid {

class TRecordsPane;
class TWindowLayout;

// Newest records an opened file shows.
inline constexpr size_t OpenedFileRecords = 10000;

struct TMenuTargets {
  QMainWindow* Window = nullptr;
  TRecordsPane* Records = nullptr;
  TWindowLayout* Layout = nullptr;
  QWidget* Histogram = nullptr;
};

void BuildMenuBar(const TMenuTargets& targets);
// Opens a file by its kind (".jsonl" or ".json": an export; anything else: a store) into
// the records pane; false with the reason in the pane's message line.
bool OpenRecordFile(TRecordsPane& records, const QString& path);
QString AboutText();

}  // namespace vrid
