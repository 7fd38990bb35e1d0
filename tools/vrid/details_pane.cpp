/*
 * Shows one received record as a header, an optional note and one page of a stack, chosen by the
 * kind of data decoded from it. Show first clears the pane, then decodes into FDetails, keeps a
 * copy of the record without its data, and lets ShowData fill the matching page. The views hold
 * pointers into data the pane owns: the line model into FDetails and the tree items into
 * FTreeData, so views and data must be cleared together. Tree children are made in batches on
 * expansion, and a generation counter tells queued loads whether their tree is still there.
 */
#include "details_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QAbstractListModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "korvane/cloudlog/record_view.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/utf.h"
#include "table_cells.h"

namespace vrid {

// A list model over lines the pane owns (its TDetails): a row's text is made when the view
// asks for it, so a million lines cost nothing until scrolled to.
class TLinesModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // `lines` must outlive the model's use of it, or be replaced first (nullptr: none).
  void SetLines(const std::vector<std::string>* lines) {
    // The reset pair makes attached views forget their old rows and counts, so none keeps an index
    // into the previous list.
    beginResetModel();
    FLines = lines;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // The list is flat, so a valid parent, meaning a row, has no children of its own.
    return parent.isValid() || !FLines ? 0 : static_cast<int>(FLines->size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Roles other than the display text get an empty value, which leaves font and colours to the
    // view. An invalid index has row -1 and is turned away before the cast to size_t.
    if (role != Qt::DisplayRole || !FLines || index.row() < 0 || static_cast<size_t>(index.row()) >= FLines->size())
      return {};
    return QString::fromStdString((*FLines)[static_cast<size_t>(index.row())]);
  }

 private:
  const std::vector<std::string>* FLines = nullptr;
};

namespace {

// Tree item data: the JSON node an item shows (or, for a "more" item, its parent's node),
// and for a "more" item the index of the first child it stands for.
constexpr int NodeRole = Qt::UserRole;
constexpr int MoreFromRole = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The pointer is kept in the item as a 64-bit number. An item without that data reads as 0 and so
// gives nullptr. The result is usable only while FTreeData holds the tree.
const TTreeNode* NodeOf(const QTreeWidgetItem* item) {
  return reinterpret_cast<const TTreeNode*>(static_cast<quintptr>(item->data(0, NodeRole).toULongLong()));
}

// An unset role reads as an invalid QVariant, so the presence of the index marks the item, not its
// value.
bool IsMoreItem(const QTreeWidgetItem* item) { return item->data(0, MoreFromRole).isValid(); }

QString HeaderText(const logstore::TReceivedRecord& r) {
  // The header lines of the copy text: everything above its "Data:" line.
  const std::string all = DetailsText(r.Record, r.Service, r.Host, TDetails{});
  // The search runs from the end, so an earlier "Data:" inside the message text does not cut the
  // header short. Without a match, npos makes substr keep the whole text.
  return Q(all.substr(0, all.rfind("Data:"))).trimmed();
}

}  // namespace

TDetailsPane::TDetailsPane(QWidget* parent) : QWidget(parent) {
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  FHeader = new QPlainTextEdit(this);
  FHeader->setReadOnly(true);
  FHeader->setMaximumHeight(140);
  FNote = new QLabel(this);
  FNote->setWordWrap(true);
  FNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FStack = new QStackedWidget(this);
  FText = new QPlainTextEdit(FStack);
  FText->setReadOnly(true);
  FText->setFont(fixed);
  FText->setLineWrapMode(QPlainTextEdit::NoWrap);
  FList = new QListView(FStack);
  // With uniform sizes the view measures one row and reuses it. Otherwise it would ask for the
  // text of each row to lay them out, which would undo the model's conversion on demand.
  FList->setUniformItemSizes(true);
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FLinesModel = new TLinesModel(FList);
  FList->setModel(FLinesModel);
  FTree = new QTreeWidget(FStack);
  FTree->setColumnCount(2);
  FTree->setHeaderLabels({tr("Name"), tr("Value")});
  FTree->setUniformRowHeights(true);
  FTable = new QTableWidget(FStack);
  FTable->verticalHeader()->hide();
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* empty = new QWidget(FStack);
  // The order sets the page numbers. The empty page must stay first, since Clear selects page 0
  // and DataView reads page 0 as no data.
  for (QWidget* w : {empty, static_cast<QWidget*>(FText), static_cast<QWidget*>(FList), static_cast<QWidget*>(FTree),
                     static_cast<QWidget*>(FTable)})
    FStack->addWidget(w);
  FCopy = new QPushButton(tr("Copy"), this);
  FCopy->setToolTip(tr("Copy the record and its data as text"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(FCopy);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FHeader);
  layout->addWidget(FNote);
  layout->addWidget(FStack, 1);
  layout->addLayout(buttons);

  connect(FTree, &QTreeWidget::itemExpanded, this, &TDetailsPane::OnItemExpanded);
  connect(FCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(CopyText()); });
  // Must come last, as it touches the views made above. It leaves the pane as Show(nullptr) would.
  Clear();
}

QWidget* TDetailsPane::DataView() const { return FStack->currentIndex() == 0 ? nullptr : FStack->currentWidget(); }

// The text is built anew on each call from FShown and FDetails, and is empty when no record is
// shown.
QString TDetailsPane::CopyText() const {
  if (!FShown) return {};
  return Q(DetailsText(FShown->Record, FShown->Service, FShown->Host, FDetails));
}

void TDetailsPane::Clear() {
  FLinesModel->SetLines(nullptr);  // before the lines it shows go
  FDetails = TDetails{};
  FTreeData.reset();
  // The set holds raw item pointers. Left in place, one could match a new item allocated at the
  // same address, which would then never load.
  FPendingMore.clear();
  // Queued LoadMore calls carry the earlier number and so become stale. Their items are deleted by
  // the FTree->clear() below.
  ++FTreeGeneration;
  FShown.reset();
  FHeader->clear();
  FNote->clear();
  FNote->hide();
  FText->clear();
  FTree->clear();
  FTable->clear();
  // QTableWidget::clear() empties cells and headers but keeps the dimensions, so both counts are
  // set to 0 as well.
  FTable->setRowCount(0);
  FTable->setColumnCount(0);
  FStack->setCurrentIndex(0);
  FCopy->setEnabled(false);
}

void TDetailsPane::Show(const logstore::TReceivedRecord* r) {
  Clear();
  if (!r) return;
  FDetails = DecodeDetails(r->Record);
  // The header for the copy text; the data is in FDetails.
  FShown = std::make_unique<logstore::TReceivedRecord>();
  FShown->Record = r->Record;
  FShown->Record.Data.clear();
  FShown->Record.MessageData.clear();
  FShown->Service = r->Service;
  FShown->Host = r->Host;
  FHeader->setPlainText(HeaderText(*r));
  FCopy->setEnabled(true);
  ShowData();
}

void TDetailsPane::ShowData() {
  using TKind = TDetails::TKind;
  switch (FDetails.Kind) {
    case TKind::None: break;
    case TKind::Text: ShowText(); break;
    case TKind::Lines: ShowLines(false, {}); break;
    case TKind::Tree: ShowTree(); break;
    case TKind::Hex: ShowLines(true, {}); break;
    // The reason goes in with the last arg call, so a % sequence inside it is not taken for a
    // placeholder.
    case TKind::Error: ShowLines(true, tr("Cannot decode the data (format %1): %2").arg(FDetails.Format).arg(Q(FDetails.Text))); break;
    case TKind::Facts: ShowPairs(tr("Fact"), tr("Value")); break;
    case TKind::Watches: ShowPairs(tr("Watch"), tr("Value")); break;
    case TKind::MemoryUsage: ShowMemoryUsage(); break;
  }
}

void TDetailsPane::ShowLines(bool hex, const QString& note) {
  QString notes = note;
  // The caller's note stays first and the size note goes on its own line below. The limit named in
  // it follows the mode: MaxHexBytes for a dump, MaxListBytes for a list.
  if (FDetails.Omitted)
    notes += (notes.isEmpty() ? "" : "\n") +
             (hex ? tr("%1 bytes; the first %2 shown, %3 more not shown")
                  : tr("%1 bytes; the first %2 read as a list, %3 more not read"))
                 .arg(FDetails.DataSize)
                 .arg(hex ? MaxHexBytes : MaxListBytes)
                 .arg(FDetails.Omitted);
  AddNote(notes);
  // One view serves both modes, so the font is set each time: fixed width keeps the hex columns
  // aligned, and a string list returns to the pane's own font.
  FList->setFont(hex ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font());
  FLinesModel->SetLines(&FDetails.Lines);
  FStack->setCurrentWidget(FList);
}

// Appends below any note already there, so a record can have several, such as a memory table's
// allocated size and its row limit.
void TDetailsPane::AddNote(const QString& note) {
  if (note.isEmpty()) return;
  FNote->setText(FNote->text().isEmpty() ? note : FNote->text() + '\n' + note);
  FNote->show();
}

// Rows of a table are made at most MaxTableRows: a table item per cell is heavy.
void TDetailsPane::NoteRowsLeftOut(size_t rows) {
  // Exactly MaxTableRows rows give no note; one more does.
  if (rows > static_cast<size_t>(MaxTableRows)) AddNote(tr("The first %1 of %2 rows shown").arg(MaxTableRows).arg(rows));
}

void TDetailsPane::ShowText() {
  // Both the cut and the note use the length returned here, so the note states the bytes really
  // shown and not the limit.
  const size_t shown = rtl::Utf8PrefixLength(FDetails.Text, MaxHexBytes);
  FText->setPlainText(QString::fromUtf8(FDetails.Text.data(), static_cast<qsizetype>(shown)));
  if (shown < FDetails.Text.size()) AddNote(tr("%1 bytes of text; the first %2 shown").arg(FDetails.Text.size()).arg(shown));
  FStack->setCurrentWidget(FText);
}

void TDetailsPane::ShowPairs(const QString& keyHeader, const QString& valueHeader) {
  // Columns must exist before they are labelled: setHorizontalHeaderLabels skips labels beyond the
  // column count, which Clear left at 0.
  FTable->setColumnCount(2);
  FTable->setHorizontalHeaderLabels({keyHeader, valueHeader});
  NoteRowsLeftOut(FillFactsTable(*FTable, FDetails.Pairs, MaxTableRows));
  FStack->setCurrentWidget(FTable);
}

void TDetailsPane::ShowMemoryUsage() {
  FTable->setColumnCount(4);
  FTable->setHorizontalHeaderLabels({tr("Class"), tr("Handle"), tr("Instances"), tr("Captions")});
  AddNote(tr("Allocated: %1 bytes").arg(FDetails.AllocatedBytes));
  NoteRowsLeftOut(FillMemoryTable(*FTable, FDetails.Classes, MaxTableRows));
  FStack->setCurrentWidget(FTable);
}

// ---- the object tree ------------------------------------------------------------------

QTreeWidgetItem* TDetailsPane::NewTreeItem(const QString& name, const TTreeNode& node) {
  // The item is made without a parent; the caller must add it to the tree, which then owns it. It
  // stores the address of `node`, so that must be a node inside FTreeData and not a local copy.
  auto* item = new QTreeWidgetItem({name, Q(TreeValueSummary(node))});
  item->setData(0, NodeRole, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<quintptr>(&node))));
  // The arrow has to be forced: no child items exist yet, and by default an item without any shows
  // none, leaving nothing to expand.
  if (!node.Children.empty())
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

