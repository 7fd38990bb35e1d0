#include "column_menu.h"

#include <QHeaderView>
#include <QMenu>
#include <QTableView>

#include "record_model.h"

namespace vrid {

void SetDefaultColumns(QTableView& table) {
  QHeaderView* header = table.horizontalHeader();
  header->setSectionsMovable(true);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(true);
  header->setMinimumSectionSize(30);
  header->setTextElideMode(Qt::ElideRight);
  // Back in the model's order before the widths: a reset also undoes moves.
  for (int c = 0; c < header->count(); ++c) header->moveSection(header->visualIndex(c), c);
  const int widths[TRecordModel::ColumnCount] = {175, 70, 100, 90, 80, 110, 140, 100, 400};
  for (int c = 0; c < TRecordModel::ColumnCount; ++c) {
    table.setColumnWidth(c, widths[c]);
    const bool hidden = c == TRecordModel::ColHost || c == TRecordModel::ColService ||
                        c == TRecordModel::ColSource || c == TRecordModel::ColThread;
    header->setSectionHidden(c, hidden);
  }
}

void AddColumnActions(QMenu& menu, QTableView& table) {
  QHeaderView* header = table.horizontalHeader();
  QAbstractItemModel* model = table.model();
  for (int c = 0; c < header->count(); ++c) {
    QAction* column = menu.addAction(model->headerData(c, Qt::Horizontal).toString());
    column->setCheckable(true);
    column->setChecked(!header->isSectionHidden(c));
    // The last shown column stays: a header with none cannot be clicked again.
    column->setEnabled(header->isSectionHidden(c) || header->count() - header->hiddenSectionCount() > 1);
    QObject::connect(column, &QAction::toggled, header, [header, c](bool on) { header->setSectionHidden(c, !on); });
  }
}

void InstallColumnMenu(QTableView& table) {
  QHeaderView* header = table.horizontalHeader();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(header, &QHeaderView::customContextMenuRequested, header, [&table, header](const QPoint& at) {
    QMenu menu(header);
    AddColumnActions(menu, table);
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Reset columns")), &QAction::triggered, header,
                     [&table] { SetDefaultColumns(table); });
    menu.exec(header->mapToGlobal(at));
  });
}

}  // namespace vrid
