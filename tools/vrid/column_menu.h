#pragma once
// The record table's columns as a reader arranges them: the Text column takes the free
// width (the header stretches its last section, and Text is the model's last column), the
// others start at widths that fit their usual contents, Host, Service, Source and Thread
// start hidden, and the header's context menu hides and shows columns and resets them.
// Sections can be moved and resized; window_layout.h keeps the arrangement between runs.
// GUI thread; the menu is owned by the header while it is open.
class QMenu;
class QTableView;

namespace vrid {

// The columns as a first start shows them.
void SetDefaultColumns(QTableView& table);
// A check per column into `menu`, the last shown column kept (the View menu's and the
// header's).
void AddColumnActions(QMenu& menu, QTableView& table);
// The header's context menu: a check per column, and "Reset columns".
void InstallColumnMenu(QTableView& table);

}  // namespace vrid
