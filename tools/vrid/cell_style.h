#pragma once
// How the record table, its level buttons and the time histogram show a record's kind: a
// title and a colour per level bucket (the six wire levels, "Other" for unknown numbers,
// "System" for protocol traffic), a light tint for whole rows, and the texts of the cells
// that need more than the first line (the full text in a tooltip, source file and line).
//
// Plain functions of their arguments, no state; texts from the network are made valid UTF-8
// and bounded (MaxToolTipChars). GUI thread (QColor and QBrush are cheap values).
#include <QBrush>
#include <QColor>
#include <QString>
#include <cstdint>
#include <string_view>

namespace vrid {

// Characters of a record's text a tooltip shows at most.
inline constexpr qsizetype MaxToolTipChars = 4000;

QString BucketTitle(int bucket);
// Strong colour: the level cell, the histogram's bars, the level buttons.
QColor BucketColour(int bucket);
QBrush BucketBrush(int bucket);
// Background of a whole row of that bucket; none for the plain levels.
QVariant RowTint(int bucket);

// The text with its line breaks, sanitised, cut at MaxToolTipChars.
QString FullCellText(std::string_view text);
// "file:line" (the file's last path part only), "" when there is no file.
QString SourceText(std::string_view file, uint32_t line);

}  // namespace vrid