void TDetailsPane::ShowTree() {
  // Sharing ownership keeps the nodes alive for the items. OnItemExpanded and LoadMore also take a
  // null FTreeData to mean that no tree is shown.
  FTreeData = FDetails.Tree;
  if (!FTreeData) return;
  const auto type = FTreeData->Type;
  QTreeWidgetItem* root = NewTreeItem(type == TTreeNode::TType::Array    ? tr("array")
                                      : type == TTreeNode::TType::Object ? tr("object")
                                                                         : tr("value"),
                                      *FTreeData);
  FTree->addTopLevelItem(root);
  FStack->setCurrentWidget(FTree);
  root->setExpanded(true);  // loads its first batch
}

// Adds the node's children [from, from + TreeBatch) to `parent`, and a "more" item when
// some remain.
void TDetailsPane::AddTreeChildren(QTreeWidgetItem* parent, const TTreeNode& node, size_t from) {
  const size_t count = node.Children.size();
  // With 2500 children and a batch of 1000, the first call adds 0 to 999 and "... 1500 more", the
  // second adds 1000 to 1999 and "... 500 more", and the third adds the last 500 alone. `from`
  // must not exceed the count, or the subtraction below wraps around.
  const size_t until = std::min(count, from + static_cast<size_t>(TreeBatch));
  const bool object = node.Type == TTreeNode::TType::Object;
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(until - from));
  for (size_t i = from; i < until; ++i) {
    const TTreeNode& child = node.Children[i];
    // Array elements are labelled with their index in the whole array, so a second batch goes on
    // at [1000].
    items << NewTreeItem(object ? Q(child.Name) : QStringLiteral("[%1]").arg(i), child);
  }
  if (until < count) {
    auto* more = new QTreeWidgetItem({tr("... %1 more").arg(count - until), tr("expand to show the next %1").arg(TreeBatch)});
    more->setData(0, NodeRole, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<quintptr>(&node))));
    more->setData(0, MoreFromRole, QVariant::fromValue(static_cast<qulonglong>(until)));
    more->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    items << more;
  }
  // One call for the whole batch lets the view handle a single insertion instead of one per item.
  parent->addChildren(items);
}

