/*
 * Counts what the store holds with predicate fetches through the shared main context, the one the
 * window reads; every count is -1 while there is no context. collapsedFolderCount instead counts
 * through a fresh background context, so it sees what the file holds rather than the window's
 * unsaved changes. Objects marked system 1 are left out of the feed and folder counts.
 */
#include "tests/e2e/support/StoreContents.h"

#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"

namespace tidewell::e2e::StoreContents {

namespace {

ManagedObjectContext* context() {
  return CoreDataStackManager::shared().managedObjectContext();
}

// A missing context gives -1, which no real count can be.
qint64 count(const QString& entity, const QString& format, const QVariantList& arguments = {}) {
  ManagedObjectContext* view = context();
  return view ? view->count(FetchRequest(entity, Predicate::fromFormat(format, arguments))) : -1;
}

}  // namespace

qint64 feedCount() {
  return count(Channel::entity(), QStringLiteral("system == nil OR system != 1"));
}

qint64 articleCount(const QString& feedTitle, const QString& condition) {
  ManagedObjectContext* view = context();
  if (!view) return -1;
  const std::vector<ManagedObject*> feeds = view->fetch(
      FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("title == %@"), {feedTitle})));
  // A title that matches no feed, or several, gives -1 rather than a count of the wrong feed.
  if (feeds.size() != 1) return -1;
  // The condition is parenthesised so an OR in it binds inside the AND: "read == nil OR flagged ==
  // 1" becomes "item_channel == %@ AND (read == nil OR flagged == 1)".
  const QString format = condition.isEmpty() ? QStringLiteral("item_channel == %@")
                                             : QStringLiteral("item_channel == %@ AND (%1)").arg(condition);
  // The feed is passed as a reference to its object, filling the %@ of the format.
  return count(Item::entity(), format, {QVariant::fromValue(ObjectReference::of(*feeds.front()))});
}

qint64 allArticleCount(const QString& condition) {
  return count(Item::entity(), condition);
}

qint64 folderCount(const QString& title) {
  // An empty title counts every folder of the user.
  if (title.isEmpty()) return count(Category::entity(), QStringLiteral("system == nil OR system != 1"));
  return count(Category::entity(), QStringLiteral("(system == nil OR system != 1) AND title == %@"), {title});
}

qint64 collapsedFolderCount() {
  // Read from the file, past the window's own context, whose unsaved changes show at once.
  auto fresh = CoreDataStackManager::shared().newBackgroundContext();
  qint64 counted = -1;
  // performAndWait returns only after the count has run on the fresh context, so counted is read
  // once it is set.
  fresh->performAndWait([&] {
    counted = fresh->count(
        FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("standard == 1"))));
  });
  return counted;
}

}  // namespace tidewell::e2e::StoreContents
