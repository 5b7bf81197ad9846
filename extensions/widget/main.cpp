// tidewell-widget: Tidewell's desktop widgets, the newest articles of a chosen
// smart list, folder or feed, read from the files the application exports.
#include "extensions/widget/WidgetHost.h"
#include "extensions/widget/WidgetRegistry.h"
#include "platform/paths/Paths.h"

#include <QApplication>
#include <QLockFile>
#include <QTextStream>

#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("tidewell-widget"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tidewell-widget"));
  app.setQuitOnLastWindowClosed(false);
  const QStringList arguments = app.arguments().mid(1);
  if (!arguments.isEmpty()) {
    QTextStream(arguments == QStringList{QStringLiteral("--help")} ? stdout : stderr)
        << "Usage: tidewell-widget\nShows the Tidewell widgets on the desktop; right-click a widget to "
           "configure it.\n";
    return arguments == QStringList{QStringLiteral("--help")} ? EXIT_SUCCESS : 64;
  }

  using tidewell::extension::WidgetRegistry;
  // One set of widgets per user: a second start would put each widget twice on the desktop.
  tidewell::Paths::ensureFolder(WidgetRegistry::folder());
  QLockFile lock(WidgetRegistry::folder() + QStringLiteral("/widget.lock"));
  if (!lock.tryLock(0)) {
    QTextStream(stderr) << "The Tidewell widgets are already running.\n";
    return EXIT_SUCCESS;
  }

  tidewell::extension::WidgetHost host;
  QObject::connect(&host, &tidewell::extension::WidgetHost::finished, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  host.start();
  return app.exec();
}
