// tidewell-search-provider: answers the desktop's search (GNOME Shell and KDE's
// KRunner) from Tidewell's article index. The session bus starts it when the
// desktop first asks; it ends when nobody has asked for a while.
#include "extensions/search/DesktopSearch.h"
#include "extensions/search/GnomeSearchProvider.h"
#include "extensions/search/KRunnerProvider.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdlib>

namespace {

using tidewell::extension::DesktopSearch;
using tidewell::extension::GnomeSearchProvider;
using tidewell::extension::KRunnerProvider;

const char* const kServiceName = "quorvik.Tidewell.SearchProvider";
// The shell asks on every key; between searches the program need not stay.
constexpr int kIdleMilliseconds = 5 * 60 * 1000;

// The program of that name beside this one (an installation or a build), else on PATH.
QString besideThisProgram(const QString& name) {
  const QString beside = QCoreApplication::applicationDirPath() + QChar('/') + name;
  return QFileInfo(beside).isExecutable() ? beside : name;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("tidewell-search-provider"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Answers the desktop's search from Tidewell's article index."));
  parser.addHelpOption();
  const QCommandLineOption application(QStringLiteral("application"),
                                       QStringLiteral("The Tidewell program that opens a chosen article."),
                                       QStringLiteral("path"), besideThisProgram(QStringLiteral("tidewell")));
  const QCommandLineOption preview(
      QStringLiteral("preview"), QStringLiteral("The program that draws an article's preview."),
      QStringLiteral("path"), besideThisProgram(QStringLiteral("tidewell-preview")));
  parser.addOption(application);
  parser.addOption(preview);
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) parser.showHelp(64);

  DesktopSearch search({parser.value(application), parser.value(preview)});
  GnomeSearchProvider::registerTypes();
  KRunnerProvider::registerTypes();
  GnomeSearchProvider gnome(search);
  KRunnerProvider krunner(search);

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QTextStream(stderr) << "tidewell-search-provider: there is no session bus.\n";
    return EXIT_FAILURE;
  }
  const auto exported = QDBusConnection::ExportAllSlots;
  if (!bus.registerObject(GnomeSearchProvider::objectPath(), &gnome, exported) ||
      !bus.registerObject(KRunnerProvider::objectPath(), &krunner, exported)) {
    QTextStream(stderr) << "tidewell-search-provider: the search objects cannot be offered on the bus.\n";
    return EXIT_FAILURE;
  }
  // One provider per session: a second start leaves the name to the first and ends.
  if (!bus.registerService(QString::fromLatin1(kServiceName))) {
    QTextStream(stderr) << "tidewell-search-provider: another provider answers already.\n";
    return EXIT_SUCCESS;
  }

  QTimer idle;
  idle.setSingleShot(true);
  idle.setInterval(kIdleMilliseconds);
  QObject::connect(&idle, &QTimer::timeout, &app, &QCoreApplication::quit);
  QObject::connect(&gnome, &GnomeSearchProvider::used, &idle, qOverload<>(&QTimer::start));
  QObject::connect(&krunner, &KRunnerProvider::used, &idle, qOverload<>(&QTimer::start));
  idle.start();
  return app.exec();
}
