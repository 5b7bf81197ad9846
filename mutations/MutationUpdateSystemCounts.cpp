#include "mutations/MutationUpdateSystemCounts.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/SaveError.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/ViewState.h"

#include <QDate>

namespace tidewell {

namespace {

const QString kUnreadItems = QStringLiteral("Unread Items");
const QString kLatestZivi = QStringLiteral("Latest Zivi");
const QString kFavorites = QStringLiteral("Favorites");

// "Latest Zivi" shows the articles from the start of the day two days ago.
constexpr qint64 kLatestZiviSpanSeconds = 172800;

std::optional<qint64> positiveOrNone(qint64 count) {
  return count > 0 ? std::optional<qint64>(count) : std::nullopt;
}

Predicate unreadPredicate(const QString& guid) {
  if (guid == kUnreadItems) return Predicate::fromFormat(QStringLiteral("sync < 2 AND read == nil"));
  if (guid == kLatestZivi) {
    const QDateTime since = QDate::currentDate().startOfDay().addSecs(-kLatestZiviSpanSeconds);
    return Predicate::fromFormat(QStringLiteral("sync < 2 AND date >= %@ AND read == nil"), {since});
  }
  if (guid == kFavorites) return Predicate::fromFormat(QStringLiteral("sync < 2 AND starred != nil AND read == nil"));
  return Predicate::falsePredicate();
}

void storeBadgeCount(const QString& guid, qint64 count) {
  if (guid == kUnreadItems)
    StorageCommon::setUnreadItemsCount(count);
  else if (guid == kLatestZivi)
    StorageCommon::setLatestNewsCount(count);
  else
    return;
  if (const auto updateDockBadge = Settings::shared().services().updateDockBadge) updateDockBadge();
}

}  // namespace

MutationUpdateSystemCounts::MutationUpdateSystemCounts() = default;

MutationUpdateSystemCounts::~MutationUpdateSystemCounts() = default;

std::optional<qint64> MutationUpdateSystemCounts::countSmartList(const QString& guid, ManagedObjectContext& context) {
  const qint64 counted = context.count(FetchRequest(Item::entity(), unreadPredicate(guid)));
  const qint64 count = counted < 0 ? 0 : counted;
  storeBadgeCount(guid, count);
  return positiveOrNone(count);
}

std::optional<qint64> MutationUpdateSystemCounts::countFavoritesStarred(ManagedObjectContext& context) {
  return positiveOrNone(
      context.count(FetchRequest(Item::entity(), Predicate::fromFormat(QStringLiteral("sync < 2 AND starred != nil")))));
}

void MutationUpdateSystemCounts::start() {
  if (!beginExecution()) return;
  // A context of its own: the recount runs beside the refresh chain's work in the
  // shared background context instead of queueing behind it.
  context_ = CoreDataStackManager::shared().newBackgroundContext();
  context_->perform([this, self = shared_from_this()] { recount(); });
}

void MutationUpdateSystemCounts::recount() {
  ManagedObjectContext& context = *context_;
  // A failed fetch leaves every counter as it is; the save below still runs.
  const std::vector<ManagedObject*> lists =
      context.fetch(FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 1"))));
  for (ManagedObject* object : lists) {
    auto* list = qobject_cast<Channel*>(object);
    const std::optional<QString> guid = list ? list->guid() : std::nullopt;
    if (!guid) continue;
    list->setUnread(countSmartList(*guid, context));
    if (*guid == kFavorites) list->setStarred(countFavoritesStarred(context));
  }
  if (const std::optional<StoreError> error = context.save()) {
    finish(saveError(*error));
    return;
  }
  MainQueue::async([] { NotificationCenter::defaultCenter().post(NotificationName::feedsUpdated); });
  finish();
}

}  // namespace tidewell
