#pragma once
// What the viewer remembers between runs, in QSettings (organisation "korvane", program
// "vrid"; tests point QSettings at a folder of their own): the window's geometry and dock
// layout, the record table's columns (order, widths, hidden ones), the splitter beside the
// table, the level buttons, the search and whether it is a regular expression, and
// the last file opened. Saved when the window goes, restored
// when it is built; a layout saved by a build with other columns or docks is not applied
// (each part falls back to its default on its own). Reset brings the window back to the
// layout it was built with. GUI thread only; nothing here throws.
#include <QByteArray>
#include <QString>

class QMainWindow;

namespace vrid {

class TRecordsPane;

class TWindowLayout {
 public:
  // Remembers the window as built now, for Reset.
  TWindowLayout(QMainWindow& window, TRecordsPane& records);

  void Save() const;
  void Restore();
  void Reset();

  static QString LastFile();
  static void SetLastFile(const QString& path);

 private:
  QMainWindow& FWindow;
  TRecordsPane& FRecords;
  QByteArray FDefaultState, FDefaultSplitter;
};

}  // namespace vrid
