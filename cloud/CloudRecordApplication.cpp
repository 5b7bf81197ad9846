#include "cloud/CloudRecordApplication.h"

#include "cloud/CloudNames.h"
#include "cloud/CloudRecordCoding.h"
#include "cloud/OwnRecordSaves.h"
#include "mutations/MutationManager.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SearchIndexRemoval.h"
#include "store/AddressFunctions.h"
#include "store/AddressRedaction.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Media.h"
#include "store/Settings.h"
#include "store/TextFunctions.h"
#include "store/Tombstone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <utility>

namespace tidewell {
namespace {

std::optional<QString> text(const CloudRecord& record, const QString& key) {
  const QVariant value = record.objectForKey(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  QString string = value.toString();
  if (string.size() > CloudRecordApplication::kMaximumFieldBytes) return std::nullopt;
  return string;
}

std::optional<QDateTime> date(const QVariant& value) {
  if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid()) return std::nullopt;
  return value.toDateTime();
}

std::optional<QDateTime> date(const CloudRecord& record, const QString& key) {
  return date(record.objectForKey(key));
}

std::optional<qint64> number(const CloudRecord& record, const QString& key) {
  const QVariant value = record.objectForKey(key);
  if (value.typeId() == QMetaType::LongLong) return value.toLongLong();
  if (value.typeId() == QMetaType::Double) return qint64(value.toDouble());
  return std::nullopt;
}

// The article's last change set its star and nothing else: the change is dated as
// the star is, and the read state is not.
bool lastChangeSetTheStarAlone(const Item& item) {
  const std::optional<QDateTime> starred = item.starred();
  const std::optional<QDateTime> modified = item.modified();
  return starred && modified && *starred == *modified && item.read() != modified;
}

void skip(const CloudRecord& record, const QString& why) {
  StorageCommon::log(QStringLiteral("Skipped %1 record %2: %3")
                         .arg(record.recordType().left(40),
                              redactingAddresses(record.recordID().recordName().left(200)), why));
}

void makeMedia(ManagedObjectContext& context, Item& item, const QString& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
  if (!document.isArray()) return;
  QSet<QString> known;
  for (const Media* media : item.itemMedias())
    if (media->url()) known.insert(*media->url());
  for (const QJsonValue& value : document.array()) {
    const QJsonObject object = value.toObject();
    if (!object.value(QStringLiteral("url")).isString()) continue;
    const QString url = object.value(QStringLiteral("url")).toString();
    if (known.contains(url)) continue;
    known.insert(url);
    auto* media = context.insertNewObject<Media>(Media::entity());
    media->setUrl(url);
    if (object.value(QStringLiteral("width")).isDouble())
      media->setWidth(qint64(object.value(QStringLiteral("width")).toDouble()));
    if (object.value(QStringLiteral("height")).isDouble())
      media->setHeight(qint64(object.value(QStringLiteral("height")).toDouble()));
    if (object.value(QStringLiteral("embedded")).isDouble())
      media->setEmbedded(object.value(QStringLiteral("embedded")).toDouble() != 0);
    if (object.value(QStringLiteral("title")).isString())
      media->setTitle(object.value(QStringLiteral("title")).toString());
    if (object.value(QStringLiteral("type")).isString())
      media->setType(object.value(QStringLiteral("type")).toString());
    media->setMediaItem(&item);
  }
}

}  // namespace

Category* CloudRecordApplication::folderForGuid(const QString& guid) {
  if (Category* folder = MutationManager::fetchCategory(guid, &context_)) return folder;
  auto* folder = context_.insertNewObject<Category>(Category::entity());
  folder->setGuid(guid);
  folder->setTitle(guid);
  folder->setSystem(false);
  folder->setCreated(QDateTime::currentDateTimeUtc());
  // A feed record named it, so it is in the cloud; its own record brings the
  // title and position.
  folder->setSync(1);
  return folder;
}

namespace {

// The start of the day the period reaches back to; none for the keep-for-ever value.
std::optional<QDateTime> periodDate(qint64 days) {
  if (days > 99998) return std::nullopt;
  const QDate first = QDate::currentDate().addDays(-std::max<qint64>(days, 2));
  return first.startOfDay();
}

}  // namespace

CloudRecordApplication::CloudRecordApplication(ManagedObjectContext& context, bool applyStoragePeriods)
    : context_(context), autoDeleteNotifications_(Settings::shared().defaultAutoDeleteNotifications()) {
  if (!applyStoragePeriods) return;
  readPeriodDate_ = periodDate(Settings::shared().syncReadRemovalPeriod());
  unreadPeriodDate_ = periodDate(Settings::shared().syncUnreadRemovalPeriod());
}

Channel* CloudRecordApplication::feedForGuid(const QString& guid) {
  if (Channel* feed = feeds_.value(guid); feed && !feed->isDeleted()) return feed;
  if (absentFeeds_.contains(guid)) return nullptr;
  Channel* feed = MutationManager::fetchChannel(guid, &context_);
  if (feed) feeds_.insert(guid, feed);
  return feed;
}

CloudRecordApplication::KnownFeeds CloudRecordApplication::knownFeeds() const {
  // The table is handed on whole (it is shared, not copied); only what it must not
  // hold is taken out of it.
  KnownFeeds known{feeds_, {}};
  known.held.reserve(size_t(feeds_.size()));
  for (auto it = feeds_.cbegin(); it != feeds_.cend(); ++it) {
    if (it.value()->isDeleted() || it.value()->isInserted())
      known.byGuid.remove(it.key());
    else
      known.held.emplace_back(it.value()->objectID(), it.value());
  }
  return known;
}

void CloudRecordApplication::takeKnownFeeds(const KnownFeeds& feeds) {
  // By object ID, not pointer: a context that was reset or moved to another store
  // meanwhile holds none of them, and they are looked up again.
  auto held = [this](const std::pair<ObjectID, Channel*>& feed) {
    return context_.registeredObject(feed.first) == feed.second && !feed.second->isDeleted();
  };
  if (feeds_.isEmpty() && feeds.byGuid.size() == qsizetype(feeds.held.size()) &&
      std::all_of(feeds.held.cbegin(), feeds.held.cend(), held)) {
    feeds_ = feeds.byGuid;
    return;
  }
  QSet<const Channel*> valid;
  for (const auto& feed : feeds.held)
    if (held(feed)) valid.insert(feed.second);
  for (auto it = feeds.byGuid.cbegin(); it != feeds.byGuid.cend(); ++it)
    if (valid.contains(it.value())) feeds_.insert(it.key(), it.value());
}

void CloudRecordApplication::prepareItems(const std::vector<const CloudRecord*>& records) {
  // Every name asked for, at first as a new article (nullptr).
  QHash<QString, Item*> items;
  items.reserve(qsizetype(records.size()));
  QVariantList names;
  names.reserve(500);
  auto lookUp = [&] {
    if (names.isEmpty()) return;
    FetchRequest request(Item::entity(),
                         Predicate::fromFormat(QStringLiteral("identifier IN %@"), {QVariant(names)}));
    // Unsaved articles are looked for once below; weighing them for every query
    // would cost the square.
    request.includesPendingChanges = false;
    // What applying a record to an existing article reads; its texts are left out.
    request.propertiesToFetch = {
        QStringLiteral("identifier"), QStringLiteral("date"), QStringLiteral("previous"),
        QStringLiteral("modified"),   QStringLiteral("read"), QStringLiteral("starred"),
        QStringLiteral("poster"),     QStringLiteral("sync"), QStringLiteral("created"),
        QStringLiteral("item_channel")};
    for (ManagedObject* object : context_.fetch(request)) {
      auto* item = static_cast<Item*>(object);
      if (item->isDeleted()) continue;
      if (const auto found = items.find(item->identifier().value_or(QString())); found != items.end())
        *found = item;
    }
    names.clear();
  };
  for (const CloudRecord* record : records) {
    if (record->recordType() != CloudNames::itemType ||
        record->recordID().zoneID().zoneName() != CloudNames::itemZone)
      continue;
    const QString& name = record->recordID().recordName();
    const qsizetype known = items.size();
    (void)items[name];  // one lookup: a name already asked for leaves the size as it was
    if (items.size() == known) continue;
    names.append(name);
    if (names.size() >= 500) lookUp();
  }
  lookUp();
  for (ManagedObject* object : context_.insertedObjects())
    if (auto* item = dynamic_cast<Item*>(object); item && !item->isDeleted())
      if (const std::optional<QString> identifier = item->identifier())
        if (const auto found = items.find(*identifier); found != items.end()) *found = item;
  if (items_)
    items_->insert(items);
  else
    items_ = std::move(items);
  prepareFeeds(records);
}

void CloudRecordApplication::prepareFeeds(const std::vector<const CloudRecord*>& records) {
  QSet<QString> asked;
  QVariantList guids;
  auto lookUp = [&] {
    if (guids.isEmpty()) return;
    FetchRequest request(Channel::entity(),
                         Predicate::fromFormat(QStringLiteral("guid IN %@"), {QVariant(guids)}));
    request.includesPendingChanges = false;
    for (ManagedObject* object : context_.fetch(request)) {
      auto* feed = static_cast<Channel*>(object);
      if (!feed->isDeleted() && feed->guid()) feeds_.insert(*feed->guid(), feed);
    }
    guids.clear();
  };
  for (const CloudRecord* record : records) {
    if (record->recordType() == CloudNames::channelType) {
      const QString& guid = record->recordID().recordName();
      if (guid.isEmpty() || feeds_.contains(guid) || asked.contains(guid)) continue;
      asked.insert(guid);
      guids.append(guid);
      if (guids.size() >= 500) lookUp();
      continue;
    }
    if (record->recordType() != CloudNames::itemType) continue;
    const QString zoneName = record->recordID().zoneID().zoneName();
    QString guid = zoneName;
    if (zoneName == CloudNames::itemZone) {
      if (items_ && items_->value(record->recordID().recordName())) continue;  // its feed comes with it
      guid = text(*record, QStringLiteral("channelUrl")).value_or(QString());
    }
    if (guid.isEmpty() || feeds_.contains(guid) || asked.contains(guid)) continue;
    asked.insert(guid);
    guids.append(guid);
    if (guids.size() >= 500) lookUp();
  }
  lookUp();
  // Feeds made or changed in this context and not saved yet are weighed once here
  // rather than in every query.
  for (const auto& objects : {context_.insertedObjects(), context_.updatedObjects()})
    for (ManagedObject* object : objects)
      if (auto* feed = dynamic_cast<Channel*>(object); feed && !feed->isDeleted())
        if (const std::optional<QString> guid = feed->guid(); guid && asked.contains(*guid))
          feeds_.insert(*guid, feed);
  // A guid asked for and not found is a feed the store does not hold.
  for (const QString& guid : asked)
    if (Channel* feed = feeds_.value(guid); !feed || feed->isDeleted()) absentFeeds_.insert(guid);
}

Item* CloudRecordApplication::sharedZoneItem(const QString& identifier) {
  if (items_) {
    const auto found = items_->constFind(identifier);
    // An article deleted meanwhile (with its feed) is not there any more.
    if (found != items_->cend()) return *found && !(*found)->isDeleted() ? *found : nullptr;
  }
  return MutationManager::fetchItem(identifier, CloudNames::itemZone, &context_);
}

bool CloudRecordApplication::applyFolder(const CloudRecord& record) {
  const QString guid = record.recordID().recordName();
  const std::optional<QString> title = text(record, QStringLiteral("title"));
  const std::optional<qint64> position = number(record, QStringLiteral("position"));
  Category* folder = MutationManager::fetchCategory(guid, &context_);
  if (folder && folder->system().value_or(false)) return false;
  // An unsent local change stays: it goes out with the next upload.
  if (folder && folder->sync() == 0 && (folder->title() != title || folder->position() != position))
    return false;
  if (!folder) folder = folderForGuid(guid);
  if (title) folder->setTitle(title);
  folder->setPosition(position);
  if (!folder->created()) folder->setCreated(record.creationDate());
  folder->setSync(1);
  return true;
}

CloudRecordApplication::FeedPlacement CloudRecordApplication::placement(const CloudRecord& record) {
  const std::optional<QString> folderGuid = text(record, QStringLiteral("categoryGuid"));
  return {text(record, QStringLiteral("title")),
          folderGuid && !folderGuid->isEmpty() ? *folderGuid : CloudNames::defaultFolderGuid};
}

CloudRecordApplication::FeedPlacement CloudRecordApplication::placement(const Channel& feed) {
  const Category* folder = feed.channelCategory();
  const std::optional<QString> folderGuid = folder ? folder->guid() : std::nullopt;
  return {feed.title(), folderGuid && !folderGuid->isEmpty() ? *folderGuid : CloudNames::defaultFolderGuid};
}

namespace {

// What the feed's record held when this machine last read or wrote it; no folder
// guid when it never has.
const QString kSyncedTitle = QStringLiteral("syncedTitle");
const QString kSyncedFolderGuid = QStringLiteral("syncedFolderGuid");

}  // namespace

void CloudRecordApplication::noteSynced(Channel& feed, const FeedPlacement& synced) {
  storeAttribute(feed, kSyncedTitle, synced.title);
  storeAttribute(feed, kSyncedFolderGuid, std::optional<QString>(synced.folderGuid));
}

void CloudRecordApplication::forgetSynced(Channel& feed) {
  storeAttribute(feed, kSyncedTitle, std::optional<QString>());
  storeAttribute(feed, kSyncedFolderGuid, std::optional<QString>());
}

std::optional<CloudRecordApplication::FeedPlacement> CloudRecordApplication::syncedPlacement(
    const Channel& feed) {
  const std::optional<QString> folderGuid = storedAttribute<QString>(feed, kSyncedFolderGuid);
  if (!folderGuid) return std::nullopt;
  return FeedPlacement{storedAttribute<QString>(feed, kSyncedTitle), *folderGuid};
}

void CloudRecordApplication::takeOthersPlacement(Channel& feed, const CloudRecord& record) {
  const FeedPlacement remote = placement(record);
  if (const std::optional<FeedPlacement> synced = syncedPlacement(feed)) {
    const FeedPlacement local = placement(feed);
    if (remote.title != synced->title && local.title == synced->title) feed.setTitle(remote.title);
    if (remote.folderGuid != synced->folderGuid && local.folderGuid == synced->folderGuid)
      feed.setChannelCategory(folderForGuid(remote.folderGuid));
  }
  noteSynced(feed, remote);
}

bool CloudRecordApplication::deletedHere(const QString& guid) {
  if (!deletedFeeds_) {
    deletedFeeds_.emplace();
    StoreError error;
    for (ManagedObject* object : context_.fetch(
             FetchRequest(Tombstone::entity(),
                          Predicate::fromFormat(QStringLiteral("table == %@ AND attribute == 'guid'"),
                                                {CloudNames::channelType})),
             &error))
      if (const std::optional<QString> id = static_cast<Tombstone*>(object)->id()) deletedFeeds_->insert(*id);
  }
  return deletedFeeds_->contains(guid);
}

bool CloudRecordApplication::applyFeed(const CloudRecord& record) {
  const QString guid = record.recordID().recordName();
  const std::optional<QString> urlField = text(record, QStringLiteral("url"));
  const std::optional<QString> url =
      urlField ? CloudRecordCoding::decodeFeedUrl(guid, *urlField) : std::optional<QString>();
  Channel* feed = feedForGuid(guid);
  if (feed && feed->system().value_or(false)) return false;
  // The user deleted the feed here and the deletion has not gone up yet: it goes with
  // the next sync and takes the record with it. Made again from the record, the feed
  // would come back without the articles the deletion took, and stay on this machine
  // alone once the record is gone.
  if (!feed && deletedHere(guid)) return false;
  if (feed) renewIdentifiers(*feed, record);
  if (!feed && (!url || !StorageCommon::isSourceAddress(*url))) {
    skip(record, QStringLiteral("no usable address"));
    return false;
  }
  const std::optional<QDateTime> read = date(record, QStringLiteral("read"));
  const std::optional<QDateTime> modified = date(record, QStringLiteral("modified"));
  bool isNew = false;
  if (!feed) {
    feed = context_.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(guid);
    feed->setSystem(false);
    feed->setSmart(false);
    isNew = true;
    feeds_.insert(guid, feed);
    absentFeeds_.remove(guid);
  }
  // A read mark of this machine's that is ahead of the record's has not gone up yet:
  // the feed stays out of step until it has, whoever changed the rest last.
  const bool readMarkUnsent = !isNew && feed->sync() == 0 && feed->read() && (!read || *feed->read() > *read);
  // The read mark moves forward on its own, whoever changed the rest last. It covers
  // only articles in step: an unsent change of the user's goes out as it is.
  if (read && (!feed->read() || *read > *feed->read())) {
    feed->setRead(read);
    if (!isNew)
      for (ManagedObject* object : context_.fetch(FetchRequest(
               Item::entity(),
               Predicate::fromFormat(QStringLiteral("item_channel == %@ AND read == nil AND date <= %@ AND "
                                                    "(sync == 1 OR sync == 0)"),
                                     {QVariant::fromValue(ObjectReference::of(*feed)), *read})))) {
        auto* item = static_cast<Item*>(object);
        if (!feedReadMarkCovers(*item, *read)) continue;
        if (item->sync() == 1) {
          if (item->modified() <= read) item->setModified(read);
        } else if (!lastChangeSetTheStarAlone(*item)) {
          continue;  // the user's unsent change goes out as it is
        }
        // An unsent star keeps its date and goes up with the read mark.
        item->setRead(read);
        noteRead(*item);
      }
  }
  if (!isNew && feed->modified() && (!modified || *modified < *feed->modified())) {
    // The local change is later and goes up whole; only the title or folder that the
    // other machine changed, and this one did not, is taken from the record.
    takeOthersPlacement(*feed, record);
    return true;
  }
  // The title and folder are weighed apart: one that only this machine changed since
  // it last saw the record stays, whoever changed the rest of the feed last.
  const FeedPlacement local = isNew ? FeedPlacement{} : placement(*feed);
  Category* const localFolder = isNew ? nullptr : feed->channelCategory();
  const std::optional<FeedPlacement> synced = isNew ? std::nullopt : syncedPlacement(*feed);
  const FeedPlacement remote = placement(record);
  if (url && StorageCommon::isSourceAddress(*url)) feed->setUrl(url);
  feed->setCreated(record.creationDate());
  feed->setModified(modified);
  feed->setDate(date(record, QStringLiteral("date")));
  feed->setTitle(text(record, QStringLiteral("title")));
  feed->setSummary(text(record, QStringLiteral("summary")));
  feed->setWebsite(text(record, QStringLiteral("website")));
  feed->setIcon(text(record, QStringLiteral("icon")));
  feed->setType(text(record, QStringLiteral("type")));
  feed->setPosition(number(record, QStringLiteral("position")).value_or(0));
  if (record.objectForKey(QStringLiteral("authentication")).isValid())
    feed->setAuthentication(number(record, QStringLiteral("authentication")).value_or(0));
  else
    feed->setAuthentication(std::nullopt);
  feed->setLatest(text(record, QStringLiteral("lastGuid")));
  feed->setArchived(date(record, QStringLiteral("lastArchivedItem")));
  const QVariant config = record.objectForKey(QStringLiteral("config"));
  feed->setConfig(config.typeId() == QMetaType::QByteArray &&
                          config.toByteArray().size() <= kMaximumFieldBytes
                      ? config.toByteArray()
                      : QByteArray());
  feed->setChannelCategory(folderForGuid(remote.folderGuid));
  feed->setSystem(false);
  feed->setSmart(false);
  bool localPlacementKept = false;
  if (synced) {
    if (local.title != synced->title && remote.title == synced->title && local.title != remote.title) {
      feed->setTitle(local.title);
      localPlacementKept = true;
    }
    if (local.folderGuid != synced->folderGuid && remote.folderGuid == synced->folderGuid &&
        local.folderGuid != remote.folderGuid) {
      feed->setChannelCategory(localFolder ? localFolder : folderForGuid(local.folderGuid));
      localPlacementKept = true;
    }
  }
  noteSynced(*feed, remote);
  if (localPlacementKept) {
    // The feed now holds a change the record lacks: it goes up as the later one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    feed->setModified(modified && *modified >= now ? modified->addMSecs(1) : now);
  }
  feed->setSync(readMarkUnsent || localPlacementKept ? 0 : 1);
  return true;
}

CloudRecordApplication::ItemFields CloudRecordApplication::itemFields(const CloudRecord& record) {
  ItemFields fields;
  fields.channelUrl = text(record, QStringLiteral("channelUrl"));
  fields.title = text(record, QStringLiteral("title"));
  fields.guid = text(record, QStringLiteral("guid"));
  fields.author = text(record, QStringLiteral("author"));
  fields.content = text(record, QStringLiteral("content"));
  fields.link = text(record, QStringLiteral("link"));
  fields.related = text(record, QStringLiteral("related"));
  fields.summary = text(record, QStringLiteral("summary"));
  fields.poster = text(record, QStringLiteral("poster"));
  fields.reader = text(record, QStringLiteral("reader"));
  fields.media = text(record, QStringLiteral("media"));
  const QVariant content = record.objectForKey(QStringLiteral("content"));
  fields.contentTooLarge = content.typeId() == QMetaType::QString && !fields.content;
  fields.date = date(record, QStringLiteral("date"));
  fields.previous = date(record, QStringLiteral("previous"));
  fields.modified = date(record, QStringLiteral("modified"));
  const QVariant read = record.objectForKey(QStringLiteral("read"));
  const QVariant starred = record.objectForKey(QStringLiteral("starred"));
  fields.read = date(read);
  fields.starred = date(starred);
  fields.hasRead = read.isValid();
  fields.hasStarred = starred.isValid();
  fields.type = number(record, QStringLiteral("type"));
  return fields;
}

bool CloudRecordApplication::applyItem(const CloudRecord& record, const ItemFields& fields) {
  const QString name = record.recordID().recordName();
  const QString zoneName = record.recordID().zoneID().zoneName();
  const bool sharedZone = zoneName == CloudNames::itemZone;
  Channel* feed = nullptr;
  Item* item = nullptr;
  if (sharedZone) {
    item = sharedZoneItem(name);
    if (item)
      feed = item->itemChannel();
    else if (fields.channelUrl)
      feed = feedForGuid(*fields.channelUrl);
  } else {
    feed = feedForGuid(zoneName);
    if (feed) item = MutationManager::fetchItem(name, zoneName, &context_);
  }
  const std::optional<QDateTime>& modified = fields.modified;
  if (!item) {
    if (!feed || !fields.title || !fields.guid || !fields.date) {
      skip(record, feed ? QStringLiteral("title, guid or date missing") : QStringLiteral("no feed"));
      return false;
    }
    const std::optional<QDateTime>& period = fields.hasRead ? readPeriodDate_ : unreadPeriodDate_;
    // Older than what this machine keeps.
    if (!fields.hasStarred && period && *period >= *fields.date) return false;
    item = context_.insertNewObject<Item>(Item::entity());
    // A new article holds no values: only the fields the record carries are set, which
    // spares a download of thousands of articles a store call per absent field.
    const auto setPresent = [item](auto setter, const auto& value) {
      if (value) (item->*setter)(value);
    };
    item->setGuid(fields.guid);
    item->setIdentifier(sharedZone ? name : feed->guid().value_or(QString()) + name);
    item->setTitle(fields.title);
    item->setDate(fields.date);
    item->setCreated(record.creationDate());
    setPresent(&Item::setAuthor, fields.author);
    setPresent(&Item::setContent, fields.content);
    setPresent(&Item::setLink, fields.link);
    setPresent(&Item::setRelated, fields.related);
    setPresent(&Item::setSummary, fields.summary);
    setPresent(&Item::setPoster, fields.poster);
    setPresent(&Item::setReader, fields.reader);
    setPresent(&Item::setPrevious, fields.previous);
    setPresent(&Item::setType, fields.type);
    setPresent(&Item::setRead, fields.read);
    setPresent(&Item::setStarred, fields.starred);
    setPresent(&Item::setModified, modified);
    item->setItemChannel(feed);
    item->setSync(1);
    if (fields.media) makeMedia(context_, *item, *fields.media);
    if (items_ && sharedZone) items_->insert(name, item);
    // A new article is as much in step as any other: its feed's read mark covers it
    // too, or a machine that joins later, or resyncs, would miss every article the
    // user marked read with the feed.
    if (modified && applyFeedReadMark(*item)) noteRead(*item);
    return true;
  }
  // A copy read before this machine saved a later state of the article, applied after
  // that save: the article holds what the server has already.
  if (ownSaves_ && ownSaves_->supersedes(record)) return false;
  // An article without a date of its own takes the record's.
  if (!item->date() && fields.date) item->setDate(fields.date);
  if (!modified) return false;
  applyItemContent(*item, fields);
  if (hasNewerUnsentChange(*item, *modified)) {
    // The later local state goes up whole. Where it holds no star and the record
    // holds one, it takes that star away, as the user's unstarring would: a feed's
    // read mark then cannot count the article in step for its read mark alone,
    // which would leave the star in the cloud and off this machine for good.
    if (fields.starred && !item->starred()) item->setUnstarred(true);
    item->setSync(0);
    return true;  // the texts are taken; the user's later change goes out with the next upload
  }
  item->setRead(fields.read);
  item->setStarred(fields.starred);
  item->setModified(modified);
  noteRead(*item);
  item->setSync(1);
  if (const std::optional<QDateTime>& published = fields.date) {
    // A later local date goes back to the record; the record's "modified" stays, so
    // that this correction never wins over a change of the article's state.
    if (item->date() && *published < *item->date()) {
      CloudRecord corrected = record;
      corrected.setObject(*item->date(), QStringLiteral("date"));
      corrected.setObject(item->previous() ? QVariant(*item->previous()) : QVariant(),
                          QStringLiteral("previous"));
      datePushes_.push_back(corrected);
    } else {
      item->setDate(published);
      item->setPrevious(fields.previous);
    }
  }
  if (applyFeedReadMark(*item)) noteRead(*item);
  return true;
}

bool CloudRecordApplication::hasUnsentChange(const Item& item) {
  const std::optional<qint64> sync = item.sync();
  const std::optional<QDateTime> modified = item.modified();
  const std::optional<QDateTime> created = item.created();
  // A copy nobody changed was made and last changed at the same moment. Any other
  // date is a change: a downloaded article was made at the cloud's time, which the
  // clock of this machine may trail, and a row without one keeps what it holds.
  return sync && *sync <= 0 && modified && (!created || *modified != *created);
}

bool CloudRecordApplication::hasNewerUnsentChange(const Item& item, const QDateTime& recordModified) {
  // Only a change of the user's weighs against the record. An article in step took
  // its date from the cloud or from a feed's read mark (which stamps the articles
  // it covers), and a record that arrives after such a stamp still holds another
  // machine's state: were it weighed against the stamp, a star set there would be
  // dropped here for good. Nor does a fresh copy of a refresh, made while the
  // machine could not reach the cloud, undo what another machine did meanwhile.
  return hasUnsentChange(item) && *item.modified() > recordModified;
}

bool CloudRecordApplication::feedReadMarkCovers(const Item& item, const QDateTime& mark) {
  const std::optional<QDateTime> date = item.date();
  const std::optional<QDateTime> modified = item.modified();
  if (!date || !modified || mark < *date) return false;
  if (mark >= *modified) return true;
  // The last change set the star and nothing else (its date is the star's): the
  // read state is older, and the read mark made elsewhere meanwhile still holds.
  return lastChangeSetTheStarAlone(item);
}

bool CloudRecordApplication::applyFeedReadMark(Item& item) {
  const Channel* owner = item.itemChannel();
  if (!owner || !owner->read() || !feedReadMarkCovers(item, *owner->read())) return false;
  item.setRead(owner->read());
  return true;
}

void CloudRecordApplication::applyItemContent(Item& item, const ItemFields& fields) {
  if (fields.type && *fields.type >= kFirstRefreshedType && !fields.contentTooLarge)
    item.setContent(fields.content);
  if (fields.poster) item.setPoster(fields.poster);
  if (fields.reader) item.setReader(fields.reader);
  if (fields.media && item.itemMedias().empty()) makeMedia(context_, item, *fields.media);
}

void CloudRecordApplication::noteRead(const Item& item) {
  if (autoDeleteNotifications_ && item.read()) readNotifications_.append(item.objectID().uriString());
}

QStringList CloudRecordApplication::takeReadNotifications() {
  return std::exchange(readNotifications_, {});
}

void CloudRecordApplication::renewIdentifiers(Channel& feed, const CloudRecord& record) {
  // A record made this long after the local feed is not the upload of that feed.
  constexpr qint64 kSecondsToANewFeed = 600;
  const QDateTime& recordCreated = record.creationDate();
  const std::optional<QDateTime> created = feed.created();
  const QString feedGuid = feed.guid().value_or(QString());
  if (!recordCreated.isValid() || !created || recordCreated <= created->addSecs(kSecondsToANewFeed) ||
      StorageCommon::isAddressLike(feedGuid))
    return;
  for (Item* item : feed.channelItems()) {
    const std::optional<QDateTime> itemCreated = item->created();
    const std::optional<QString> guid = item->guid();
    if (!itemCreated || *itemCreated > recordCreated || !guid) continue;
    const QString identifier = md5Hex(feedGuid + *guid);
    const std::optional<QString> previous = item->identifier();
    if (previous == identifier) continue;
    item->setIdentifier(identifier);
    // Records of this piece find the article under its new name only.
    if (items_) {
      if (previous && items_->value(*previous) == item) items_->remove(*previous);
      items_->insert(identifier, item);
    }
  }
}

std::vector<CloudRecord> CloudRecordApplication::takeDatePushes() {
  std::vector<CloudRecord> pushes = std::move(datePushes_);
  datePushes_.clear();
  return pushes;
}

std::vector<CloudRecord> CloudRecordApplication::takeFoldersToPutBack() {
  return std::exchange(foldersToPutBack_, {});
}

void CloudRecordApplication::deleteFolder(const QString& guid) {
  Category* folder = MutationManager::fetchCategory(guid, &context_);
  if (!folder || folder->system().value_or(false)) return;
  const std::vector<Channel*> feeds = folder->categoryChannels();
  // Feeds not in the cloud yet still need it: its record goes back and it stays.
  if (std::any_of(feeds.cbegin(), feeds.cend(),
                  [](const Channel* feed) { return feed->sync().value_or(1) < 1; })) {
    foldersToPutBack_.push_back(CloudRecordCoding::newFolderRecord(*folder));
    return;
  }
  // Feeds still inside go to the default folder; their own deletions follow.
  if (!feeds.empty()) {
    Category* fallback =
        guid == CloudNames::defaultFolderGuid ? nullptr : folderForGuid(CloudNames::defaultFolderGuid);
    if (!fallback) return;
    for (Channel* feed : feeds) feed->setChannelCategory(fallback);
  }
  context_.deleteObject(folder);
}

void CloudRecordApplication::deleteFeed(const QString& guid) {
  Channel* feed = MutationManager::fetchChannel(guid, &context_);
  if (!feed || feed->system().value_or(false)) return;
  // The index files a feed's articles under its guid; they go with the feed, or a
  // search would still offer articles this machine no longer holds.
  SearchIndexRemoval::installed().removeDomain(guid);
  const QString title = feed->title().value_or(QString());
  context_.deleteObject(feed);
  StorageCommon::log(
      QStringLiteral("Channel %1 has been deleted because it has been deleted in the sync database")
          .arg(title.left(200)));
}

}  // namespace tidewell
