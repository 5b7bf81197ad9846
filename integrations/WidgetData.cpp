#include "integrations/WidgetData.h"

#include "integrations/WidgetFiles.h"
#include "integrations/WidgetRegistry.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/ArticlePresentation.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/StoragePredicates.h"

namespace tidewell {

std::optional<WidgetContainer> WidgetData::buildContainer(ManagedObjectContext& context,
                                                          const Predicate& predicate,
                                                          const QString& identifier, const QString& title,
                                                          bool feed) {
  FetchRequest request(Item::entity(), predicate, {SortDescriptor(QStringLiteral("date"), false)});
  request.fetchLimit = maximumItems;
  StoreError error;
  const std::vector<ManagedObject*> articles = context.fetch(request, &error);
  if (!error.message.isEmpty()) return std::nullopt;

  WidgetContainer container;
  container.date = QDateTime::currentDateTimeUtc();
  container.identifier = identifier;
  // An identifier that is no address leaves the url empty: the file URL of the empty path.
  const QUrl url(identifier, QUrl::StrictMode);
  if (!identifier.isEmpty() && url.isValid()) container.url = url;
  container.title = title;
  container.unread = qint64(articles.size());
  container.feed = feed;
  for (ManagedObject* object : articles) {
    auto* article = qobject_cast<Item*>(object);
    if (!article) continue;
    Channel* source = article->itemChannel();
    const auto articleTitle = article->title();
    const auto date = article->date();
    if (!articleTitle || !date || !source || !source->title()) continue;
    container.items.push_back({article->objectID().uriRepresentation(),
                               *articleTitle,
                               *date,
                               *source->title(),
                               StorageCommon::posterURL(*article),
                               {}});
  }
  return container;
}

void WidgetData::updateDefaultContainer(ManagedObjectContext& context, bool reload) {
  const std::optional<WidgetContainer> container =
      buildContainer(context, StorageCommon::smartListPredicateKeepingRead(StorageCommon::latestZiviGuid),
                     QString(), StorageCommon::latestDisplayTitle, false);
  WidgetFiles::writeOptionalWidgetContainer(container, QStringLiteral("Container"), false);
  if (reload) WidgetRegistry::reloadAllTimelines();
}

bool WidgetData::exportContainer(ManagedObjectContext& context, const QString& objectURI, bool reload) {
  const std::optional<QString> name = WidgetFiles::containerName(objectURI);
  if (!name) return false;
  const auto id = context.coordinator()->objectIDForURI(objectURI);
  if (!id) return false;
  ManagedObject* object = context.existingObject(*id);
  auto* feed = qobject_cast<Channel*>(object);
  auto* folder = qobject_cast<Category*>(object);
  if (!feed && !folder) return false;
  const auto container = buildContainer(context, StorageCommon::unreadFilterPredicate(object), objectURI,
                                        StorageCommon::displayTitle(object), feed && !feed->isSmartList());
  return container && WidgetFiles::writeWidgetContainer(*container, *name, reload);
}

}  // namespace tidewell
