/*
 * Checks that a Mastodon account sync turns served statuses into stored articles, and that the
 * feed's marker limits what later runs fetch. A TLS loopback server answers the account's statuses
 * path with JSON built from the statuses set by serve(). It returns only statuses whose id is
 * above the request's since_id, or a fixed body when rawAnswer_ is set. The fixture saves one
 * channel whose config points the client at that server. Each test builds an operation on the
 * background context, attaches the shared client, starts it and polls until it finishes. Stored
 * items are then read inside performAndWait on that same context.
 */
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "sources/MastodonCommon.h"
#include "sources/MastodonStatusArticle.h"
#include "sources/SourceDownloads.h"
#include "sources/SyncMastodonOperation.h"
#include "store/Channel.h"
#include "store/ChannelConfig.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/TextFunctions.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QUrlQuery>

#include <map>

namespace tidewell::test {
namespace {

// The 77 in this path must equal the mastodonIdentifier given to the feed in the fixture, or
// requests reach no handler.
const QString accountPath = QStringLiteral("/api/v1/accounts/77/statuses");

// Every field is derived from the name, and displayName is the name upper-cased, so an expected
// author such as "ALICE" shows that the article's author comes from displayName.
MastodonAccount account(const QString& name) {
  MastodonAccount account;
  account.id = name;
  account.username = name;
  account.acct = name;
  account.displayName = name.toUpper();
  account.url = QStringLiteral("https://social.example/@") + name;
  account.avatar = QStringLiteral("https://files.example/") + name + QStringLiteral(".png");
  account.createdAt = QStringLiteral("2022-01-01T00:00:00.000Z");
  return account;
}

// Only the original size is filled in; passing std::nullopt for one side models an attachment with
// an incomplete size.
MastodonAttachment attachment(MastodonAttachmentType type, const QString& file,
                              std::optional<qint64> width = 640, std::optional<qint64> height = 480) {
  MastodonAttachment attachment;
  attachment.id = file;
  attachment.type = type;
  attachment.url = QStringLiteral("https://files.example/media/") + file;
  MastodonAttachment::Meta::Info original;
  original.width = width;
  original.height = height;
  attachment.meta = MastodonAttachment::Meta{original, std::nullopt, std::nullopt};
  return attachment;
}

// Every status is posted by alice unless its account is replaced, and its url is the value the
// tests later look articles up by as guid.
std::shared_ptr<MastodonStatus> status(const QString& id, const QString& createdAt, const QString& content) {
  auto status = std::make_shared<MastodonStatus>();
  status->id = id;
  status->uri = QStringLiteral("https://social.example/users/alice/statuses/") + id;
  status->url = QStringLiteral("https://social.example/@alice/") + id;
  status->account = account(QStringLiteral("alice"));
  status->content = content;
  status->createdAt = createdAt;
  return status;
}

// The account's timeline, newest first: a status with a video, a boost of a status
// with pictures, a reply with a card, a plain status with two pictures, and one whose
// date has no fraction of a second.
std::vector<std::shared_ptr<MastodonStatus>> timeline() {
  // The only status dated at the current moment, so it is the only one after the start date of
  // seven days back that makeOperation passes; the fixed dates of the others lie further back.
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  auto video = status(QStringLiteral("105"), now, QStringLiteral("<p>Watch...</p>"));
  video->mediaAttachments = {attachment(MastodonAttachmentType::Video, QStringLiteral("clip.mp4")),
                             attachment(MastodonAttachmentType::Image, QStringLiteral("still.jpg"))};

  // The boosted status has its own author and a url on another host, so the tests can tell which
  // fields the boost article takes from the reblog and which from the boost itself.
  auto boosted = status(QStringLiteral("900"), QStringLiteral("2024-03-01T08:00:00.000Z"),
                        QStringLiteral("<p>Lake</p><p>Morning</p>"));
  boosted->account = account(QStringLiteral("ana"));
  boosted->url = QStringLiteral("https://photos.example/@ana/900");
  boosted->mediaAttachments = {
      attachment(MastodonAttachmentType::Image, QStringLiteral("lake.PNG")),
      attachment(MastodonAttachmentType::Gifv, QStringLiteral("ripple.mp4"), 320, std::nullopt)};
  // The boost's own content is empty; its title text can only come from the reblogged paragraphs.
  auto boost = status(QStringLiteral("104"), QStringLiteral("2024-03-01T09:00:00.000Z"), QString());
  boost->reblog = boosted;

  auto reply =
      status(QStringLiteral("103"), QStringLiteral("2024-03-01T08:30:00.500Z"), QStringLiteral("<p>Yes</p>"));
  // Setting inReplyToID is what makes this a reply; its value is expected back as the article's
  // related value, and the escaped spoiler text is expected decoded in front of the text.
  reply->inReplyToID = QStringLiteral("42");
  reply->spoilerText = QStringLiteral("CW &amp; more");
  MastodonCard card;
  card.url = QStringLiteral("https://news.example/story");
  card.image = QStringLiteral("https://news.example/story.jpg");
  reply->card = card;

  // 08:00 at +01:00 is 07:00 UTC, the same instant as the plain status below, so both date checks
  // expect the same QDateTime.
  auto pictures = status(QStringLiteral("102"), QStringLiteral("2024-03-01T08:00:00.000+01:00"),
                         QStringLiteral("<p>Two &amp; two</p>"));
  // The Unknown attachment is still expected as a stored media, giving two medias for this
  // article.
  pictures->mediaAttachments = {attachment(MastodonAttachmentType::Image, QStringLiteral("a.jpg")),
                                attachment(MastodonAttachmentType::Unknown, QStringLiteral("b.bin"))};

  auto plain =
      status(QStringLiteral("101"), QStringLiteral("2024-03-01T07:00:00Z"), QStringLiteral("<p>First</p>"));
  return {video, boost, reply, pictures, plain};
}

// Each status is serialized through its own toJson, so the server sends what the client's decoder
// is expected to read back.
QByteArray statusesJson(const std::vector<std::shared_ptr<MastodonStatus>>& statuses) {
  QJsonArray array;
  for (const auto& status : statuses) array.append(status->toJson());
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

class SyncMastodonOperationTest : public ::testing::Test {
 protected:
  SyncMastodonOperationTest() {
    // Runs when a request arrives and locks the same mutex as serve(). An empty since_id returns
    // every served status; otherwise ids are compared as numbers, so since_id=105 leaves none of
    // 101 to 105 and the answer is an empty array.
    server_.setHandler(accountPath, [this](const LoopbackHttpRequest& request) {
      QMutexLocker lock(&mutex_);
      const QUrlQuery query(QUrl(QString::fromUtf8(request.target)));
      const QString since = query.queryItemValue(QStringLiteral("since_id"));
      std::vector<std::shared_ptr<MastodonStatus>> newer;
      for (const auto& status : served_)
        if (since.isEmpty() || status->id.toLongLong() > since.toLongLong()) newer.push_back(status);
      // When rawAnswer_ is set, its bytes are sent whatever the query asks for.
      return LoopbackHttpReply{
          200, {{"Content-Type", "application/json"}}, rawAnswer_.value_or(statusesJson(newer))};
    });
    // The feed is created and saved before any test starts; save() is expected to yield nothing on
    // success, hence ASSERT_FALSE.
    context().performAndWait([this] {
      feed_ = context().insertNewObject<Channel>(Channel::entity());
      feed_->setGuid(QStringLiteral("feed-guid"));
      feed_->setTitle(QStringLiteral("@alice@social.example"));
      feed_->setType(QStringLiteral("mastodon"));
      feed_->setUrl(QStringLiteral("@alice@social.example"));
      // Starts at 1; after a complete run the first test expects 0.
      feed_->setSync(1);
      ChannelConfig config;
      // The port is known only once server_ exists; members are built before this body runs.
      config.mastodonServer = QStringLiteral("https://127.0.0.1:%1").arg(server_.port());
      config.mastodonIdentifier = QStringLiteral("77");
      feed_->setChannelConfig(config);
      ASSERT_FALSE(context().save());
    });
  }

  static UrlSessionConfiguration trustingTestServer() {
    UrlSessionConfiguration configuration = UrlSessionConfiguration::ephemeralConfiguration();
    configuration.additionalTrustedCertificates = {LoopbackHttpServer::testCertificate()};
    return configuration;
  }

  // All store reads and writes in these tests go through this one background context, inside
  // performAndWait.
  ManagedObjectContext& context() { return *store_.stack->backgroundManagedObjectContext(); }

  // The operation is built inside performAndWait because it is handed the context's feed object;
  // its start date is seven days back.
  std::shared_ptr<SyncMastodonOperation> makeOperation(UpdatePolicy policy = UpdatePolicy::standard) {
    std::shared_ptr<SyncMastodonOperation> operation;
    context().performAndWait([&] {
      operation =
          std::make_shared<SyncMastodonOperation>(feed_, QDateTime::currentDateTimeUtc().addDays(-7), policy);
    });
    operation->setManagedObjectContext(store_.stack->backgroundContextReference());
    operation->setClient(client_);
    return operation;
  }

  void run(const std::shared_ptr<SyncMastodonOperation>& operation) {
    operation->start();
    // ASSERT_TRUE ends the calling test if waitUntil gives up before the operation finishes.
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
  }

  void serve(std::vector<std::shared_ptr<MastodonStatus>> statuses) {
    QMutexLocker lock(&mutex_);
    served_ = std::move(statuses);
  }

  // Must be called on the context's queue. An item without a guid is keyed by an empty string, and
  // a later item with the same key replaces an earlier one.
  std::map<QString, Item*> articlesByGuid() {
    std::map<QString, Item*> articles;
    for (ManagedObject* row : context().fetch(Item::fetchRequest()))
      if (auto* item = qobject_cast<Item*>(row)) articles[item->guid().value_or(QString())] = item;
    return articles;
  }

  std::optional<QString> latest() {
    std::optional<QString> value;
    context().performAndWait([&] { value = feed_->latest(); });
    return value;
  }

  // Declaration order is construction order: session_ must exist before client_, which is given it
  // together with a callback that at once answers with no value.
  StoreTestStack store_;
  LoopbackHttpServer server_{LoopbackHttpServer::Transport::Tls};
  UrlSession session_{trustingTestServer()};
  MastodonCommon client_{QStringLiteral("https://127.0.0.1"), session_,
                         [](std::function<void(std::optional<QString>)> done) { done(std::nullopt); },
                         MastodonStatusRenderer(QStringLiteral("GMT"))};
  Channel* feed_ = nullptr;
  QMutex mutex_;
  std::vector<std::shared_ptr<MastodonStatus>> served_;
  std::optional<QByteArray> rawAnswer_;
};

TEST_F(SyncMastodonOperationTest, StatusesBecomeArticlesWithTheirKindsMediaAndTheFeedsMarker) {
  // Ids 101 to 105 are served, and the first request carries no since_id, so all five become
  // articles.
  serve(timeline());
  run(makeOperation());

  context().performAndWait([&] {
    std::map<QString, Item*> articles = articlesByGuid();
    ASSERT_EQ(articles.size(), 5u);

    Item* video = articles.at(QStringLiteral("https://social.example/@alice/105"));
    EXPECT_EQ(video->type(), MastodonStatusArticle::statusType);
    EXPECT_EQ(video->title(), QStringLiteral("Watch\u2026"));
    EXPECT_EQ(video->author(), QStringLiteral("ALICE"));
    EXPECT_EQ(video->sync(), -1);   // dated today
    EXPECT_FALSE(video->poster());  // the first attachment is no picture
    // The identifier is the MD5 hex of the feed's guid followed directly by the article's guid.
    EXPECT_EQ(video->identifier(), md5Hex(QStringLiteral("feed-guidhttps://social.example/@alice/105")));
    EXPECT_TRUE(video->content().value_or(QString()).contains(QLatin1String("clip.mp4")));
    QStringList videoTypes;
    for (const Media* media : video->itemMedias()) videoTypes << media->type().value_or(QStringLiteral("-"));
    videoTypes.sort();
    EXPECT_EQ(videoTypes, (QStringList{QStringLiteral("image/*"), QStringLiteral("video/*")}));

    Item* boost = articles.at(QStringLiteral("https://social.example/@alice/104"));
    EXPECT_EQ(boost->type(), MastodonStatusArticle::boostType);
    // The link is the boost's own url, while author, title and poster come from the boosted
    // status; the two paragraphs are joined as "Lake. Morning".
    EXPECT_EQ(boost->link(), QStringLiteral("https://social.example/@alice/104"));
    EXPECT_EQ(boost->author(), QStringLiteral("ANA"));
    EXPECT_EQ(boost->title(), QStringLiteral("Lake. Morning"));
    EXPECT_EQ(boost->poster(), QStringLiteral("https://files.example/media/lake.PNG"));
    EXPECT_EQ(boost->sync(), 3);
    for (const Media* media : boost->itemMedias()) {
      if (media->url()->endsWith(QLatin1String("lake.PNG"))) {
        EXPECT_EQ(media->type(), QStringLiteral("image/png"));
        EXPECT_EQ(media->width(), 640);
      } else {
        EXPECT_EQ(media->type(), QStringLiteral("image/*"));  // a gifv served as .mp4
        EXPECT_FALSE(media->width());                         // no height, so no size
      }
    }

    Item* reply = articles.at(QStringLiteral("https://social.example/@alice/103"));
    EXPECT_EQ(reply->type(), MastodonStatusArticle::replyType);
    EXPECT_EQ(reply->related(), QStringLiteral("42"));
    EXPECT_EQ(reply->poster(), QStringLiteral("https://news.example/story.jpg"));
    EXPECT_EQ(reply->title(), QStringLiteral("CW & more: Yes"));

    Item* pictures = articles.at(QStringLiteral("https://social.example/@alice/102"));
    EXPECT_EQ(pictures->type(), MastodonStatusArticle::statusType);
    EXPECT_EQ(pictures->poster(), QStringLiteral("https://files.example/media/a.jpg"));
    // Stored in UTC: 08:00 at +01:00 becomes 07:00.
    EXPECT_EQ(pictures->date(), QDateTime(QDate(2024, 3, 1), QTime(7, 0), Qt::UTC));
    EXPECT_EQ(pictures->itemMedias().size(), 2u);

    // A date without a fraction of a second is read like any other.
    Item* plain = articles.at(QStringLiteral("https://social.example/@alice/101"));
    EXPECT_EQ(plain->date(), QDateTime(QDate(2024, 3, 1), QTime(7, 0), Qt::UTC));

    // The marker is the highest id seen, and the feed's icon is the account's avatar.
    EXPECT_EQ(feed_->latest(), QStringLiteral("105"));
    EXPECT_EQ(feed_->icon(), QStringLiteral("https://files.example/alice.png"));
    EXPECT_EQ(feed_->sync(), 0);
  });
  // One request so far, asking for 40 statuses and, having no marker yet, no since_id.
  const QList<LoopbackHttpRequest> first = server_.requests(accountPath);
  ASSERT_EQ(first.size(), 1);
  EXPECT_EQ(QUrlQuery(QUrl(QString::fromUtf8(first[0].target))).queryItemValue(QStringLiteral("limit")),
            QStringLiteral("40"));
  EXPECT_FALSE(first[0].target.contains("since_id"));

  // The next refresh asks only for what is newer and finds nothing to store.
  run(makeOperation());
  const QList<LoopbackHttpRequest> second = server_.requests(accountPath);
  ASSERT_EQ(second.size(), 2);
  // The second request carries the marker 105; the server returns nothing newer, so the count
  // stays five.
  EXPECT_TRUE(second[1].target.contains("since_id=105"));
  context().performAndWait([&] { EXPECT_EQ(articlesByGuid().size(), 5u); });
}

TEST_F(SyncMastodonOperationTest, TheDownloadManagerRunsTheFeedsDownload) {
  serve(timeline());
  context().performAndWait([&] {
    feed_->setSystem(false);
    ASSERT_FALSE(context().save());
  });
  // Installs the default downloads, then replaces the Mastodon one with a factory that gives each
  // download this fixture's client.
  installSourceDownloads();
  // The application's own download differs only in the client, which here trusts
  // the test server.
  SyncDownloadManagerOperation::setDownloadFactory(
      SyncDownloadManagerOperation::SourceKind::mastodon,
      [this](Channel* channel, const QDateTime& startDate, UpdatePolicy policy) {
        auto download = std::make_shared<SyncMastodonOperation>(channel, startDate, policy);
        download->setClient(client_);
        return download;
      });
  // A watchdog clock that stands still: the download ends by itself however slow the machine.
  TestClock stillClock;
  auto manager = std::make_shared<SyncDownloadManagerOperation>(stillClock);
  manager->setManagedObjectContext(store_.stack->backgroundContextReference());
  manager->start();
  EXPECT_TRUE(waitUntil([&] { return manager->isFinished(); }));
  // Installing the defaults again removes the factory that captured this fixture, so it is not
  // left in place after the test.
  installSourceDownloads();

  context().performAndWait([&] { EXPECT_EQ(articlesByGuid().size(), 5u); });
  EXPECT_EQ(latest(), QStringLiteral("105"));
}

TEST_F(SyncMastodonOperationTest, ACancelMidMergeKeepsTheMarkerSoTheNextRunStoresTheRest) {
  std::vector<std::shared_ptr<MastodonStatus>> statuses = timeline();
  // Only the oldest status, 101, is served first, so the marker becomes 101.
  serve({statuses.back()});
  run(makeOperation(UpdatePolicy::always));
  ASSERT_EQ(latest(), QStringLiteral("101"));

  // The answer names a new status first; the cancel comes before it is stored.
  serve(statuses);
  // Decoding the full answer directly lets mergeStatuses be driven on the context queue without a
  // network round trip.
  MastodonCommon::Statuses answer;
  MastodonCommon::decodeStatuses(statusesJson(statuses), [&](ClientResult<MastodonCommon::Statuses> result) {
    ASSERT_TRUE(result);
    answer = result.value();
  });
  std::shared_ptr<SyncMastodonOperation> cancelled = makeOperation();
  // Cancelled before the merge starts, so the merge is expected to stop before storing the new
  // status or moving the marker, and to leave the operation finished.
  cancelled->cancel();
  context().performAndWait([&] { cancelled->mergeStatuses(answer); });
  EXPECT_TRUE(cancelled->isFinished());
  // The run's closing save stores whatever the cancelled merge left in the context.
  context().performAndWait([&] { ASSERT_FALSE(context().save()); });
  EXPECT_EQ(latest(), QStringLiteral("101"));

  // The next run asks since 101, receives 102 to 105 and reaches five articles with marker 105.
  run(makeOperation());
  EXPECT_TRUE(server_.requests(accountPath).last().target.contains("since_id=101"));
  context().performAndWait([&] { EXPECT_EQ(articlesByGuid().size(), 5u); });
  EXPECT_EQ(latest(), QStringLiteral("105"));
}

TEST_F(SyncMastodonOperationTest, AnAnswerThatDoesNotDecodeEndsTheDownloadAndStoresNothing) {
  // Two bodies: one that is not JSON, and a JSON array whose single status has only an id and a
  // url.
  for (const QByteArray& body : {QByteArray("<html>busy</html>"),
                                 QByteArray(R"([{"id": "1", "url": "https://social.example/@alice/1"}])")}) {
    // rawAnswer_ overrides the served list for every request that follows; for each body, no
    // article and no marker are expected.
    rawAnswer_ = body;
    run(makeOperation());
    context().performAndWait([&] { EXPECT_TRUE(articlesByGuid().empty()); });
    EXPECT_FALSE(latest());
  }
}

}  // namespace
}  // namespace tidewell::test
