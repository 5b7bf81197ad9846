#include "store/StoragePredicates.h"

#include <QMutex>
#include <QTimeZone>

#include <algorithm>

#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "store/ViewState.h"

namespace tidewell::StorageCommon {

namespace {

enum FilterMode : qint64 { allArticles = 0, unreadArticles = 1 };

qint64 integerPreference(const char* key) {
  return UserDefaults::standard().integerForKey(QString::fromLatin1(key));
}

qint64 filterMode() {
  return integerPreference("defaultFilterModus");
}

bool showsAllOrUnread(qint64 mode) {
  return mode == allArticles || mode == unreadArticles;
}

QVariant objectArgument(const ManagedObject& object) {
  return QVariant::fromValue(ObjectReference::of(object));
}

Predicate format(const char* text, const QVariantList& arguments = {}) {
  return Predicate::fromFormat(QString::fromLatin1(text), arguments);
}

// Only a Channel whose `system` is 1 is a smart list; an absent one is a feed.
bool isSmartList(const Channel& channel) {
  return channel.system() == true;
}

Predicate sourceCondition(const ManagedObject& source, const char* channelText, const char* categoryText) {
  if (qobject_cast<const Channel*>(&source)) return format(channelText, {objectArgument(source)});
  return format(categoryText, {objectArgument(source)});
}

// Table 4 for a feed or folder: unread, or read since the list was built.
Predicate keepingReadOfSource(const ManagedObject& source, const QDateTime& keepReadFrom) {
  const QVariantList arguments{objectArgument(source), keepReadFrom};
  if (qobject_cast<const Channel*>(&source))
    return format("sync < 2 AND item_channel == %@ AND (read == nil OR read >= %@)", arguments);
  return format("sync < 2 AND item_channel.channel_category == %@ AND (read == nil OR read >= %@)",
                arguments);
}

// Table 5 for a feed or folder.
Predicate feedOrFolderListPredicate(const ManagedObject& source, qint64 mode, const QDateTime& keepReadFrom) {
  if (mode == allArticles)
    return sourceCondition(source, "sync < 2 AND item_channel == %@",
                           "sync < 2 AND item_channel.channel_category == %@");
  if (mode == unreadArticles) return keepingReadOfSource(source, keepReadFrom);
  return sourceCondition(source, "sync < 2 AND item_channel == %@ AND starred != nil",
                         "sync < 2 AND item_channel.channel_category == %@ AND starred != nil");
}

// Which Dock-badge value a count stands for.
enum class BadgeCount { none, latestZivi, unreadItems };

struct CountRule {
  Predicate predicate;  // null: every article
  BadgeCount badge = BadgeCount::none;
};

CountRule unreadCountRule(const Channel& channel) {
  if (!isSmartList(channel))
    return {format("item_channel == %@ AND read == nil AND sync < 2", {objectArgument(channel)})};
  const auto guid = channel.guid();
  if (!guid) return {};
  if (*guid == latestZiviGuid)
    return {format("sync < 2 AND date >= %@ AND read == nil", {latestZiviStart()}), BadgeCount::latestZivi};
  if (*guid == favoritesGuid) return {format("sync < 2 AND starred != nil AND read == nil")};
  return {smartListPredicate(*guid), BadgeCount::unreadItems};
}

Predicate starredCountPredicate(const Channel& channel) {
  if (!isSmartList(channel))
    return format("item_channel == %@ AND starred != nil AND sync < 2", {objectArgument(channel)});
  const auto guid = channel.guid();
  if (!guid) return {};
  if (*guid == favoritesGuid) return smartListPredicate(*guid);
  return Predicate::andPredicate({smartListPredicate(*guid), format("starred != nil")});
}

// Counts on the context's queue; none when the count fails.
std::optional<qint64> countItems(ManagedObjectContext& context, const Predicate& predicate) {
  const FetchRequest request(Item::entity(), predicate);
  qint64 count = -1;
  context.performAndWait([&] { count = context.count(request); });
  if (count < 0) return std::nullopt;
  return count;
}

void storeBadgeCount(BadgeCount badge, qint64 count) {
  if (badge == BadgeCount::none) return;
  if (badge == BadgeCount::latestZivi)
    setLatestNewsCount(count);
  else
    setUnreadItemsCount(count);
  if (const auto update = Settings::shared().services().updateDockBadge) update();
}

std::optional<qint64> positiveOrNone(qint64 count) {
  if (count > 0) return count;
  return std::nullopt;
}

struct FavoritesRow {
  QMutex mutex;
  std::optional<ObjectID> objectID;
};

FavoritesRow& favoritesRow() {
  static auto* row = new FavoritesRow;
  return *row;
}

void rememberFavoritesObjectID(const ObjectID& objectID) {
  QMutexLocker locker(&favoritesRow().mutex);
  favoritesRow().objectID = objectID;
}

std::optional<ObjectID> findFavoritesObjectID(ManagedObjectContext& context) {
  if (auto known = favoritesObjectID()) return known;
  FetchRequest request(Channel::entity(), format("guid == 'Favorites'"));
  request.fetchLimit = 1;
  const std::vector<ManagedObject*> rows = context.fetch(request);
  if (rows.empty()) return std::nullopt;
  rememberFavoritesObjectID(rows.front()->objectID());
  return rows.front()->objectID();
}

std::vector<SortDescriptor> baseSortDescriptors() {
  static const std::vector<SortDescriptor> lists[2][2] = {
      {{{QStringLiteral("date"), false}, {QStringLiteral("identifier"), true}},
       {{QStringLiteral("date"), true}, {QStringLiteral("identifier"), true}}},
      {{{QStringLiteral("created"), false}, {QStringLiteral("identifier"), true}},
       {{QStringLiteral("created"), true}, {QStringLiteral("identifier"), true}}},
  };
  return lists[sortField() == 1 ? 1 : 0][sortDirection() != 0 ? 1 : 0];
}

}  // namespace

QString displayTitle(const QString& storedTitle) {
  return storedTitle == latestZiviGuid ? latestDisplayTitle : storedTitle;
}

QString displayTitle(const ManagedObject* source) {
  if (const auto* channel = qobject_cast<const Channel*>(source)) {
    const QString title = channel->title().value_or(QString());
    return channel->isSmartList() ? displayTitle(title) : title;
  }
  if (const auto* folder = qobject_cast<const Category*>(source)) return folder->title().value_or(QString());
  return {};
}

QDateTime latestZiviStart(const QDateTime& now) {
  return now.date().addDays(-2).startOfDay(now.timeZone());
}

Predicate smartListPredicate(const QString& guid) {
  if (guid == unreadItemsGuid) return format("sync < 2 AND read == nil");
  if (guid == latestZiviGuid) return format("sync < 2 AND date >= %@", {latestZiviStart()});
  if (guid == favoritesGuid) return format("sync < 2 AND starred != nil");
  return Predicate::truePredicate();
}

Predicate smartListPredicateKeepingRead(const std::optional<QString>& guid, const QDateTime& keepReadFrom) {
  if (!guid) return Predicate::truePredicate();
  const QDateTime& now = keepReadFrom;
  // The parentheses keep "sync < 2" for articles read after the build time too:
  // without them, AND binding first, held-back articles of state 3 would show.
  if (*guid == unreadItemsGuid) return format("sync < 2 AND (read == nil OR read >= %@)", {now});
  if (*guid == favoritesGuid)
    return format("sync < 2 AND starred != nil AND (read == nil OR read >= %@)", {now});
  if (*guid == latestZiviGuid)
    return format("sync < 2 AND date >= %@ AND (read == nil OR read >= %@)", {latestZiviStart(now), now});
  return Predicate::truePredicate();
}

Predicate smartListFilterPredicate(const QString& guid, const QDateTime& keepReadFrom) {
  const qint64 mode = filterMode();
  if (guid == unreadItemsGuid)
    return smartListPredicateKeepingRead(showsAllOrUnread(mode) ? unreadItemsGuid : favoritesGuid,
                                         keepReadFrom);
  if (guid == latestZiviGuid) {
    if (mode == allArticles) return smartListPredicate(guid);
    if (mode == unreadArticles) return smartListPredicateKeepingRead(guid, keepReadFrom);
    return format("sync < 2 AND date >= %@ AND starred != nil", {latestZiviStart()});
  }
  if (guid == favoritesGuid)
    return mode == unreadArticles ? smartListPredicateKeepingRead(guid, keepReadFrom)
                                  : smartListPredicate(guid);
  return Predicate::truePredicate();
}

Predicate unreadFilterPredicate(const ManagedObject* source) {
  if (!source) return Predicate::falsePredicate();
  if (const auto* channel = qobject_cast<const Channel*>(source); channel && isSmartList(*channel))
    return smartListPredicateKeepingRead(channel->guid());
  if (qobject_cast<const Channel*>(source) || qobject_cast<const Category*>(source))
    return keepingReadOfSource(*source, QDateTime::currentDateTime());
  return Predicate::falsePredicate();
}

Predicate itemListPredicate(const ManagedObject* source, const QDateTime& keepReadFrom) {
  if (!source) return Predicate::truePredicate();
  if (const auto* channel = qobject_cast<const Channel*>(source); channel && isSmartList(*channel))
    return smartListFilterPredicate(channel->guid().value_or(QString()), keepReadFrom);
  if (qobject_cast<const Channel*>(source) || qobject_cast<const Category*>(source))
    return feedOrFolderListPredicate(*source, filterMode(), keepReadFrom);
  return Predicate::falsePredicate();
}

std::optional<Predicate> sidebarFilterPredicate() {
  const qint64 mode = filterMode();
  if (mode == allArticles) return std::nullopt;
  if (mode == unreadArticles) return format("system == 1 OR unread > 0");
  return format("system == 1 OR starred > 0");
}

std::optional<qint64> unreadCount(ManagedObjectContext& context, const ManagedObject* source) {
  if (const auto* channel = qobject_cast<const Channel*>(source)) {
    const CountRule rule = unreadCountRule(*channel);
    // A failed count shows as 0 on the badge rather than leaving an old number there.
    const qint64 count = countItems(context, rule.predicate).value_or(0);
    storeBadgeCount(rule.badge, count);
    return positiveOrNone(count);
  }
  if (const auto* folder = qobject_cast<const Category*>(source)) {
    if (folder->system() == true) return std::nullopt;
    return folder->feedsUnreadCount();
  }
  return std::nullopt;
}

std::optional<qint64> starredCount(ManagedObjectContext& context, const ManagedObject* source) {
  const auto* channel = qobject_cast<const Channel*>(source);
  if (!channel) return std::nullopt;
  return positiveOrNone(countItems(context, starredCountPredicate(*channel)).value_or(0));
}

void updateFavoritesCount(ManagedObjectContext& context) {
  const std::optional<ObjectID> objectID = findFavoritesObjectID(context);
  if (!objectID) return;
  auto* favorites = qobject_cast<Channel*>(context.existingObject(*objectID));
  if (!favorites) return;
  const qint64 count = context.count(FetchRequest(Item::entity(), smartListPredicate(favoritesGuid)));
  favorites->setStarred(count > 0 ? std::optional<qint64>(count) : std::nullopt);
}

std::optional<ObjectID> favoritesObjectID() {
  QMutexLocker locker(&favoritesRow().mutex);
  return favoritesRow().objectID;
}

void clearFavoritesObjectID() {
  QMutexLocker locker(&favoritesRow().mutex);
  favoritesRow().objectID.reset();
}

std::vector<SortDescriptor> itemSortDescriptors(const ManagedObject* source) {
  std::vector<SortDescriptor> descriptors = baseSortDescriptors();
  const auto* channel = qobject_cast<const Channel*>(source);
  if (!source || (channel && !isSmartList(*channel))) return descriptors;
  if (integerPreference("defaultGroupField") == 1)
    descriptors.insert(descriptors.begin(), SortDescriptor(QStringLiteral("item_channel.title"), true));
  return descriptors;
}

const std::vector<SortDescriptor>& categorySortDescriptors() {
  static const std::vector<SortDescriptor> descriptors{
      {QStringLiteral("system"), false},
      {QStringLiteral("position"), true},
      {QStringLiteral("title"), true, true},
  };
  return descriptors;
}

const std::vector<SortDescriptor>& channelSortDescriptors() {
  static const std::vector<SortDescriptor> descriptors{
      {QStringLiteral("channel_category.system"), false},
      {QStringLiteral("channel_category.position"), true},
      {QStringLiteral("channel_category.title"), true, true},
      {QStringLiteral("position"), true},
      {QStringLiteral("title"), true, true},
  };
  return descriptors;
}

bool isMarkAllAsReadApplicable(const ManagedObject* source) {
  if (!source || !showsAllOrUnread(filterMode())) return false;
  if (qobject_cast<const Category*>(source)) return true;
  if (const auto* channel = qobject_cast<const Channel*>(source)) return channel->guid() != favoritesGuid;
  return false;
}

bool listHidesReadItems(const ManagedObject* source) {
  const qint64 mode = filterMode();
  if (const auto* channel = qobject_cast<const Channel*>(source)) {
    if (channel->guid() == unreadItemsGuid) return showsAllOrUnread(mode);
    return mode == unreadArticles && channel->smart() == false;
  }
  if (qobject_cast<const Category*>(source)) return mode == unreadArticles;
  return false;
}

void setFilterMode(qint64 mode) {
  const qint64 stored = (mode == 1 || mode == 2) ? mode : 0;
  UserDefaults::standard().setInteger(stored, QStringLiteral("defaultFilterModus"));
}

QDateTime removalCutoffDate(const QDateTime& now) {
  const auto period = [](const char* key) {
    const qint64 days = integerPreference(key);
    return days < 3 ? qint64(2) : days;
  };
  const qint64 days = std::max(period("syncReadRemovalPeriod"), period("syncUnreadRemovalPeriod"));
  return now.addSecs(-days * 86400);
}

}  // namespace tidewell::StorageCommon
