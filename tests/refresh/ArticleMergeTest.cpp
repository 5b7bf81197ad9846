#include "parsing/FeedData.h"
#include "refresh/SyncDownloadOperation.h"
#include "refresh/SyncJSONFeedOperation.h"
#include "store/TextFunctions.h"
#include "tests/refresh/FeedDownloadFixture.h"

#include <QJsonDocument>

namespace tidewell::test {
namespace {

class ArticleMergeTest : public FeedDownloadFixture {
 protected:
  // Merges the document into the feed as a regular refresh would and waits for the end.
  void merge(const ObjectID& feedID, const FeedData& document) {
    std::shared_ptr<SyncDownloadOperation> operation;
    context_->performAndWait([&] {
      auto* feed = qobject_cast<Channel*>(context_->existingObject(feedID));
      operation = std::make_shared<SyncDownloadOperation>(feed, QDateTime::currentDateTimeUtc().addDays(-7),
                                                          UpdatePolicy::always);
      operation->setManagedObjectContext(store_->stack->backgroundContextReference());
      operation->mergeFeedData(document, QStringLiteral("https://example.org/feed.xml"));
    });
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
  }

  void mergeJson(const ObjectID& feedID, const QByteArray& document) {
    const std::optional<QJsonArray> items = SyncJSONFeedOperation::decodeItems(document);
    ASSERT_TRUE(items);
    std::shared_ptr<SyncJSONFeedOperation> operation;
    context_->performAndWait([&] {
      auto* feed = qobject_cast<Channel*>(context_->existingObject(feedID));
      operation = std::make_shared<SyncJSONFeedOperation>(feed, QDateTime::currentDateTimeUtc().addDays(-7),
                                                          UpdatePolicy::standard);
      operation->setManagedObjectContext(store_->stack->backgroundContextReference());
      for (const QJsonValue& item : *items) {
        const QJsonValue id = item.toObject().value("id");
        if (!id.isString()) continue;
        if (auto guid = SyncDownloadBaseOperation::normalizeGuid(id.toString())) operation->addNewGuid(*guid);
      }
      operation->mapItems(QString(), *items, SyncJSONFeedOperation::modificationGraceInterval(),
                          QStringLiteral("https://example.net/feed.json"));
    });
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
  }

