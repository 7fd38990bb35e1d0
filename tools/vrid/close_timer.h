#pragma once
// A one-shot timer for any length: a Qt timer counts at most 2^31 - 1 ms (about 24.8 days),
// so a longer wait is taken in steps of at most MaxStep, each measured against one steady
// deadline, and the action runs once the deadline has passed. Owned by its Qt parent (or
// the caller); GUI thread only. Stop() or destruction drops the action.
#include <QObject>
#include <chrono>
#include <functional>

class QTimer;

namespace vrid {

class TCloseTimer : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds MaxStep{std::chrono::hours(1)};

  explicit TCloseTimer(QObject* parent = nullptr);
  // Runs `action` once `after` has passed; `step` (at most MaxStep) is the longest single wait.
  void Start(std::chrono::milliseconds after, std::function<void()> action, std::chrono::milliseconds step = MaxStep);
  void Stop();
  bool Active() const;
  // The wait the timer is in now, never more than its step.
  std::chrono::milliseconds CurrentStep() const;

 private:
  void Arm();

  QTimer* FTimer;
  std::chrono::steady_clock::time_point FDeadline{};
  std::chrono::milliseconds FStep = MaxStep;
  std::function<void()> FAction;
};

}  // namespace vrid
