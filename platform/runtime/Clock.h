#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <functional>

namespace tidewell {

// The source of the current time for code that schedules or compares times,
// so that tests can stand in a clock they move by hand (TestClock).
class Clock {
 public:
  using TimerId = quint64;

  virtual ~Clock();

  // Milliseconds since the Unix epoch.
  virtual qint64 nowMilliseconds() const = 0;
  QDateTime now() const;

  // The real clock, shared by the whole process.
  static Clock& system();

 protected:
  friend class OneShotTimer;

  // Calls `fire` once, on a thread of the clock's choosing, when the clock has
  // reached `deadlineMilliseconds`; never before. `leewayMilliseconds` is how
  // much later it may come.
  virtual TimerId addTimer(qint64 deadlineMilliseconds, qint64 leewayMilliseconds,
                           std::function<void()> fire) = 0;
  // A timer that is firing or has fired is not affected.
  virtual void removeTimer(TimerId timer) = 0;
};

}  // namespace tidewell