  QDateTime feedDate(const ObjectID& feedID) {
    return onFeed<QDateTime>(feedID, [](Channel& feed) { return feed.date().value_or(QDateTime()); });
  }
};

std::shared_ptr<FeedItem> feedItem(const QString& guid, const std::optional<QDateTime>& date) {
  auto item = std::make_shared<FeedItem>();
  item->guid = guid;
  item->title = guid;
  item->pubDate = date;
  item->content = QStringLiteral("<p>") + guid + QStringLiteral("</p>");
  return item;
}

TEST(StoredGuidTest, LongGuidsKeepTheirEndAndUnderscoresGetAPrefix) {
  const QString longGuid = QString(45, u'a') + QString(255, u'b');
  const QString underscore254 = u'_' + QString(253, u'c');
  const QString underscore300 = u'_' + QString(299, u'd');
  struct Case {
    std::optional<QString> guid, title, summary;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases = {
      {longGuid, {}, {}, QString(255, u'b')},
      {QStringLiteral("_x"), {}, {}, QStringLiteral("ID_x")},
      {underscore254, {}, {}, QStringLiteral("ID") + underscore254.right(253)},
      {underscore300, {}, {}, QString(255, u'd')},
      {std::nullopt, QStringLiteral("A"), QStringLiteral("B"), md5Hex(QStringLiteral("AB"))},
      {QString(), QStringLiteral("A"), std::nullopt, std::nullopt},
      {std::nullopt, QString(), QString(), std::nullopt},
  };
  for (const Case& testCase : cases)
    EXPECT_EQ(SyncDownloadBaseOperation::normalizeGuid(testCase.guid, testCase.title, testCase.summary),
              testCase.expected);
  // Multi-byte characters count by their UTF-8 bytes.
  EXPECT_EQ(SyncDownloadBaseOperation::normalizeGuid(QString(200, QChar(0x00e9)))->size(), 127);
}

TEST_F(ArticleMergeTest, FutureDatesMoveToTodayAndNeverBecomeTheFeedsDate) {
  const QDateTime now = QDateTime::currentDateTime();
  const ObjectID feed = addFeed({"Future", QStringLiteral("https://example.org/feed.xml")});
  FeedData document;
  document.items = {feedItem("far", now.addDays(3)), feedItem("near", now.addSecs(20 * 3600)),
                    feedItem("past", now.addSecs(-600))};
  document.pubDate = now.addDays(3);
  merge(feed, document);

  std::map<QString, QDateTime> dates;
  for (const StoredArticle& article : articles(feed)) dates[article.guid] = article.date.toLocalTime();
  EXPECT_EQ(dates["far"].date(), QDate::currentDate());
  EXPECT_EQ(dates["far"].time().toString(), now.addDays(3).time().toString());
  EXPECT_EQ(dates["near"].toSecsSinceEpoch(), now.addSecs(20 * 3600).toSecsSinceEpoch());
  EXPECT_EQ(feedDate(feed).toSecsSinceEpoch(), now.addSecs(-600).toSecsSinceEpoch());
}

// A refresh's own copy of an article is made and last changed at the same moment, and
// a new text from the feed is no change of the article's state (read, starred): what
// another machine did to the article wins over both.
TEST_F(ArticleMergeTest, ACopyFromARefreshAndANewTextForItAreNoChangeOfTheArticlesState) {
  const ObjectID feed = addFeed({"Copies", QStringLiteral("https://example.org/feed.xml")});
  const QDateTime published = QDateTime::currentDateTimeUtc().addSecs(-7200);
  const auto dates = [&] {
    std::pair<std::optional<QDateTime>, std::optional<QDateTime>> created_modified;
    context_->performAndWait([&] {
      context_->refreshAllObjects();
      for (ManagedObject* row : context_->fetch(FetchRequest(Item::entity()))) {
        const auto* item = static_cast<Item*>(row);
        created_modified = {item->created(), item->modified()};
      }
    });
    return created_modified;
  };
  FeedData document;
  document.items = {feedItem("one", published)};
  merge(feed, document);
  const auto [created, modified] = dates();
  ASSERT_TRUE(created);
  EXPECT_EQ(modified, created);

  std::shared_ptr<FeedItem> rewritten = feedItem("one", published.addSecs(3600));
  rewritten->content = QStringLiteral("<p>A new text</p>");
  document.items = {rewritten};
  merge(feed, document);
  ASSERT_EQ(articles(feed).size(), 1u);
  EXPECT_EQ(articles(feed).front().content.toStdString(), "<p>A new text</p>");
  EXPECT_EQ(dates(), std::pair(created, modified));
}

TEST_F(ArticleMergeTest, AFeedDateInTheFutureComesBackToNowWhenNothingNewArrives) {
  const ObjectID feed = addFeed({"Ahead", QStringLiteral("https://example.org/feed.xml"), QStringLiteral("rss"),
                                 QDateTime::currentDateTimeUtc().addDays(2)});
  merge(feed, FeedData());
  EXPECT_LE(feedDate(feed), QDateTime::currentDateTimeUtc());
}

TEST_F(ArticleMergeTest, MediaAddressesAreCompletedFilteredAndSized) {
  const ObjectID feed = addFeed({"Media", QStringLiteral("https://example.org/feed.xml")});
  std::shared_ptr<FeedItem> item = feedItem("m", QDateTime::currentDateTimeUtc());
  item->link = QStringLiteral("https://news.example.org/story/1");
  item->medias = {
      FeedMedia(QStringLiteral("//cdn.example.org/a.jpg"), std::nullopt, QStringLiteral("image/jpeg"), 100,
                100, false),
      FeedMedia(QStringLiteral("/pictures/800x600/b.jpg"), std::nullopt, QStringLiteral("image/jpeg"),
                std::nullopt, std::nullopt, false),
      FeedMedia(QStringLiteral("https://example.org/avatar.png"), std::nullopt, std::nullopt, 50, 50, false),
      FeedMedia(QStringLiteral("https://example.org/800X600.jpg"), std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, false),
      FeedMedia(QStringLiteral("//cdn.example.org/a.jpg"), std::nullopt, std::nullopt, 1, 1, false),
  };
  FeedData document;
  document.items = {item};
  merge(feed, document);

  const std::vector<StoredArticle> stored = articles(feed);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].mediaUrls, (QStringList{"https://cdn.example.org/a.jpg", "https://example.org/800X600.jpg",
                                              "https://news.example.org/pictures/800x600/b.jpg"}));
  context_->performAndWait([&] {
    for (ManagedObject* row : context_->fetch(FetchRequest(Media::entity()))) {
      auto* media = qobject_cast<Media*>(row);
      if (media->url()->contains("b.jpg")) {
        EXPECT_EQ(media->width(), 800);
        EXPECT_EQ(media->height(), 600);
      }
      if (media->url()->contains("800X600")) {
        EXPECT_FALSE(media->width());
      }
    }
  });
}

TEST(JsonFeedDocumentTest, OnlyJsonFeedDocumentsAreRead) {
  EXPECT_TRUE(SyncJSONFeedOperation::decodeItems(
      R"({"version":"https://jsonfeed.org/version/1","items":[{"id":"1","title":"a
b"}]})"));
  EXPECT_FALSE(SyncJSONFeedOperation::decodeItems(R"({"version":"https://example.org/version/1","items":[]})"));
  EXPECT_FALSE(SyncJSONFeedOperation::decodeItems(R"({"version":"https://jsonfeed.org/version/1"})"));
  EXPECT_FALSE(SyncJSONFeedOperation::decodeItems("<rss/>"));
}

TEST(JsonFeedDocumentTest, TheGraceIntervalFollowsTheShorterPeriod) {
  Settings::shared().setSyncReadRemovalPeriod(14);
  Settings::shared().setSyncUnreadRemovalPeriod(0);
  EXPECT_EQ(SyncJSONFeedOperation::modificationGraceInterval(), -86400);
  Settings::shared().setSyncUnreadRemovalPeriod(7);
  Settings::shared().setSyncReadRemovalPeriod(7);
  EXPECT_EQ(SyncJSONFeedOperation::modificationGraceInterval(), -518400);
}

QByteArray jsonDocument(const QJsonArray& items) {
  return QJsonDocument(QJsonObject{{"version", "https://jsonfeed.org/version/1.1"}, {"items", items}}).toJson();
}

QString iso(const QDateTime& date) { return date.toUTC().toString(Qt::ISODate); }

TEST_F(ArticleMergeTest, JsonItemsFromTheFutureMoveToTodayAndChangedItemsUpdate) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const ObjectID feed = addFeed({"JSON", QStringLiteral("https://example.net/feed.json"), QStringLiteral("json")});
  mergeJson(feed, jsonDocument({QJsonObject{{"id", "future"}, {"date_published", iso(now.addDays(2))}, {"content_html", "f"}},
                                QJsonObject{{"id", 5}, {"content_html", "numeric id"}},
                                QJsonObject{{"id", "edit"}, {"date_published", iso(now.addDays(-2))}, {"content_html", "first"}}}));
  std::vector<StoredArticle> stored = articles(feed);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].guid, "edit");
  EXPECT_EQ(stored[1].guid, "future");
  EXPECT_EQ(stored[1].date.toLocalTime().date(), QDate::currentDate());
  EXPECT_LE(feedDate(feed), now.addSecs(5));

  mergeJson(feed, jsonDocument({QJsonObject{{"id", "edit"}, {"date_published", iso(now.addDays(-2))},
                                            {"date_modified", iso(now.addSecs(-60))}, {"content_html", "second"}}}));
  stored = articles(feed);
  EXPECT_EQ(stored[0].content, "second");
  ASSERT_TRUE(stored[0].previous);
  EXPECT_EQ(stored[0].previous->toSecsSinceEpoch(), now.addDays(-2).toSecsSinceEpoch());
  EXPECT_EQ(stored[0].date.toSecsSinceEpoch(), now.addSecs(-60).toSecsSinceEpoch());
}

}  // namespace
}  // namespace tidewell::test
