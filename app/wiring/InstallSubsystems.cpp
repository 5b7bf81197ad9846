#include "app/wiring/InstallSubsystems.h"

#include "app/AppDelegate.h"
#include "app/wiring/ApplicationHooksInstall.h"
#include "app/wiring/ArticleViewLoader.h"
#include "app/wiring/SharingSettings.h"
#include "articles/ArticleListInstall.h"
#include "integrations/Integrations.h"
#include "integrations/SpotlightIndex.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateItemsStatusOperation.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/searchindex/SearchableIndex.h"
#include "refresh/IconManager.h"
#include "refresh/SyncManager.h"
#include "settings/SettingsAdvancedViewController.h"
#include "settings/SettingsGeneralViewController.h"
#include "settings/SettingsWindow.h"
#include "settings/ViewOptionsViewController.h"
#include "sidebar/SidebarHooks.h"
#include "store/Channel.h"
#include "subscriptions/FeedIntegration.h"
#include "subscriptions/ManageFeedsViewController.h"
#include "subscriptions/ManageFoldersViewController.h"
#include "subscriptions/SubscriptionSheets.h"
#include "timeline/TimelineViewController.h"
#include "window/ArticleViewModule.h"
#include "window/DeferredArticlePane.h"
#include "window/PaneFactory.h"
#include "window/WindowHooks.h"

#include <QThreadPool>

#include <memory>

namespace tidewell {
namespace {

// The window's read and star commands go through the local-edit front door.
void queueStatusChange(const QList<ObjectID>& items, MutationManagerOperationType change) {
  if (items.isEmpty()) return;
  SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationUpdateItemsStatusOperation>(
      std::vector<ObjectID>(items.begin(), items.end()), change));
}

void installWindowHooks() {
  WindowHooks& hooks = WindowHooks::shared();
  hooks.updateReadStatus = [](const QList<ObjectID>& items, bool read) {
    queueStatusChange(
        items, read ? MutationManagerOperationType::statusRead : MutationManagerOperationType::statusUnread);
  };
  hooks.updateStarredStatus = [](const QList<ObjectID>& items, bool starred) {
    queueStatusChange(items, starred ? MutationManagerOperationType::statusStarred
                                     : MutationManagerOperationType::statusUnstarred);
  };
  hooks.showViewOptions = [](ManagedObject* feed, QWidget* window) {
    if (feed) openViewOptions(feed->objectID(), window);
  };
  hooks.followViewOptions = [](const ObjectID& feed, bool overruled, QWidget* window) {
    if (!window) return;
    for (auto* sheet : window->findChildren<ViewOptionsViewController*>()) {
      if (!sheet->isVisible()) continue;
      sheet->setChannelID(feed);
      sheet->setOverruled(overruled);
    }
  };
  // The resync waits for the queues to drain, whose work may need the main thread.
  hooks.resyncAll = [] {
    QThreadPool::globalInstance()->start([] { MutationManager::shared().resyncAll(); });
  };
  hooks.resyncAllAfterPurge = [] { MutationManager::shared().resyncAllAfterPurge(); };
}

void installSidebarHooks() {
  SidebarHooks& hooks = SidebarHooks::shared();
  hooks.chooseIcon = [](Channel& feed, QWidget* window) { showIconChooser(&feed, window); };
  hooks.resyncFeed = [](const Channel& feed, std::function<void()> queued, std::function<void()> finished) {
    return MutationManager::shared().resyncFeed(feed, std::move(finished), std::move(queued));
  };
  hooks.editCredentials = [](Channel& feed, QWidget* window) {
    showCredentialsSheet(feed.guid().value_or(QString()), feed.url().value_or(QString()), feed.title(),
                         window);
  };
}

// The article view, the tweet popover, the picture viewer and the video view come
// from the article-view module, which brings the web engine and the media player:
// it loads once the main window has painted, or when an article, a tweet, pictures
// or a video are first to be shown.
void installArticleView() {
  PaneFactory::shared().article = [](QWidget* parent) -> ArticlePane* {
    if (ArticleViewLoader::isLoaded()) {
      if (const ArticleViewModule* module = ArticleViewLoader::module())
        return module->makeArticlePane(parent);
    }
    return new DeferredArticlePane(
        [](QWidget* pane) -> ArticlePane* {
          const ArticleViewModule* module = ArticleViewLoader::module();
          return module ? module->makeArticlePane(pane) : nullptr;
        },
        parent);
  };
  // The viewers are made when first opened, by then the module is usually loaded.
  PaneFactory::shared().pictures = [](QWidget* parent) -> MediaViewerPane* {
    const ArticleViewModule* module = ArticleViewLoader::module();
    return module ? module->makePictureViewer(parent) : nullptr;
  };
  PaneFactory::shared().video = [](QWidget* parent) -> MediaViewerPane* {
    const ArticleViewModule* module = ArticleViewLoader::module();
    return module ? module->makeVideoView(parent) : nullptr;
  };
  WindowHooks::shared().showTweetPopup = [](const QUrl& url, QWidget* window) {
    if (const ArticleViewModule* module = ArticleViewLoader::module()) module->showTweetPopup(url, window);
  };
}

void installWidgetExportActions() {
  CloudActions actions = AppDelegate::shared().cloudActions();
  actions.exportWidgetContainer = exportWidgetContainer;
  actions.updateDefaultWidgetContainer = updateDefaultWidgetContainer;
  AppDelegate::shared().setCloudActions(std::move(actions));
}

}  // namespace

