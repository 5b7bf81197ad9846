// One start of the program's window layer, with its own panes, on a stored
// database, up to the first paint of the main window: the sidebar with its counts,
// the remembered source's article list with its first article selected; bare.cpp
// is the floor. Each run prints one line
//   painted MILLISECONDS main MILLISECONDS peak-kb KILOBYTES
// and ends at once (see FirstPaint.h); with --article it runs on until the
// article's page has loaded.
//
//   startupbench
//   startupbench --article
//   startupbench --generate PATH [--articles N]
#include "FirstPaint.h"
#include "StoreGenerator.h"

#include "app/AppDelegate.h"
#include "app/wiring/MainWindowAdapter.h"
#include "app/wiring/InstallSubsystems.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "store/ViewState.h"
#include "window/ArticleListPane.h"
#include "window/WindowController.h"

#include <QApplication>
#include <QTimer>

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

// Reports the end of the article page's load. The web view comes with the
// article-view module, which this program does not link: its signal is joined by name.
class PageLoaded : public QObject {
  Q_OBJECT
 public slots:
  void loadFinished(bool) {
    std::printf("article %lld\n", startupbench::launchToMain() + startupbench::sinceStart().elapsed());
    std::fflush(stdout);
    ::_exit(0);
  }
};

// After the first paint: waits for the article view's web view, then for its page.
void reportArticle() {
  auto* poll = new QTimer(qApp);
  poll->start(2);
  QObject::connect(poll, &QTimer::timeout, [poll] {
    auto* window =
        tidewell::mainWindowController();
    for (QWidget* view : window->articlePane()->findChildren<QWidget*>()) {
      if (!view->inherits("QWebEngineView")) continue;
      poll->stop();
      QObject::connect(view, SIGNAL(loadFinished(bool)), new PageLoaded, SLOT(loadFinished(bool)));
      return;
    }
  });
  QTimer::singleShot(30000, [] { ::_exit(1); });
}

}  // namespace

int main(int argc, char** argv) {
  startupbench::markMain();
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

  QApplication application(argc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
  // --article: runs on past the first paint until the restored article's page has
  // loaded (the window shows it right after its first paint) and reports
  //   article MILLISECONDS
  const bool untilArticle = arguments.contains(QStringLiteral("--article"));
  startupbench::FirstPaint firstPaint(untilArticle ? std::function<void()>(reportArticle) : nullptr);

  using namespace tidewell;
  // The program's own panes: the sidebar, the article list, the article view.
  installSubsystems();
  CoreDataStackManager::shared().loadPersistentStores();
  Settings::shared().initDefaultSettings();
  rememberFirstFeed();
  AppDelegate::shared().setMainWindowFactory([] { return std::make_unique<MainWindowAdapter>(); });
  AppDelegate::shared().ensureMainWindow();
  auto* window = mainWindowController();
  // The restored article: the first of the list, chosen from the event loop (where
  // the sidebar's own start announcement would come), still ahead of the first paint.
  QTimer::singleShot(0, window, [window] { window->articleListPane()->focusList(true); });
  application.installEventFilter(&firstPaint);
  window->show();
  return application.exec();
}

#include "main.moc"