void TDetailsPane::OnItemExpanded(QTreeWidgetItem* item) {
  if (!FTreeData) return;
  // Must be tested before NodeOf is used: a "more" item carries its parent's node, and falling
  // through would list the parent's children again beneath it.
  if (IsMoreItem(item)) {
    // The item goes away: not inside the view's own expansion signal, and only once.
    if (!FPendingMore.insert(item).second) return;
    const uint64_t generation = FTreeGeneration;
    QMetaObject::invokeMethod(
        this, [this, item, generation] { LoadMore(item, generation); }, Qt::QueuedConnection);
    return;
  }
  if (item->childCount() > 0) return;  // loaded before
  const TTreeNode* node = NodeOf(item);
  if (node && !node->Children.empty()) AddTreeChildren(item, *node, 0);
}

// Puts the next batch in place of a "more" item. After a Clear `more` points at a deleted item, so
// nothing may read it before the generation check.
void TDetailsPane::LoadMore(QTreeWidgetItem* more, uint64_t generation) {
  if (generation != FTreeGeneration || !FTreeData) return;  // the tree was cleared since
  FPendingMore.erase(more);
  QTreeWidgetItem* parent = more->parent();
  const TTreeNode* node = NodeOf(more);
  const size_t from = static_cast<size_t>(more->data(0, MoreFromRole).toULongLong());
  // Parent, node and start index are read before this, as they come from the item. It was the last
  // child, so the new batch takes its place at the end.
  delete more;
  if (parent && node) AddTreeChildren(parent, *node, from);
}

}  // namespace vrid
