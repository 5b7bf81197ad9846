#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <functional>

namespace tidewell::test {

// How long a test waits for something that must happen. It only ends a test that
// would otherwise hang: a wait ends as soon as its condition holds, so it may be
// long enough for a loaded two-core machine without slowing a passing run.
inline constexpr int kLongWaitMs = 120000;

// Runs the event loop of the calling thread until the condition holds or the
// time is up. Returns whether the condition held. Tests use it instead of
// sleeping so that work posted to the main queue gets to run. A short time-out
// only suits a check that nothing happens, whose outcome a slow machine cannot
// turn into a failure.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kLongWaitMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::usleep(200);
  }
  return true;
}

// Waits for a child process to end. QProcess::waitForFinished answers false for a
// process whose end the event loop has already taken in, as a wait above may do,
// so on its own it would take a quick child for a hung one.
inline bool waitForExit(QProcess& process, int timeoutMs = kLongWaitMs) {
  if (process.state() == QProcess::NotRunning) return true;
  return process.waitForFinished(timeoutMs) || process.state() == QProcess::NotRunning;
}

}  // namespace tidewell::test
