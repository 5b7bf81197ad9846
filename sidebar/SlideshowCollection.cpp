/*
 * Gathers a feed's slideshow pictures on a background context. collect fetches the channel's items
 * in article-list order and passes each item's image addresses to add. It stops once the limit is
 * reached, then hands the result to the main queue. links and ids grow in step, so ids[i] is the
 * item in which links[i] was first found.
 */
#include "sidebar/SlideshowCollection.h"

#include "platform/runtime/MainQueue.h"
#include "store/ArticlePresentation.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/StoragePredicates.h"

#include <QSet>

namespace tidewell {

void SlideshowCollection::add(const ObjectID& item, const QStringList& addresses, int limit) {
  for (const QString& address : addresses) {
    // The limit is checked before each address, so it can be reached partway through one item. For
    // example, with limit 2 and addresses a, b, c, only a and b are kept.
    if (isFull(limit)) return;
    // A repeated address keeps the item it was first found in.
    if (links.contains(address)) continue;
    links << address;
    ids << item;
  }
}

void SlideshowCollection::collect(const ObjectID& feed, int limit, std::function<void(SlideshowCollection)> done) {
  // A zero or negative limit stands for 10000.
  if (limit <= 0) limit = 10000;
  std::shared_ptr<ManagedObjectContext> context = CoreDataStackManager::shared().newBackgroundContext();
  context->perform([context, feed, limit, done = std::move(done)] {
    SlideshowCollection collection;
    if (auto* channel = qobject_cast<Channel*>(context->existingObject(feed))) {
      const FetchRequest request(Item::entity(), StorageCommon::itemListPredicate(channel),
                                 StorageCommon::itemSortDescriptors(channel));
      for (ManagedObject* object : context->fetch(request)) {
        auto* item = qobject_cast<Item*>(object);
        if (!item) continue;
        collection.add(item->objectID(), StorageCommon::imageURLs(*item), limit);
        if (collection.isFull(limit)) break;
      }
    }
    // The closure holds a reference to the background context until it is destroyed.
    MainQueue::async([context, done, collection = std::move(collection)] { done(collection); });
  });
}

}  // namespace tidewell
