#pragma once
// What the viewer's tests share: a record as the broker hands it over, and a wait that runs
// the event loop until a condition holds.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <string>

#include "logstore/stored_record.h"

namespace vrid::testing {

inline logstore::TReceivedRecord MakeRecord(std::string text, int32_t level = 0, std::string cls = "Main",
                                            std::string program = "app") {
  logstore::TReceivedRecord r;
  r.Record.MessageText = std::move(text);
  r.Record.Level = level;
  r.Record.LogClass = std::move(cls);
  r.Record.AppName = std::move(program);
  r.Record.TimeStamp = 46000.5;
  r.Service = "svc";
  r.Host = "host1";
  return r;
}

// Runs the event loop until `done` holds; false when `limitMs` passed first.
inline bool WaitFor(const std::function<bool()>& done, int limitMs = 20000) {
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace vrid::testing
