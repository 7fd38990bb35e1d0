/*
 * Paints a table cell in one of two ways: a cell with neither a match nor a mark goes to the stock
 * delegate, while the others have their background drawn by the style and their text laid out by
 * hand with coloured ranges. The search and the mark test are stored by the setters and read again
 * at each paint. The setters request no repaint, so the caller has to update the view.
 */
#include "highlight_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include "search_match.h"

namespace vrid {

namespace {

const QColor MatchColour(0xff, 0xd5, 0x4f);
const QColor MarkColour(0x1e, 0x88, 0xe5);
constexpr int MarkWidth = 4;

}  // namespace

THighlightDelegate::THighlightDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

THighlightDelegate::~THighlightDelegate() = default;

// A null pointer turns highlighting off, as Highlights then returns no spans.
void THighlightDelegate::SetSearch(std::shared_ptr<const TSearchMatch> search) { FSearch = std::move(search); }

void THighlightDelegate::SetMarked(std::function<bool(int row)> marked) { FMarked = std::move(marked); }

std::vector<std::pair<qsizetype, qsizetype>> THighlightDelegate::Highlights(const QString& text) const {
  if (!FSearch) return {};
  return FSearch->Spans(text);
}

void THighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem o = option;
  initStyleOption(&o, index);
  const QString text = o.text;
  const auto spans = Highlights(text);
  // An unset FMarked must not be called, and the column test keeps it to one call per painted row.
  const bool marked = FMarked && index.column() == 0 && FMarked(index.row());
  if (spans.empty() && !marked) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The cell without its text (background, selection, focus), then the text by hand.
  o.text.clear();
  const QWidget* widget = o.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);
  painter->save();
  if (marked) painter->fillRect(QRect(o.rect.left(), o.rect.top(), MarkWidth, o.rect.height()), MarkColour);
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &o, widget).adjusted(2, 0, -2, 0);
  const QString shown = o.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
  QTextLayout layout(shown, o.font);
  QList<QTextLayout::FormatRange> formats;
  for (const auto& [start, length] : spans) {
    // Spans index the full text, but `shown` may be shorter. With 10 characters shown, a span (8,
    // 5) is cut to length 2, and one starting at 10 ends the loop, which relies on ascending
    // starts.
    if (start >= shown.size()) break;
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(start);
    range.length = static_cast<int>(std::min(length, shown.size() - start));
    range.format.setBackground(MatchColour);
    range.format.setForeground(Qt::black);
    formats << range;
  }
  layout.setFormats(formats);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // Only one line is created, so the spare width keeps the text from wrapping and losing its end.
  line.setLineWidth(textRect.width() + 1000);
  layout.endLayout();
  const bool selected = o.state & QStyle::State_Selected;
  painter->setPen(o.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
  const QVariant foreground = index.data(Qt::ForegroundRole);
  // The model's own colour gives way to the selection colour; matches stay black in both cases
  // through their format.
  if (!selected && foreground.canConvert<QBrush>()) painter->setPen(foreground.value<QBrush>().color());
  const qreal y = textRect.top() + (textRect.height() - line.height()) / 2;
  painter->setClipRect(textRect);
  layout.draw(painter, QPointF(textRect.left(), y));
  painter->restore();
}

}  // namespace vrid
