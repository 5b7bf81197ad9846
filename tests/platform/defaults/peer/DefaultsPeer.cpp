// The other process in the defaults tests. It opens the suite named by its
// first argument (an empty one for the standard preferences) with the roots
// its parent put in the environment, then runs the commands that follow:
//   print KEY          writes the key's text (or "(none)") and a line break
//   set KEY TEXT       stores a text
//   set-integers P N   stores the integers 0..N-1 under P0..P(N-1)
//   await KEY TEXT     waits, without reading, until an observer reports that
//                      the key holds the text; exits with 3 after 10 s
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "platform/defaults/UserDefaults.h"

using tidewell::UserDefaults;

namespace {

bool await(UserDefaults& defaults, const QString& key, const QString& text) {
  QEventLoop loop;
  bool matched = false;
  const auto token = defaults.addObserver(key, [&](const QString&) {
    if (defaults.stringForKey(key) == text) {
      matched = true;
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
  });
  // Only ends a peer whose parent never writes; a loaded machine may take long to.
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  // Announce that the observer is in place, so the parent may write now.
  std::printf("awaiting %s\n", qPrintable(key));
  std::fflush(stdout);
  loop.exec();
  defaults.removeObserver(token);
  return matched;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments().mid(1);
  if (arguments.isEmpty()) return 2;
  UserDefaults defaults(arguments.first());
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& command = arguments[i];
    if (command == QLatin1String("print") && i + 1 < arguments.size()) {
      std::printf("%s\n",
                  qPrintable(defaults.stringForKey(arguments[++i]).value_or(QStringLiteral("(none)"))));
      std::fflush(stdout);
    } else if (command == QLatin1String("set") && i + 2 < arguments.size()) {
      defaults.setObject(arguments[i + 2], arguments[i + 1]);
      i += 2;
    } else if (command == QLatin1String("set-integers") && i + 2 < arguments.size()) {
      const QString prefix = arguments[i + 1];
      const int count = arguments[i + 2].toInt();
      for (int n = 0; n < count; ++n) defaults.setInteger(n, prefix + QString::number(n));
      i += 2;
    } else if (command == QLatin1String("await") && i + 2 < arguments.size()) {
      if (!await(defaults, arguments[i + 1], arguments[i + 2])) return 3;
      i += 2;
    } else {
      return 2;
    }
  }
  return 0;
}
