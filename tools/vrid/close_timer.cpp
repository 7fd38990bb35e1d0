#include "close_timer.h"

#include <QTimer>
#include <algorithm>

namespace vrid {

TCloseTimer::TCloseTimer(QObject* parent) : QObject(parent), FTimer(new QTimer(this)) {
  FTimer->setSingleShot(true);
  FTimer->setTimerType(Qt::PreciseTimer);
  connect(FTimer, &QTimer::timeout, this, &TCloseTimer::Arm);
}

void TCloseTimer::Start(std::chrono::milliseconds after, std::function<void()> action, std::chrono::milliseconds step) {
  FStep = std::clamp(step, std::chrono::milliseconds(1), MaxStep);
  FDeadline = std::chrono::steady_clock::now() + std::max(after, std::chrono::milliseconds(0));
  FAction = std::move(action);
  Arm();
}

void TCloseTimer::Stop() {
  FTimer->stop();
  FAction = nullptr;
}

bool TCloseTimer::Active() const { return FTimer->isActive(); }

std::chrono::milliseconds TCloseTimer::CurrentStep() const { return std::chrono::milliseconds(FTimer->interval()); }

// Waits the next step, or runs the action once the deadline has passed.
void TCloseTimer::Arm() {
  if (!FAction) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    auto action = std::move(FAction);
    FAction = nullptr;
    action();
    return;
  }
  FTimer->start(std::min(left, FStep));
}

}  // namespace vrid
