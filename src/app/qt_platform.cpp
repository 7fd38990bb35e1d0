/*
 * Adds Qt's screens and dialogs to the headless Linux platform, to which the other queries are
 * forwarded. Screen signals lead to refresh, which rebuilds the whole list and puts it in place
 * under displaysLock_; Displays copies it out under the same lock. MessageBox hands its dialog to
 * the application's thread when called from another one.
 */
#include "qt_platform.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QObject>
#include <QScreen>
#include <QThread>
#include <mutex>
#include <set>

namespace app {

namespace {

class TQtPlatform final : public rtl::IPlatform {
 public:
  TQtPlatform() : base_(rtl::MakeLinuxPlatform()) {
    // The screens are read on the main thread whenever they change; other threads (the
    // broker worker gathering device details) get the copy.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (gui) {
      QObject::connect(gui, &QGuiApplication::screenAdded, &context_, [this] { refresh(); });
      QObject::connect(gui, &QGuiApplication::screenRemoved, &context_, [this](QScreen* s) {
        // Forgets the pointer, so that a later screen at the same address is not taken for one
        // already followed.
        watched_.erase(s);
        refresh();
      });
      QObject::connect(gui, &QGuiApplication::primaryScreenChanged, &context_, [this] { refresh(); });
    }
    refresh();
  }

  std::string DeviceName() override { return base_->DeviceName(); }
  std::string UserName() override { return base_->UserName(); }
  std::string DeviceSummary() override { return base_->DeviceSummary(); }
  std::string PackageVersion() override { return base_->PackageVersion(); }
  std::string PackageBuild() override { return base_->PackageBuild(); }
  std::string OSName() override { return base_->OSName(); }
  std::string OSEdition() override { return base_->OSEdition(); }
  std::string OSVersion() override { return base_->OSVersion(); }
  std::string Model() override { return base_->Model(); }
  std::string Vendor() override { return base_->Vendor(); }
  std::string Mainboard() override { return base_->Mainboard(); }
  std::string HostName() override { return base_->HostName(); }
  std::vector<std::string> LocalAddresses() override { return base_->LocalAddresses(); }
  std::vector<std::string> MacAddresses() override { return base_->MacAddresses(); }
  uint64_t ResidentMemory() override { return base_->ResidentMemory(); }

  std::vector<rtl::TDisplay> Displays() override {
    std::lock_guard lock(displaysLock_);
    return displays_;
  }

  void MessageBox(const std::string& text) override {
    QCoreApplication* a = QCoreApplication::instance();
    // The cast gives null both for a missing application and for one without a GUI; either way the
    // base platform shows the text.
    if (!qobject_cast<QGuiApplication*>(a)) {
      base_->MessageBox(text);
      return;
    }
    // The text is captured by value because a queued call can run after MessageBox has returned.
    auto show = [text] { QMessageBox::information(nullptr, QStringLiteral("Korvane"),
                                                  QString::fromStdString(text)); };
    // Widgets only on the main thread; other threads do not wait for the user.
    if (QThread::currentThread() == a->thread()) show();
    else QMetaObject::invokeMethod(a, show, Qt::QueuedConnection);
  }

  void DebugOutput(const std::string& text) override { qDebug().noquote() << QString::fromStdString(text); }

 private:
  void refresh() {
    // Filled before the lock is taken, so readers wait only for the final move.
    std::vector<rtl::TDisplay> list;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
      const QRect g = s->geometry();
      list.push_back({g.left(), g.top(), g.width(), g.height(), s->devicePixelRatio(), s == primary});
      // insert reports true only for a screen not yet in the set, so repeated refreshes add no
      // second connection: two screens refreshed three times still have two.
      if (watched_.insert(s).second)
        QObject::connect(s, &QScreen::geometryChanged, &context_, [this] { refresh(); });
    }
    std::lock_guard lock(displaysLock_);
    displays_ = std::move(list);
  }

  std::unique_ptr<rtl::IPlatform> base_;
  // Receiver of the connections: the lambdas run in its thread, and its destruction ends
  // connections that capture this.
  QObject context_;
  std::set<QScreen*> watched_;  // screens whose geometry changes are followed
  std::mutex displaysLock_;
  std::vector<rtl::TDisplay> displays_;
};

}  // namespace

std::unique_ptr<rtl::IPlatform> MakeQtPlatform() { return std::make_unique<TQtPlatform>(); }

}  // namespace app
