#pragma once

// What both start-up programs share: the time since the process was launched, and
// the end of the process right after the window's first paint pass, reported as
// one line
//   painted MILLISECONDS main MILLISECONDS peak-kb KILOBYTES
// (main: when main began). The launcher hands its wall-clock time of launch in
// STARTUP_LAUNCHED_NS (nanoseconds since the epoch); without it both count from main.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <ctime>
#include <functional>

namespace startupbench {

inline QElapsedTimer& sinceStart() {
  static QElapsedTimer timer;
  return timer;
}

inline qint64 wallClockNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Milliseconds from the launch to main, taken when main begins.
inline qint64& launchToMain() {
  static qint64 milliseconds = 0;
  return milliseconds;
}

// Starts the clocks; the first thing main does.
inline void markMain() {
  sinceStart().start();
  const qint64 launched = qgetenv("STARTUP_LAUNCHED_NS").toLongLong();
  if (launched > 0) launchToMain() = (wallClockNanoseconds() - launched) / 1000000;
}

inline qint64 peakKilobytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Reports when the window's first paint pass has ended (the pass paints every
// widget of the window in one go; the zero timer runs right after it) and ends
// the process without teardown, or runs on into `then` when one is given.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> then = {}) : then_(std::move(then)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, [this] {
        std::printf("painted %lld main %lld peak-kb %lld\n", launchToMain() + sinceStart().elapsed(),
                    launchToMain(), peakKilobytes());
        std::fflush(stdout);
        if (!then_) ::_exit(0);
        then_();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> then_;
  bool seen_ = false;
};

}  // namespace startupbench
