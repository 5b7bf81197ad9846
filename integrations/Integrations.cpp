#include "integrations/Integrations.h"

#include "app/AppDelegate.h"
#include "integrations/IntegrationInstapaper.h"
#include "integrations/IntegrationPocket.h"
#include "integrations/SpotlightIndex.h"
#include "integrations/TwitterTweetController.h"
#include "integrations/WidgetData.h"
#include "integrations/WidgetOperation.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SyncManager.h"
#include "store/CoreDataStackManager.h"
#include "window/WindowHooks.h"

namespace tidewell {

namespace {

void installSearchIndex() {
  static SpotlightIndex removal;
  SearchIndexRemoval::install(&removal);
  WindowHooks::shared().spotlightIndex = [] { SpotlightIndex::indexNewArticles(); };
}

// A tapped widget's container is rebuilt at once on the shared background context.
void onBackgroundContext(std::function<void(ManagedObjectContext&)> work) {
  std::shared_ptr<ManagedObjectContext> context = CoreDataStackManager::shared().backgroundContextReference();
  context->perform([context, work = std::move(work)] { work(*context); });
}

void installWidgetExport() {
  SyncManager::shared().setWidgetExportStep(
      [](const QDateTime&) -> std::shared_ptr<Operation> { return std::make_shared<WidgetOperation>(); });
  WindowHooks::shared().widgetExport = [] {
    SyncManager::shared().serviceQueue().addOperation(std::make_shared<WidgetOperation>());
  };
  AppDelegate& delegate = AppDelegate::shared();
  CloudActions actions = delegate.cloudActions();
  actions.exportWidgetContainer = [](const QString& objectURI) {
    onBackgroundContext([objectURI](ManagedObjectContext& context) {
      WidgetData::exportContainer(context, objectURI, true);
    });
  };
  actions.updateDefaultWidgetContainer = [] {
    onBackgroundContext(
        [](ManagedObjectContext& context) { WidgetData::updateDefaultContainer(context, true); });
  };
  delegate.setCloudActions(std::move(actions));
}

template <typename Service>
ReadLaterService readLaterService(Service& service) {
  ReadLaterService entry;
  entry.identifier = service.identifier();
  entry.title = service.title();
  entry.icon = service.icon();
  entry.shortcut = service.shortcut();
  entry.hidden = service.hidden();
  entry.upload = [&service](const QUrl& link, auto completion) {
    service.uploadWithUrl(
        link, [completion](const std::optional<Error>& error, const std::optional<QString>& title) {
          completion(error ? std::optional<QString>(error->localizedDescription) : std::nullopt, title);
        });
  };
  return entry;
}

void installReadLaterServices() {
  // The tokens are read from the keyring when first needed, not at start-up, where
  // the keyring may still be locked.
  WindowHooks::shared().readLaterServices = [] {
    return std::vector<ReadLaterService>{readLaterService(IntegrationInstapaper::shared()),
                                         readLaterService(IntegrationPocket::shared())};
  };
}

}  // namespace

void installIntegrations() {
  installSearchIndex();
  installWidgetExport();
  installReadLaterServices();
  WindowHooks::shared().showTweetPopup = [](const QUrl& url, QWidget* window) {
    (new TwitterTweetController(url, window))->open();
  };
}

}  // namespace tidewell
