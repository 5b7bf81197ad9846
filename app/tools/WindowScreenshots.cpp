// Pictures of the main window and its sheets, light and dark, made with the
// program's own start-up, store and refresh: scripts/screenshots serves the
// fixture feeds and runs this in a fresh home.
//
//   tidewell-window-screenshots --output DIR --feed "Title|URL" [--feed ...]
#include "app/AppDelegate.h"
#include "app/wiring/InstallSubsystems.h"
#include "app/wiring/MainWindowAdapter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SyncManager.h"
#include "settings/SettingsWindowController.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/ArticlePresentation.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "tools/screenshots/FixtureSubscriptions.h"
#include "tools/screenshots/ScreenshotSupport.h"
#include "window/ArticleListPane.h"
#include "window/FloatWindowController.h"
#include "window/SheetPresenter.h"
#include "window/SourcesPane.h"
#include "window/TimelinePane.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QThread>
#include <QWheelEvent>

#include <cstdio>

namespace {

using namespace tidewell;
using screenshots::save;
using screenshots::settle;
using screenshots::waitFor;

ManagedObjectContext& view() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

qint64 count(const QString& entity, const QString& format) {
  return view().count(FetchRequest(entity, Predicate::fromFormat(format)));
}

QPixmap withSheet(QWidget* window, QWidget* sheet) {
  QPixmap canvas = window->grab();
  if (!sheet) return canvas;
  sheet->adjustSize();
  const QPixmap picture = sheet->grab();
  QPainter painter(&canvas);
  painter.fillRect(canvas.rect(), QColor(0, 0, 0, 60));
  const int x = (canvas.width() - picture.width()) / 2;
  painter.setPen(QColor(0, 0, 0, 90));
  painter.drawRect(QRect(QPoint(x - 1, 51), picture.size() + QSize(1, 1)));
  painter.drawPixmap(x, 52, picture);
  return canvas;
}

// The first article with an enclosed video, if any.
Item* videoArticle() {
  for (ManagedObject* object : view().fetch(FetchRequest(Item::entity(), Predicate::fromFormat(QStringLiteral("sync < 2")))))
    if (auto* item = qobject_cast<Item*>(object); item && !StorageCommon::videoURLs(*item).isEmpty()) return item;
  return nullptr;
}

// The pictures the fixture server holds beside its feeds.
QList<QUrl> fixturePictures(const QStringList& feeds) {
  const QUrl feed(feeds.first().section(u'|', 1));
  QList<QUrl> pictures;
  for (int index = 0; index < 6; ++index)
    pictures << feed.resolved(QUrl(QStringLiteral("picture-%1.png").arg(index)));
  return pictures;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
  QCommandLineParser parser;
  parser.addOption(
      {QStringLiteral("output"), QStringLiteral("Folder of the pictures."), QStringLiteral("folder")});
  parser.addOption({QStringLiteral("feed"), QStringLiteral("A feed to subscribe to, as title|address."),
                    QStringLiteral("url")});
  parser.process(app);
  const QString output = parser.value(QStringLiteral("output"));
  const QStringList feeds = parser.values(QStringLiteral("feed"));
  if (output.isEmpty() || feeds.isEmpty()) {
    std::fprintf(stderr, "usage: tidewell-window-screenshots --output DIR --feed URL...\n");
    return 2;
  }
  QDir().mkpath(output);

  WindowHooks::shared().isConnected = [] { return true; };
  installSubsystems();
  AppDelegate::shared().setMainWindowFactory([] { return std::make_unique<MainWindowAdapter>(); });
  AppDelegate::shared().applicationWillFinishLaunching();
  AppDelegate::shared().applicationDidFinishLaunching();
  if (!waitFor([] { return count(Channel::entity(), QStringLiteral("system == 1")) > 0; }, 20000))
    std::fprintf(stderr, "The smart lists did not appear\n");
  Channel* firstFeed = screenshots::subscribe(feeds).firstFeed;
  SyncManager::shared().sync();
  if (!waitFor(
          [] {
            return !SyncManager::shared().syncing() && count(Item::entity(), QStringLiteral("sync < 2")) > 0;
          },
          60000))
    std::fprintf(stderr, "The feeds brought no articles\n");

  // A folder the user made and has not filled yet: it shows in the sidebar, ready
  // to be filled or deleted.
  auto* emptyFolder = view().insertNewObject<Category>(Category::entity());
  emptyFolder->setGuid(QStringLiteral("Winter lay-up"));
  emptyFolder->setTitle(QStringLiteral("Winter lay-up"));
  emptyFolder->setSystem(false);
  emptyFolder->setPosition(99);
  emptyFolder->setSync(-1);
  view().save();

  AppDelegate::shared().ensureMainWindow();
  auto* window = mainWindowController();
  window->resize(1280, 800);
  window->show();
  settle();
  window->sourcesPane()->selectSource(firstFeed);
  window->focusArticleList(true);
  settle();

  int failures = 0;
  for (const auto& [theme, name] : {std::pair(0, "light"), std::pair(1, "dark")}) {
    Settings::shared().setDefaultTheme(theme);
    settle();
    window->openSplitView();
    settle();
    // An article in the article pane, as a reader sees the window most of the time.
    if (!window->articleListPane()->currentSelectedItem()) {
      window->focusArticleList(true);
      settle();
    }
    failures += !save(window->grab(), QStringLiteral("%1/main-%2.png").arg(output, name));
    // A narrow window, where the panes have to share little room.
    window->resize(760, 800);
    settle();
    failures += !save(window->grab(), QStringLiteral("%1/main-narrow-%2.png").arg(output, name));
    window->resize(1280, 800);
    settle();

    // An import under way: its progress where a refresh shows its own.
    NotificationCenter::defaultCenter().post(NotificationName::importProgress,
                                             QStringLiteral("Importing subscriptions… 3 of 5"));
    settle();
    failures += !save(window->grab(), QStringLiteral("%1/main-importing-%2.png").arg(output, name));
    NotificationCenter::defaultCenter().post(NotificationName::importProgress, QString());
    settle();

    // The empty folder chosen for deletion: the question before it goes.
    window->sourcesPane()->selectSource(emptyFolder);
    settle();
    window->sourcesPane()->perform(SourcesPane::Command::DeleteFeed);
    waitFor([window] { return window->sheets().currentSheet() != nullptr; }, 5000);
    settle();
    failures += !save(withSheet(window, window->sheets().currentSheet()),
                      QStringLiteral("%1/sheet-delete-folder-%2.png").arg(output, name));
    if (QDialog* sheet = window->sheets().currentSheet()) sheet->reject();
    settle();
    window->sourcesPane()->selectSource(firstFeed);
    window->focusArticleList(true);
    settle();

    // An article row half-way through a two-finger swipe, showing the action releasing would run.
    if (auto* table = qobject_cast<QAbstractItemView*>(window->articleListPane()->focusTarget());
        table && table->model()->rowCount() > 2) {
      QWidget* viewport = table->viewport();
      const QPointF at = table->visualRect(table->model()->index(2, 0)).center();
      auto scroll = [&](Qt::ScrollPhase phase, QPoint delta) {
        QWheelEvent event(at, viewport->mapToGlobal(at), delta, delta, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(viewport, &event);
      };
      scroll(Qt::ScrollBegin, {});
      scroll(Qt::ScrollUpdate, {110, 0});
      settle();
      failures += !save(window->grab(), QStringLiteral("%1/main-swipe-%2.png").arg(output, name));
      // Back to where it started before letting go: nothing is marked.
      scroll(Qt::ScrollUpdate, {-110, 0});
      scroll(Qt::ScrollEnd, {});
      settle();
    }

    window->openCollectionView();
    // The cells' pictures and the video's frame come over the network.
    waitFor([] { return false; }, 2500);
    failures += !save(window->grab(), QStringLiteral("%1/timeline-%2.png").arg(output, name));
    window->openSplitView();
    settle();

    if (Item* item = window->articleListPane()->currentSelectedItem()) {
      FloatWindowController* floating = window->openFloatingItem(item, false);
      settle();
      failures += !save(floating->grab(), QStringLiteral("%1/floating-%2.png").arg(output, name));
      floating->close();
      settle();
    }

    // The picture viewer over an article with pictures, and the timeline with that article open.
    if (Item* pictured = window->articleListPane()->currentSelectedItem()) {
      window->openImageView(pictured, fixturePictures(feeds));
      // The pictures come over the network.
      waitFor([] { return false; }, 1500);
      failures += !save(window->grab(), QStringLiteral("%1/pictures-%2.png").arg(output, name));
      // In a narrow window the pictures are wider than the page: fitted, never scrolled.
      window->resize(760, 800);
      waitFor([] { return false; }, 500);
      failures += !save(window->grab(), QStringLiteral("%1/pictures-fitted-%2.png").arg(output, name));
      window->resize(1280, 800);
      settle();
      window->navigate(true);
      settle();
      window->openCollectionView();
      settle();
      emit window->timelinePane()->itemOpened(pictured, ArticleView::asConfigured);
      waitFor([] { return false; }, 1500);
      failures += !save(window->grab(), QStringLiteral("%1/timeline-article-%2.png").arg(output, name));
      window->navigate(true);
      settle();
      window->openSplitView();
      settle();
    }

    // An article whose enclosure is a video: its poster heads the text, and a
    // click on it plays the video in the picture viewer.
    if (Item* video = videoArticle()) {
      Item* before = window->articleListPane()->currentSelectedItem();
      window->articleListPane()->selectItem(video);
      waitFor([] { return false; }, 1500);
      failures += !save(window->grab(), QStringLiteral("%1/video-article-%2.png").arg(output, name));
      window->openImageView(video, {}, StorageCommon::videoURLs(*video).constFirst());
      settle();
      failures += !save(window->grab(), QStringLiteral("%1/video-player-%2.png").arg(output, name));
      window->navigate(true);
      settle();
      if (before) window->articleListPane()->selectItem(before);
      settle();
    }

    // The view options of the first feed.
    window->showViewOptions(firstFeed);
    settle();
    if (auto* options = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      failures +=
          !save(withSheet(window, options), QStringLiteral("%1/sheet-view-options-%2.png").arg(output, name));
      options->reject();
      settle();
    }

    window->updateShareMenu();
    window->shareMenu()->popup(window->mapToGlobal(QPoint(window->width() - 320, 40)));
    settle();
    failures += !save(window->shareMenu()->grab(), QStringLiteral("%1/share-menu-%2.png").arg(output, name));
    window->shareMenu()->hide();
    settle();

    // A read-later service without an account says where to log in.
    for (QAction* action : window->shareMenu()->actions())
      if (action->text() == QLatin1String("Pocket")) action->trigger();
    waitFor([window] { return window->sheets().currentSheet() != nullptr; }, 5000);
    settle();
    if (QDialog* sheet = window->sheets().currentSheet()) {
      failures +=
          !save(withSheet(window, sheet), QStringLiteral("%1/sheet-share-login-%2.png").arg(output, name));
      sheet->reject();
      settle();
    }
    // A recorded shortcut in the Sharing tab, as the desktop writes it.
    UserDefaults::standard().setObject(QStringLiteral("⇧⌘J"), QStringLiteral("Pocket_built_in_shortcutkey"));

    // Every tab of the settings window, which takes the main window's appearance.
    AppDelegate::shared().showSettings();
    settle();
    for (QWidget* shown : QApplication::topLevelWidgets()) {
      auto* settingsWindow = qobject_cast<SettingsWindowController*>(shown);
      if (!settingsWindow || !settingsWindow->isVisible()) continue;
      for (int tab = 0; tab < settingsWindow->tabs()->count(); ++tab) {
        settingsWindow->selectTab(tab);
        settle();
        const QString tabName =
            settingsWindow->tabs()->tabText(tab).toLower().remove(u'&').replace(u' ', u'-');
        failures +=
            !save(settingsWindow->grab(), QStringLiteral("%1/settings-%2-%3.png").arg(output, tabName, name));
      }
      settingsWindow->close();
      settle();
    }

    Settings::shared().setDefaultUseCloudKit(true);
    NotificationCenter::defaultCenter().post(SyncManager::userDeletedCloudContainer);
    waitFor([window] { return window->sheets().currentSheet() != nullptr; }, 5000);
    settle();
    failures += !save(withSheet(window, window->sheets().currentSheet()),
                      QStringLiteral("%1/sheet-icloud-deleted-%2.png").arg(output, name));
    if (QDialog* sheet = window->sheets().currentSheet()) sheet->reject();
    settle();

    window->showNoNetworkWarning();
    waitFor([window] { return window->sheets().currentSheet() != nullptr; }, 5000);
    settle();
    failures += !save(withSheet(window, window->sheets().currentSheet()),
                      QStringLiteral("%1/sheet-no-network-%2.png").arg(output, name));
    if (QDialog* sheet = window->sheets().currentSheet()) sheet->reject();
    settle();
  }
  SyncManager::shared().stopAll();
  return failures == 0 ? 0 : 1;
}
