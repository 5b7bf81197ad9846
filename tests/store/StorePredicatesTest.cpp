#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/Token.h"
#include "store/Tombstone.h"
#include "tests/store/StoreTestStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tidewell::test {
namespace {

// A small store in every state the shared predicates tell apart, with unsaved
// inserts, edits and a deletion on top of the saved rows.
struct SeededStore {
  StoreTestStack store;
  QDateTime now = QDateTime::currentDateTimeUtc();
  std::vector<Category*> folders;
  std::vector<Channel*> feeds;
  std::vector<Item*> items;

  SeededStore() {
    ManagedObjectContext& context = store.view();
    for (int f = 0; f < 3; ++f) {
      auto* folder = context.insertNewObject<Category>(Category::entity());
      folder->setGuid(QStringLiteral("folder-%1").arg(f));
      folder->setTitle(QStringLiteral("Folder %1").arg(f));
      folder->setSystem(f == 0);
      folder->setSync(f - 1);
      folders.push_back(folder);
    }
    const QStringList guids{QStringLiteral("Favorites"), QStringLiteral("https://example.org/feed"),
                            QStringLiteral("@user@mastodon.social"), QStringLiteral("#tag"),
                            QStringLiteral("0CC175B9C0F1B6A831C399E269772661")};
    for (int c = 0; c < guids.size(); ++c) {
      auto* feed = context.insertNewObject<Channel>(Channel::entity());
      feed->setGuid(guids[c]);
      feed->setTitle(c == 0 ? guids[c] : QStringLiteral("Feed %1").arg(c));
      feed->setUrl(QStringLiteral("https://example.org/%1.xml").arg(c));
      if (c != 4) feed->setSystem(c == 0);  // the last one has no `system`: a feed
      if (c % 2) feed->setRefreshed(c == 1);
      feed->setSync(c % 3 - 1);
      if (c % 2 == 0) feed->setUnread(c);
      if (c == 0) feed->setStarred(2);
      if (c < 4) feed->setToken(QByteArray("token"));
      feed->setChannelCategory(c == 0 ? folders[0] : folders[size_t(1 + c % 2)]);
      feeds.push_back(feed);
    }
    for (int i = 0; i < 40; ++i) {
      auto* item = context.insertNewObject<Item>(Item::entity());
      item->setGuid(QStringLiteral("guid-%1").arg(i));
      item->setIdentifier(QStringLiteral("id-%1").arg(i));
      item->setTitle(QStringLiteral("Item %1").arg(i));
      item->setDate(now.addSecs(-3600 * 7 * i));
      item->setCreated(now.addSecs(-3600 * 5 * i));
      item->setModified(now.addSecs(-3600 * 3 * i));
      if (i % 5 != 4) item->setSync(std::vector<qint64>{-1, 0, 1, 3}[size_t(i % 4)]);
      if (i % 3 == 0) item->setRead(now.addSecs(i % 2 ? 600 : -600));
      if (i % 4 == 1) item->setStarred(now.addSecs(-60));
      item->setItemChannel(feeds[size_t(1 + i % 4)]);
      if (i % 6 == 0) {
        auto* media = context.insertNewObject<Media>(Media::entity());
        media->setUrl(QStringLiteral("https://example.org/%1.jpg").arg(i));
        media->setMediaItem(item);
      }
      items.push_back(item);
    }
    for (const char* zone : {"Item Zone", "Channel Zone", "Server Zone"}) {
      auto* token = context.insertNewObject<Token>(Token::entity());
      token->setIdentifier(QString::fromLatin1(zone));
      token->setFinal(QByteArray(zone) == "Item Zone");
    }
    Tombstone::recordDeletion(context, "Channel", "guid", "gone", now);
    Tombstone::recordDeletion(context, "Category", "guid", "gone too", now);
    if (auto error = context.save()) ADD_FAILURE() << error->message.toStdString();

    // Unsaved work of the same run.
    for (int i = 40; i < 46; ++i) {
      auto* item = context.insertNewObject<Item>(Item::entity());
      item->setGuid(QStringLiteral("guid-%1").arg(i));
      item->setSync(i % 2 - 1);
      item->setDate(now.addSecs(-600 * i));
      item->setItemChannel(feeds[size_t(1 + i % 4)]);
      items.push_back(item);
    }
    items[3]->setRead(std::nullopt);
    items[5]->setStarred(now);
    items[6]->setSync(1);
    items[7]->setItemChannel(feeds[1]);
    context.deleteObject(items[8]);
    feeds[3]->setUnread(5);
    feeds[1]->setChannelCategory(folders[2]);
  }

