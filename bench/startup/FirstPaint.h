#pragma once

// What both start-up programs share: the time since main began, and the end of the
// process right after the window's first paint pass, reported as one line
//   painted MILLISECONDS peak-kb KILOBYTES

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <unistd.h>
#include <cstdio>

namespace startupbench {

inline QElapsedTimer& sinceStart() {
  static QElapsedTimer timer;
  return timer;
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
// the process without teardown.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, [] {
        std::printf("painted %lld peak-kb %lld\n", sinceStart().elapsed(), peakKilobytes());
        std::fflush(stdout);
        ::_exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

}  // namespace startupbench
