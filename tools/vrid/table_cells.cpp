/*
 * Turns strings and numbers into non-editable table items: text goes through ShownText, and
 * ReadOnlyCell wraps the result in an item that setItem hands over to the table. Both fills set
 * the capped row count first and then replace the cells row by row. They touch neither the column
 * count nor the headers, so the table must already have two columns for facts or four for memory
 * classes.
 */
#include "table_cells.h"

#include <QStringList>
#include <QTableWidget>
#include <algorithm>

#include "korvane/rtl/hex.h"
#include "korvane/rtl/utf.h"

namespace vrid {

QString ShownText(const std::string& s) { return QString::fromStdString(rtl::SanitizeUtf8(s)); }

QTableWidgetItem* ReadOnlyCell(const QString& text) {
  auto* cell = new QTableWidgetItem(text);
  cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return cell;
}

size_t FillFactsTable(QTableWidget& table, const TFacts& facts, size_t maxRows) {
  // The smaller size is taken before the cast to int. With maxRows at 10000, a list of 25000 facts
  // fills 10000 rows while the function still returns 25000.
  const int rows = static_cast<int>(std::min(facts.size(), maxRows));
  // The rows must exist before setItem can place cells in them; a smaller count also drops rows
  // left from an earlier, longer fill.
  table.setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    const auto& [key, value] = facts[static_cast<size_t>(row)];
    table.setItem(row, 0, ReadOnlyCell(ShownText(key)));
    table.setItem(row, 1, ReadOnlyCell(ShownText(value)));
  }
  return facts.size();
}

size_t FillMemoryTable(QTableWidget& table, const std::vector<TMemoryClass>& classes, size_t maxRows) {
  const int rows = static_cast<int>(std::min(classes.size(), maxRows));
  table.setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    const TMemoryClass& c = classes[static_cast<size_t>(row)];
    std::string handle;
    rtl::AppendHexMin(handle, c.ClassHandle, 1);
    QStringList captions;
    for (const auto& caption : c.Captions) captions << ShownText(caption);
    table.setItem(row, 0, ReadOnlyCell(ShownText(c.ClassName)));
    table.setItem(row, 1, ReadOnlyCell(ShownText(handle)));
    table.setItem(row, 2, ReadOnlyCell(QString::number(c.InstanceCount)));
    table.setItem(row, 3, ReadOnlyCell(captions.join(", ")));
  }
  return classes.size();
}

}  // namespace vrid
