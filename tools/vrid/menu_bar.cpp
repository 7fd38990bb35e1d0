#include "menu_bar.h"

#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableView>

#include "column_menu.h"
#include "logstore/pg_connection.h"
#include "record_files.h"
#include "records_pane.h"
#include "window_layout.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "0"
#endif

namespace vrid {

namespace {

// What the settings keep of a store opened: a URI only without its password (none then:
// a masked one could not be opened again).
QString RememberedStore(const QString& store) {
  return logstore::UriHasPassword(store.toStdString()) ? QString() : store;
}

void AddFileMenu(const TMenuTargets& t) {
  QMenu* file = t.Window->menuBar()->addMenu(QStringLiteral("&File"));
  TRecordsPane* records = t.Records;
  QMainWindow* window = t.Window;
  auto open = [records, window](const QString& title, const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(window, title, TWindowLayout::LastFile(), filter);
    if (path.isEmpty()) return;
    if (OpenRecordFile(*records, path)) TWindowLayout::SetLastFile(path);
  };
  file->addAction(QStringLiteral("Open &store file\u2026"), QKeySequence::Open, window, [open] {
    open(QStringLiteral("Open a record store"), QStringLiteral("Record stores (*.db *.sqlite);;All files (*)"));
  });
  file->addAction(QStringLiteral("Open &database\u2026"), window, [records, window] {
    bool ok = false;
    const QString uri = QInputDialog::getText(window, QStringLiteral("Open a team's record store"),
                                              QStringLiteral("PostgreSQL URI (postgresql://user@host/database):"),
                                              QLineEdit::Normal, QString(), &ok);
    if (ok && !uri.isEmpty() && OpenRecordFile(*records, uri)) TWindowLayout::SetLastFile(RememberedStore(uri));
  });
  file->addAction(QStringLiteral("Open &JSON lines\u2026"), window, [open] {
    open(QStringLiteral("Open an export"), QStringLiteral("JSON lines (*.jsonl *.json);;All files (*)"));
  });
  file->addAction(QStringLiteral("&Reopen last file"), window, [records] {
    const QString last = TWindowLayout::LastFile();
    if (!last.isEmpty()) OpenRecordFile(*records, last);
  });
  file->addAction(QStringLiteral("&Back to live"), window, [records] { records->BackToLive(); });
  file->addSeparator();
  file->addAction(QStringLiteral("&Export\u2026"), window, [records, window] {
    const QString path = QFileDialog::getSaveFileName(window, QStringLiteral("Export records"), {},
                                                      QStringLiteral("JSON lines (*.jsonl);;All files (*)"));
    if (!path.isEmpty()) records->ExportToFile(path.toStdString());
  });
  file->addSeparator();
  file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, window, [window] { window->close(); });
}

void AddViewMenu(const TMenuTargets& t) {
  QMenu* view = t.Window->menuBar()->addMenu(QStringLiteral("&View"));
  QMenu* columns = view->addMenu(QStringLiteral("&Columns"));
  QTableView* table = t.Records->Table();
  // Made as it opens, so that it shows the header as it is now.
  QObject::connect(columns, &QMenu::aboutToShow, columns, [columns, table] {
    columns->clear();
    AddColumnActions(*columns, *table);
  });
  QMenu* panes = view->addMenu(QStringLiteral("&Panes"));
  for (QDockWidget* dock : t.Window->findChildren<QDockWidget*>()) panes->addAction(dock->toggleViewAction());
  if (t.Histogram) {
    QAction* histogram = panes->addAction(QStringLiteral("Time histogram"));
    histogram->setCheckable(true);
    histogram->setChecked(true);
    QObject::connect(histogram, &QAction::toggled, t.Histogram, &QWidget::setVisible);
  }
  view->addSeparator();
  TWindowLayout* layout = t.Layout;
  view->addAction(QStringLiteral("&Reset layout"), t.Window, [layout] { layout->Reset(); });

  QMenu* go = t.Window->menuBar()->addMenu(QStringLiteral("&Go"));
  for (QAction* a : t.Records->NavigationActions()) go->addAction(a);
}

void AddHelpMenu(const TMenuTargets& t) {
  QMenu* help = t.Window->menuBar()->addMenu(QStringLiteral("&Help"));
  QMainWindow* window = t.Window;
  help->addAction(QStringLiteral("&About vrid"), window,
                  [window] { QMessageBox::about(window, QStringLiteral("About vrid"), AboutText()); });
}

}  // namespace

QString AboutText() {
  return QStringLiteral("vrid %1\n\nThe Korvane log viewer: the records programs send, live and stored, "
                        "their commands and watches.\n\nQt %2")
      .arg(QStringLiteral(KORVANE_VERSION), QString::fromLatin1(qVersion()));
}

bool OpenRecordFile(TRecordsPane& records, const QString& path) {
  const std::string file = path.toStdString();
  std::string error;
  size_t skipped = 0;
  const bool database = logstore::IsPgUri(file);
  const TRecordFilter& filter = records.Filtered().Filter();  // the records the window shows
  const QString suffix = database ? QString() : QFileInfo(path).suffix().toLower();
  std::vector<logstore::TReceivedRecord> found = suffix == "jsonl" || suffix == "json"
                                                     ? ReadJsonLinesFile(file, OpenedFileRecords, skipped, error, filter)
                                                     : ReadStoreFile(file, OpenedFileRecords, error, filter);
  const QString name = database ? QString::fromStdString(logstore::MaskedUri(file)) : QFileInfo(path).fileName();
  if (!error.empty() && found.empty()) {
    records.ShowRecords({}, QStringLiteral("%1 (%2)").arg(name, QString::fromStdString(error)));
    return false;
  }
  QString what = name;
  if (skipped) what += QStringLiteral(" (%1 lines not read)").arg(skipped);
  records.ShowRecords(std::move(found), what);
  return true;
}

void BuildMenuBar(const TMenuTargets& targets) {
  AddFileMenu(targets);
  AddViewMenu(targets);
  AddHelpMenu(targets);
}

}  // namespace vrid
