#pragma once
// The details of the record selected in the table: its header (time, level, program, host,
// service, class, process and thread ids, full text) and its attached data decoded by its
// format (record_details.h): a string list as a list, an object dump as a collapsible tree,
// bytes as a hex dump, the information string and watches as two-column tables, a memory
// usage reply as a table, text as text, undecodable data as its reason and hex. A Copy
// button puts the same as text on the clipboard.
//
// The tree creates an item's children only when it is expanded, at most TreeBatch at a
// time (a "more" item below them loads the next batch), so a huge object does not hold up
// the window; list and hex lines are made into text only as they are drawn, and text is shown
// up to MaxHexBytes (the Copy text has all of it). The pane keeps its own copy of what it shows; the record passed to Show may
// go away after the call. A widget: GUI thread only. Bad data is shown, never thrown.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "logstore/stored_record.h"
#include "record_details.h"
#include "table_cells.h"

class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vrid {

class TLinesModel;  // the lines of a string list or hex dump, made into text as they are shown

class TDetailsPane : public QWidget {
  Q_OBJECT
 public:
  // Children of a tree item created per expansion.
  static constexpr int TreeBatch = 1000;
  // Rows of a facts, watches or memory-usage table shown (the copy text has them all).
  static constexpr int MaxTableRows = static_cast<int>(MaxShownTableRows);

  explicit TDetailsPane(QWidget* parent = nullptr);

  void Show(const logstore::TReceivedRecord* r);  // nullptr clears
  QString CopyText() const;                       // what the Copy button puts on the clipboard
  const TDetails& Details() const { return FDetails; }

  // For tests: the views, as a user sees them.
  QTreeWidget* Tree() const { return FTree; }
  QPlainTextEdit* DataText() const { return FText; }
  QTableWidget* Table() const { return FTable; }
  QListView* List() const { return FList; }
  QLabel* Note() const { return FNote; }
  QPushButton* CopyButton() const { return FCopy; }
  // The page on show: one of the four views above, or nullptr when there is no data.
  QWidget* DataView() const;

 private:
  void Clear();
  void ShowData();
  void ShowTree();
  void ShowPairs(const QString& keyHeader, const QString& valueHeader);
  void ShowMemoryUsage();
  void ShowLines(bool hex, const QString& note);
  void ShowText();
  void AddNote(const QString& note);
  void NoteRowsLeftOut(size_t rows);
  void OnItemExpanded(QTreeWidgetItem* item);
  void AddTreeChildren(QTreeWidgetItem* parent, const TTreeNode& node, size_t from);
  QTreeWidgetItem* NewTreeItem(const QString& name, const TTreeNode& node);
  void LoadMore(QTreeWidgetItem* more, uint64_t generation);

  QPlainTextEdit* FHeader;
  QLabel* FNote;
  QStackedWidget* FStack;
  QPlainTextEdit* FText;
  QListView* FList;
  TLinesModel* FLinesModel;
  QTreeWidget* FTree;
  QTableWidget* FTable;
  QPushButton* FCopy;

  TDetails FDetails;                    // what is shown
  std::shared_ptr<const TTreeNode> FTreeData; // the tree items point into it
  std::unique_ptr<logstore::TReceivedRecord> FShown;  // the record shown, without its data
  uint64_t FTreeGeneration = 0;             // counts the trees shown
  std::set<QTreeWidgetItem*> FPendingMore;  // "more" items queued to load
};

}  // namespace vrid
