// vrid_screenshot_tour: the desktop viewer's pictures for docs/, taken from a real run: the
// window with a real sender logging to it (vrid_test_sender), then a search with its
// matches highlighted and a time range selected on the histogram, then an object dump in
// the details. scripts/screenshots.sh runs it under a virtual display.
//
//   vrid_screenshot_tour SENDER OUTPUT_FOLDER
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

#include "vrid/details_pane.h"
#include "vrid/main_window.h"
#include "vrid/records_pane.h"
#include "vrid/time_histogram.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int limitMs = 30000) {
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void Settle(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget& window, const QString& path) {
  const bool ok = window.grab().save(path);
  std::fprintf(stderr, "vrid_screenshot_tour: %s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vrid_screenshot_tour SENDER OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  QTemporaryDir temp;  // the store and the settings of this run only
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path());
  const QDir out(QString::fromLocal8Bit(argv[2]));

  vrid::TVridOptions options;
  options.Bind = "tcp://127.0.0.1:*";
  options.StorePath = temp.filePath("vrid.db").toStdString();
  vrid::TMainWindow window(options);
  window.resize(1400, 860);
  window.show();
  if (!window.Listening()) return 1;
  const std::string endpoint = window.Endpoint();
  QProcess sender;
  sender.start(QString::fromLocal8Bit(argv[1]),
               {"127.0.0.1", QString::fromStdString(endpoint.substr(endpoint.rfind(':') + 1)), "150"});
  vrid::TRecordsPane& records = window.Records();
  bool ok = WaitFor([&] { return records.Model().Size() >= 80; });
  Settle(500);
  ok = ok && Save(window, out.filePath("vrid-main.png"));

  // A search, and the middle of the time axis.
  records.SearchBox()->setText("pump");
  WaitFor([&] { return !records.Filtered().Refiltering() && records.Filtered().Size() > 0; });
  Settle(400);
  const vrid::TTimeRange span = window.Histogram().Histogram().Span();
  const double third = (span.Until - span.From) / 3;
  records.SetTimeRange({span.From + third, span.Until - third / 2});
  WaitFor([&] { return !records.Filtered().Refiltering(); });
  Settle(400);
  ok = ok && Save(window, out.filePath("vrid-search-range.png"));

  // The object dump a word of its data finds.
  records.SetTimeRange({});
  records.SearchBox()->setText("feed pump");
  WaitFor([&] { return !records.Filtered().Refiltering() && records.Filtered().Size() > 0; });
  Settle(400);
  records.Table()->selectRow(0);
  window.Details().Tree()->expandAll();
  Settle(400);
  ok = ok && Save(window, out.filePath("vrid-object-details.png"));

  sender.terminate();
  sender.waitForFinished(5000);
  return ok ? 0 : 1;
}