  QVariant object(ManagedObject* row) const { return QVariant::fromValue<KeyValueObject*>(row); }
  QDateTime latestStart() const { return QDate::currentDate().startOfDay().addSecs(-172800).toUTC(); }
};

struct Case {
  const char* entity;
  const char* format;
  std::function<QVariantList(const SeededStore&)> arguments = {};
};

std::vector<Case> predicateCases() {
  using S = const SeededStore&;
  const auto feed = [](S s) { return QVariantList{s.object(s.feeds[2])}; };
  const auto folder = [](S s) { return QVariantList{s.object(s.folders[1])}; };
  const auto start = [](S s) { return QVariantList{s.latestStart()}; };
  const auto now = [](S s) { return QVariantList{s.now}; };
  return {
      {"Channel", "guid == %@", [](S) { return QVariantList{QStringLiteral("#tag")}; }},
      {"Channel", "guid == 'Favorites'"},
      {"Channel", "guid == %@ OR title == %@",
       [](S) {
         return QVariantList{QStringLiteral("#tag"), QStringLiteral("Feed 1")};
       }},
      {"Channel", "title == %@", [](S) { return QVariantList{QStringLiteral("Feed 2")}; }},
      {"Channel", "url == %@", [](S) { return QVariantList{QStringLiteral("https://example.org/2.xml")}; }},
      {"Channel", "url IN %@",
       [](S) {
         return QVariantList{QVariantList{QStringLiteral("https://example.org/1.xml"), QStringLiteral("x")}};
       }},
      {"Channel", "system == 0"},
      {"Channel", "system != 1"},
      {"Channel", "system == 1"},
      {"Channel", "system == 0 OR system == nil"},
      {"Channel", "system == 1 && title == %@", [](S) { return QVariantList{QStringLiteral("Favorites")}; }},
      {"Channel", "system == 0 AND sync > -1"},
      {"Channel", "system == 0 AND sync == 0"},
      {"Channel", "system == 0 AND sync == -1"},
      {"Channel", "system == 1 OR unread > 0"},
      {"Channel", "system == 1 OR starred > 0"},
      {"Channel", "system == 0 AND (refreshed == 1 OR refreshed == nil)"},
      {"Channel", "system == 0 AND (guid BEGINSWITH 'h' OR guid BEGINSWITH '@' OR guid BEGINSWITH '#')"},
      {"Channel", "system == 0 AND channel_items.@count > 0 AND ANY channel_items.read == nil"},
      {"Channel", "channel_category == %@ AND channel_items.@count > 0 AND ANY channel_items.read == nil",
       folder},
      {"Channel", "channel_category == %@", folder},
      {"Channel", "channel_category.guid == %@", [](S) { return QVariantList{QStringLiteral("folder-2")}; }},
      {"Channel", "sync < 1 && channel_category.guid == %@",
       [](S) { return QVariantList{QStringLiteral("folder-1")}; }},
      {"Channel",
       "system == 1 OR SUBQUERY(channel_items, $item, $item.read == nil OR $item == %@).@count > 0",
       [](S s) { return QVariantList{s.object(s.items[0])}; }},
      {"Channel", "token != nil"},
      {"Category", "system == 0 AND category_channels.@count > 0"},
      {"Category", "category_channels.@count > 0"},
      {"Category", "guid == %@", [](S) { return QVariantList{QStringLiteral("folder-1")}; }},
      {"Category", "system == 1"},
      {"Item", "sync < 2"},
      {"Item", "sync == -1"},
      {"Item", "sync == 0"},
      {"Item", "sync == 3"},
      {"Item", "starred != nil"},
      {"Item", "read == nil OR sync == 0"},
      {"Item", "created < %@", now},
      {"Item", "created > %@", [](S s) { return QVariantList{s.now.addDays(-2)}; }},
      {"Item", "date <= %@", [](S s) { return QVariantList{s.now.addDays(-3)}; }},
      {"Item", "guid == %@", [](S) { return QVariantList{QStringLiteral("guid-41")}; }},
      {"Item", "identifier == %@", [](S) { return QVariantList{QStringLiteral("id-7")}; }},
      {"Item", "item_medias.@count > 0"},
      {"Item", "guid == %@ AND item_channel == %@",
       [](S s) {
         return QVariantList{QStringLiteral("guid-7"), s.object(s.feeds[1])};
       }},
      {"Item", "item_channel == %@ AND guid == %@",
       [](S s) {
         return QVariantList{s.object(s.feeds[2]), QStringLiteral("guid-1")};
       }},
      {"Item", "item_channel == %@ AND guid IN %@",
       [](S s) {
         return QVariantList{s.object(s.feeds[1]),
                             QVariantList{QStringLiteral("guid-4"), QStringLiteral("guid-8")}};
       }},
      {"Item", "item_channel.guid == %@ AND guid == %@",
       [](S) {
         return QVariantList{QStringLiteral("#tag"), QStringLiteral("guid-2")};
       }},
      {"Item", "item_channel == %@ AND (read == nil OR sync == 0)", feed},
      {"Item", "item_channel IN %@ AND (read == nil OR sync == 0)",
       [](S s) {
         return QVariantList{QVariantList{s.object(s.feeds[1]), s.object(s.feeds[3])}};
       }},
      {"Item", "item_channel == %@ AND read == nil AND sync < 2", feed},
      {"Item", "item_channel == %@ AND read == nil", feed},
      {"Item", "item_channel == %@ AND starred != nil AND sync < 2", feed},
      {"Item", "item_channel == %@ AND starred != nil", feed},
      {"Item", "read == nil && modified <= %@ && item_channel == %@",
       [](S s) {
         return QVariantList{s.now.addDays(-1), s.object(s.feeds[2])};
       }},
      {"Item", "starred == nil AND read != nil AND date <= %@",
       [](S s) { return QVariantList{s.now.addDays(-1)}; }},
      {"Item", "starred == nil AND read == nil AND date <= %@",
       [](S s) { return QVariantList{s.now.addDays(-1)}; }},
      {"Item",
       "(item_channel.refreshed == 1 OR item_channel.refreshed == nil) AND read == nil AND created > %@",
       [](S s) { return QVariantList{s.now.addDays(-4)}; }},
      {"Item", "sync < 2 AND read == nil"},
      {"Item", "sync < 2 AND starred != nil"},
      {"Item", "sync < 2 AND date >= %@", start},
      {"Item", "sync < 2 AND read == nil OR read >= %@", now},
      {"Item", "sync < 2 AND starred != nil AND (read == nil OR read >= %@)", now},
      {"Item", "sync < 2 AND date >= %@ AND (read == nil OR read >= %@)",
       [](S s) {
         return QVariantList{s.latestStart(), s.now};
       }},
      {"Item", "sync < 2 AND date >= %@ AND starred != nil", start},
      {"Item", "sync < 2 AND date >= %@ AND read == nil", start},
      {"Item", "sync < 2 AND starred != nil AND read == nil"},
      {"Item", "sync < 2 AND item_channel == %@", feed},
      {"Item", "sync < 2 AND item_channel == %@ AND (read == nil OR read >= %@)",
       [](S s) {
         return QVariantList{s.object(s.feeds[1]), s.now};
       }},
      {"Item", "sync < 2 AND item_channel == %@ AND starred != nil", feed},
      {"Item", "sync < 2 AND item_channel.channel_category == %@", folder},
      {"Item", "sync < 2 AND item_channel.channel_category == %@ AND (read == nil OR read >= %@)",
       [](S s) {
         return QVariantList{s.object(s.folders[2]), s.now};
       }},
      {"Item", "sync < 2 AND item_channel.channel_category == %@ AND starred != nil", folder},
      {"Token", "identifier == %@", [](S) { return QVariantList{QStringLiteral("Item Zone")}; }},
      {"Token", "identifier == 'Channel Zone'"},
      {"Token", "identifier == 'Item Zone'"},
      {"Token", "identifier == 'Item Zone' AND final == 1"},
      {"Token", "identifier == %@ AND final == %@",
       [](S) {
         return QVariantList{QStringLiteral("Item Zone"), true};
       }},
      {"Tombstone", "table == %@ AND attribute == %@ AND id == %@",
       [](S) {
         return QVariantList{QStringLiteral("Channel"), QStringLiteral("guid"), QStringLiteral("gone")};
       }},
      {"Tombstone", "attribute == 'guid' AND id != nil"},
      {"Item", "TRUEPREDICATE"},
  };
}

std::vector<qint64> rowsOf(const std::vector<ManagedObject*>& objects) {
  std::vector<qint64> rows;
  for (ManagedObject* object : objects) rows.push_back(object->objectID().rowID());
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(StorePredicatesTest, EveryPredicateOfTheProductSelectsTheSameRowsInSqlAndInMemoryWithUnsavedChanges) {
  SeededStore seeded;
  ManagedObjectContext& context = seeded.store.view();
  for (const Case& c : predicateCases()) {
    SCOPED_TRACE(std::string(c.entity) + ": " + c.format);
    const QString entity = QString::fromLatin1(c.entity);
    const Predicate predicate = Predicate::fromFormat(QString::fromUtf8(c.format),
                                                      c.arguments ? c.arguments(seeded) : QVariantList());
    ASSERT_TRUE(predicate.isValid()) << predicate.errorText().toStdString();

    StoreError error;
    const auto fetched = rowsOf(context.fetch(FetchRequest(entity, predicate), &error));
    ASSERT_TRUE(error.message.isEmpty()) << error.message.toStdString();
    std::vector<ManagedObject*> matching;
    for (ManagedObject* object : context.fetch(FetchRequest(entity)))
      if (predicate.evaluate(object)) matching.push_back(object);
    EXPECT_EQ(fetched, rowsOf(matching));
    EXPECT_EQ(context.count(FetchRequest(entity, predicate)), qint64(matching.size()));
  }
}

}  // namespace
}  // namespace tidewell::test
