#pragma once
// Filling the viewer's read-only tables: cells that can be selected but not edited, texts
// from the network made valid UTF-8, and the two tables more than one pane shows (a
// program's facts, a memory-usage reply). Each fill shows at most `maxRows` rows and says
// how many there were. GUI thread only; the table owns the cells made here.
#include <QString>
#include <string>
#include <vector>

#include "record_details.h"

class QTableWidget;
class QTableWidgetItem;

namespace vrid {

// The rows a table is given at most: a table item per cell is heavy.
inline constexpr size_t MaxShownTableRows = 10000;

QString ShownText(const std::string& s);
QTableWidgetItem* ReadOnlyCell(const QString& text);

// Both return the number of rows there were (more than shown when past maxRows).
size_t FillFactsTable(QTableWidget& table, const TFacts& facts, size_t maxRows);
size_t FillMemoryTable(QTableWidget& table, const std::vector<TMemoryClass>& classes, size_t maxRows);

}  // namespace vrid
