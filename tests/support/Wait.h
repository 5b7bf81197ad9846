#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace tidewell::test {

// Runs the event loop of the calling thread until the condition holds or the
// time is up. Returns whether the condition held. Tests use it instead of
// sleeping so that work posted to the main queue gets to run.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::usleep(200);
  }
  return true;
}

}  // namespace tidewell::test
