#pragma once
// The live watches of the programs, one row per watch: program, object, property, value.
// A watch "Obj.Prop" splits at its last '.'; a name without one has no object. A watch keeps
// its row across replies (rows are only ever added); a value that changed since the
// program's previous reply is marked (bold on a highlighted background) until a reply leaves
// it unchanged, and a watch missing from the program's newer reply is greyed, not removed.
// A "Refresh every second" box calls the refresh hook on a timer while it is on (the caller
// sends the watches command from it).
//
// A widget: GUI thread only; owns its rows. Texts come sanitised from the caller's decoded
// reply and are made valid UTF-8 again here; nothing throws.
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "korvane/cloudlog/log_records.h"

class QCheckBox;
class QTableWidget;
class QTimer;

namespace vrid {

class TWatchesGrid : public QWidget {
  Q_OBJECT
 public:
  enum TColumn { ColProgram, ColObject, ColProperty, ColValue, ColumnCount };

  explicit TWatchesGrid(QWidget* parent = nullptr);

  void Update(const std::string& programKey, const std::string& appName, const cloudlog::TLogLiveWatchesProtocol& w);
  // Called every period while the "Refresh" box is on.
  void SetOnRefresh(std::function<void()> refresh) { FOnRefresh = std::move(refresh); }
  void SetRefreshPeriod(std::chrono::milliseconds period);

  // "Obj.Prop" -> {"Obj", "Prop"}; "Prop" -> {"", "Prop"}.
  static std::pair<std::string, std::string> SplitWatchName(const std::string& name);

  // For tests.
  int Rows() const;
  int RowOf(const std::string& programKey, const std::string& name) const;  // -1: none
  QString ValueAt(int row) const;
  bool ChangedAt(int row) const;
  bool MissingAt(int row) const;
  QCheckBox* RefreshBox() const { return FRefreshBox; }
  QTableWidget* Table() const { return FTable; }

 private:
  struct TRow {
    std::string Value;
    bool Changed = false;
    bool Missing = false;
  };

  int AddRow(const std::string& programKey, const std::string& appName, const std::string& name);
  void PaintRow(int row);

  QTableWidget* FTable;
  QCheckBox* FRefreshBox;
  QTimer* FTimer;
  std::function<void()> FOnRefresh;
  std::map<std::pair<std::string, std::string>, int> FRowOf;  // (program key, watch name) -> row
  std::map<std::string, std::vector<int>> FProgramRows;        // program key -> its rows
  std::vector<TRow> FRows;
};

}  // namespace vrid
