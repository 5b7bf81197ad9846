// One start of the program's window layer, with its own panes, on a stored
// database, up to the first paint of the main window: the sidebar with its counts,
// the remembered source's article list and the article shown; bare.cpp is the
// floor. Each run prints one line
//   painted MILLISECONDS peak-kb KILOBYTES
// and ends at once; bench/scripts/startup.sh times whole processes.
//
//   startupbench
//   startupbench --generate PATH [--articles N]
#include "FirstPaint.h"
#include "StoreGenerator.h"

#include "app/AppDelegate.h"
#include "app/wiring/InstallSubsystems.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/web/ArticleSchemeHandler.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "store/ViewState.h"
#include "window/ArticleListPane.h"
#include "window/WindowController.h"

#include <QApplication>

namespace {

// What the sidebar restores at start: the last source, here the first feed.
void rememberFirstFeed() {
  using namespace tidewell;
  FetchRequest request(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0")),
                       {SortDescriptor(QStringLiteral("position"))});
  request.fetchLimit = 1;
  const auto feeds = CoreDataStackManager::shared().managedObjectContext()->fetch(request);
  if (feeds.empty()) return;
  StorageCommon::RememberedSource source;
  source.guid = qobject_cast<Channel*>(feeds.front())->guid();
  StorageCommon::setRememberedSource(source);
}

}  // namespace

int main(int argc, char** argv) {
  startupbench::sinceStart().start();
  const QStringList arguments = [&] {
    QStringList list;
    for (int index = 0; index < argc; ++index) list << QString::fromLocal8Bit(argv[index]);
    return list;
  }();
  if (const int at = int(arguments.indexOf(QStringLiteral("--generate")));
      at > 0 && at + 1 < arguments.size()) {
    tidewell::bench::StoreShape shape;
    if (const int count = int(arguments.indexOf(QStringLiteral("--articles")));
        count > 0 && count + 1 < arguments.size())
      shape.articles = arguments.at(count + 1).toInt();
    return tidewell::bench::generateStore(arguments.at(at + 1), shape) ? 0 : 1;
  }

  // As the program does: the article pages' scheme is known before the application exists.
  tidewell::ArticleSchemeHandler::registerScheme();
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
  startupbench::FirstPaint firstPaint;

  using namespace tidewell;
  // The program's own panes: the sidebar, the article list, the article view.
  installSubsystems();
  CoreDataStackManager::shared().loadPersistentStores();
  Settings::shared().initDefaultSettings();
  rememberFirstFeed();
  AppDelegate::shared().setMainWindowFactory([] { return std::make_unique<WindowController>(); });
  AppDelegate::shared().ensureMainWindow();
  auto* window = static_cast<WindowController*>(AppDelegate::shared().mainWindowController());
  window->articleListPane()->focusList(true);
  application.installEventFilter(&firstPaint);
  window->show();
  return application.exec();
}