void installShellWindows() {
  AppDelegate& delegate = AppDelegate::shared();
  delegate.setSettingsWindowFactory([](QWidget*) { return newSettingsWindow(); });
  // The shell keeps the folder manager and shows it again on every command.
  delegate.setFolderManagerFactory(
      [](QWidget* mainWindow) -> QWidget* { return new ManageFoldersViewController(mainWindow); });
  delegate.setFeedManagerFactory([](QWidget* mainWindow) -> QWidget* {
    auto* sheet = new ManageFeedsViewController(mainWindow);
    sheet->setIconRetriever([](Channel& feed, auto completion) {
      IconManager::shared().retrieveIcon(
          feed, [completion](const std::optional<QByteArray>& bytes, const std::optional<Error>& error) {
            if (!error) completion(bytes);
          });
    });
    return sheet;
  });
  // The welcome window's starter feeds: imported at once, nothing to confirm.
  delegate.setOpmlImporter([](const QString& path) { FeedIntegration::importFile(path, nullptr); });
}

void installSettingsMaintenance() {
  SettingsGeneralViewController::setSearchIndexEraser([]() -> std::optional<QString> {
    std::optional<Error> failure;
    SpotlightIndex::shared()->deleteAllSearchableItems(
        [&failure](const std::optional<Error>& error) { failure = error; });
    if (!failure) return std::nullopt;
    return failure->localizedDescription;
  });
  SettingsAdvancedViewController::setWebDataRemover(
      [](std::function<void(std::optional<QString> failure)> done) {
        const ArticleViewModule* module = ArticleViewLoader::module();
        if (!module) {
          done(QStringLiteral("The in-app browser could not be loaded."));
          return;
        }
        module->removeWebData(done);
      });
}

void installSubsystems() {
  installApplicationHooks();
  installArticleView();
  installSidebar();
  installArticleList();
  installSettingsWindow();
  installSubscriptionSheets();
  installShellWindows();
  installWindowHooks();
  installSidebarHooks();
  installSettingsMaintenance();
  installIntegrations();
  installWidgetExportActions();
  installSharingSettings();
  installTimeline();
  // A window missing one of its panes is a program put together wrongly: say so
  // now rather than when the pane is first wanted.
  PaneFactory::shared().requireComplete();
}

}  // namespace tidewell
