#pragma once
// Paints the record table's cells: the text elided at the cell's width, every match of the
// current search highlighted (search_match.h; at most TSearchMatch::MaxSpans a cell), and a
// mark at the left of the first column for rows the reader marked. Only the cells being
// painted are searched, so the cost follows the visible rows, not the records held.
// Owned by its view (a QObject child); GUI thread only. The search is shared and
// immutable: replacing it never races a paint.
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

namespace vrid {

class TSearchMatch;

class THighlightDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit THighlightDelegate(QObject* parent = nullptr);
  ~THighlightDelegate() override;

  void SetSearch(std::shared_ptr<const TSearchMatch> search);
  const TSearchMatch* Search() const { return FSearch.get(); }
  // Whether a row (of the view's model) carries a mark.
  void SetMarked(std::function<bool(int row)> marked);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The highlighted parts of a cell's text as painted (for tests): (start, length) pairs.
  std::vector<std::pair<qsizetype, qsizetype>> Highlights(const QString& text) const;

 private:
  std::shared_ptr<const TSearchMatch> FSearch;
  std::function<bool(int)> FMarked;
};

}  // namespace vrid
