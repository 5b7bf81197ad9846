#include "integrations/Integrations.h"

#include "integrations/SharingDestinations.h"
#include "integrations/SpotlightIndex.h"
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
}

void installShareMenu() {
  // The tokens are read from the keyring when first needed, not at start-up, where
  // the keyring may still be locked.
  WindowHooks::shared().shareDestinations = [] {
    return SharingDestinations::shareMenu(SharingDestinations::all());
  };
}

}  // namespace

void exportWidgetContainer(const QString& objectURI) {
  onBackgroundContext([objectURI](ManagedObjectContext& context) {
    WidgetData::exportContainer(context, objectURI, true);
  });
}

void updateDefaultWidgetContainer() {
  onBackgroundContext([](ManagedObjectContext& context) { WidgetData::updateDefaultContainer(context, true); });
}

void installIntegrations() {
  installSearchIndex();
  installWidgetExport();
  installShareMenu();
}

}  // namespace tidewell
