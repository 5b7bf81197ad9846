#pragma once

#include "platform/clouddb/CloudRecord.h"
#include "platform/objectstore/ObjectID.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace tidewell {

class Category;
class Channel;
class Item;
class ManagedObjectContext;
class OwnRecordSaves;

// Applies records that came from the cloud to the local store. The cloud's copy is
// taken where it is newer ("modified" decides); an unsent local change that is newer
// stays and goes out with the next upload. A record with missing or ill-typed
// required fields is skipped with a log line; nothing local is removed for it.
// Every call runs on the context's queue and leaves saving to the caller.
class CloudRecordApplication {
 public:
  // The storage periods come from the preferences: an article older than its period
  // is not made from a record (a starred one always is). A feed rebuilt from iCloud
  // takes every article, whatever its age: `applyStoragePeriods` false.
  explicit CloudRecordApplication(ManagedObjectContext& context, bool applyStoragePeriods = true);

  // The fields of an article record, read and checked apart from the store: a large
  // download reads them on the thread that receives the records, so that the store's
  // queue only applies them. Readable on any thread.
  struct ItemFields {
    std::optional<QString> channelUrl, title, guid, author, content, link, related, summary, poster, reader,
        media;
    std::optional<QDateTime> date, previous, modified, read, starred;
    std::optional<qint64> type;
    // Whether the record has the fields at all, of whatever type.
    bool hasRead = false, hasStarred = false;
    // A "content" text larger than a record may carry into the store: read as none,
    // but it never clears the stored text.
    bool contentTooLarge = false;
  };
  static ItemFields itemFields(const CloudRecord& record);

  // A download's records: an article record older than one this machine saved
  // itself since is left out.
  void setOwnSaves(OwnRecordSaves* saves) { ownSaves_ = saves; }

  // Whether the article holds a change of the user's that has not gone up yet. A copy
  // this machine made itself (a refresh, even one that later rewrote its text) and
  // that nobody changed since holds none: its `modified` is its `created`.
  static bool hasUnsentChange(const Item& item);

  // Whether a feed's read mark at `mark` covers the article: it is dated before the
  // mark, and its read state has not changed since. A star set alone leaves the read
  // state as it was, so it never takes an article out from under a read mark.
  static bool feedReadMarkCovers(const Item& item, const QDateTime& mark);

  // Each answers whether the record was taken (fully or in part).
  bool applyFolder(const CloudRecord& record);
  bool applyFeed(const CloudRecord& record);
  bool applyItem(const CloudRecord& record) { return applyItem(record, itemFields(record)); }
  bool applyItem(const CloudRecord& record, const ItemFields& fields);

  // Looks up, in one query, the articles of the shared zone that these records name,
  // so that applying many records costs no query per record.
  void prepareItems(const std::vector<const CloudRecord*>& records);

  // The feeds found so far, by guid, for the next application on the same context
  // (a large download applies its records in pieces, and every piece names most of
  // the feeds again). Only those the context still holds are taken over.
  struct KnownFeeds {
    QHash<QString, Channel*> byGuid;
    // Each feed's object ID, to tell whether the context still holds it.
    std::vector<std::pair<ObjectID, Channel*>> held;
  };
  KnownFeeds knownFeeds() const;
  void takeKnownFeeds(const KnownFeeds& feeds);

  // Records whose article holds a later date than they do: the caller saves them
  // back and marks their articles in step (or, when the save fails, not).
  std::vector<CloudRecord> takeDatePushes();

  // The identifiers (object URIs) of the articles a record left read, while the user
  // has the notifications of read articles removed. The caller takes them off the
  // screen once the store keeps the change.
  QStringList takeReadNotifications();

  // Category records of folders the cloud deleted while feeds of this machine that
  // are not in the cloud yet are in them: the caller saves them back, so that those
  // feeds keep their folder on every machine.
  std::vector<CloudRecord> takeFoldersToPutBack();

  // A feed's title and folder guid (the default folder's when it has none), as a
  // record holds them and as the feed does.
  struct FeedPlacement {
    std::optional<QString> title;
    QString folderGuid;
    friend bool operator==(const FeedPlacement&, const FeedPlacement&) = default;
  };
  static FeedPlacement placement(const CloudRecord& record);
  static FeedPlacement placement(const Channel& feed);
  // Notes what the feed's record holds now that this machine has read or written it:
  // a later change of the title or folder on either side is told by it.
  static void noteSynced(Channel& feed, const FeedPlacement& synced);
  // For a feed whose record this machine has not seen yet.
  static void forgetSynced(Channel& feed);
  // Whether this machine has seen the feed's record in the cloud: a record missing
  // then was deleted by another machine.
  static bool hasBeenInTheCloud(const Channel& feed) { return syncedPlacement(feed).has_value(); }
  // For a feed whose later local change goes up whole over this record: the title or
  // folder that only the record changed is taken first, so it is not undone.
  void takeOthersPlacement(Channel& feed, const CloudRecord& record);

  void deleteFolder(const QString& guid);
  void deleteFeed(const QString& guid);

  // Articles of these kinds and later ones (posts of social sources) change after
  // they first came: their text follows the record.
  static constexpr qint64 kFirstRefreshedType = 10;

  // Largest field a record may carry into the store.
  static constexpr qsizetype kMaximumFieldBytes = 2 * 1024 * 1024;

 private:
  Category* folderForGuid(const QString& guid);
  Channel* feedForGuid(const QString& guid);
  // The feeds the feed and article records name, in one query.
  void prepareFeeds(const std::vector<const CloudRecord*>& records);
  Item* sharedZoneItem(const QString& identifier);
  static std::optional<FeedPlacement> syncedPlacement(const Channel& feed);
  // Whether the user deleted the feed here and the deletion is still to go up.
  bool deletedHere(const QString& guid);
  static bool hasNewerUnsentChange(const Item& item, const QDateTime& recordModified);
  static bool applyFeedReadMark(Item& item);
  // Texts and media the record carries, taken whoever changed the article's state last.
  void applyItemContent(Item& item, const ItemFields& fields);
  void noteRead(const Item& item);
  // A feed record made well after the local feed: the feed was made anew on another
  // machine, so the shared-zone names of its older articles follow the current rule.
  void renewIdentifiers(Channel& feed, const CloudRecord& record);

  ManagedObjectContext& context_;
  QHash<QString, Channel*> feeds_;
  // Guids looked up in one query and not found: new feeds, not asked for again.
  QSet<QString> absentFeeds_;
  // Guids of the feeds deleted here whose deletion is still to go up; read once.
  std::optional<QSet<QString>> deletedFeeds_;
  // Shared-zone articles by identifier, once prepared; a missing name is a new article.
  std::optional<QHash<QString, Item*>> items_;
  std::vector<CloudRecord> datePushes_;
  bool autoDeleteNotifications_ = false;
  QStringList readNotifications_;
  std::vector<CloudRecord> foldersToPutBack_;
  std::optional<QDateTime> readPeriodDate_, unreadPeriodDate_;
  OwnRecordSaves* ownSaves_ = nullptr;
};

}  // namespace tidewell
