/*
 * Checks that a Reddit feed sync turns a JSON listing into stored articles with media and rendered
 * content, and that an answer identical to the last one is skipped. A plain loopback server
 * answers the listing path with whatever body and status serve() last set, ignoring the request.
 * The fixture's feed points at the server's .rss address, from which the operation derives the
 * .json listing address. The feed's latest value holds a digest of the answer body, which is how
 * an unchanged answer is recognised. The tests without the fixture call listingURL,
 * embeddedPlayerAddress and isExternalLink directly.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "sources/RedditPostArticle.h"
#include "sources/SyncRedditFeedOperation.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Media.h"
#include "store/TextFunctions.h"
#include "tests/sources/JsonFixtures.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <map>

namespace tidewell::test {
namespace {

// The address the operation is expected to derive from the feed's /r/lakes/.rss address, as the
// listing-address cases at the end show.
const QString listingPath = QStringLiteral("/r/lakes/.json");

// The fixture listing with its posts dated a minute apart, the newest an hour ago.
QJsonObject listing(const QDateTime& newest) {
  // Child 0 gets the newest time and each following child 60 seconds less, so child 3 is 180
  // seconds older than child 0. Reddit's created field is seconds, stored as a double.
  QJsonObject root = fixtureJson(QStringLiteral("reddit-listing-posts.json")).toObject();
  QJsonObject data = root.value(QLatin1String("data")).toObject();
  QJsonArray children = data.value(QLatin1String("children")).toArray();
  // QJsonObject and QJsonArray are values, so each edited copy must be written back up the chain
  // to reach the returned root.
  for (qsizetype index = 0; index < children.size(); ++index) {
    QJsonObject child = children[index].toObject();
    QJsonObject post = child.value(QLatin1String("data")).toObject();
    post[QLatin1String("created")] = double(newest.toSecsSinceEpoch() - 60 * index);
    child[QLatin1String("data")] = post;
    children[index] = child;
  }
  data[QLatin1String("children")] = children;
  root[QLatin1String("data")] = data;
  return root;
}

// Compact output makes the same object produce the same bytes, and therefore the same body digest.
QByteArray bytes(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class SyncRedditFeedOperationTest : public ::testing::Test {
 protected:
  SyncRedditFeedOperationTest() {
    // The request is not inspected; every call returns the current status_ and body_ under the
    // mutex.
    server_.setHandler(listingPath, [this](const LoopbackHttpRequest&) {
      QMutexLocker lock(&mutex_);
      return LoopbackHttpReply{status_, {{"Content-Type", "application/json"}}, body_};
    });
    context().performAndWait([this] {
      feed_ = context().insertNewObject<Channel>(Channel::entity());
      feed_->setGuid(QStringLiteral("reddit-feed"));
      feed_->setTitle(QStringLiteral("r/lakes"));
      // The feed holds the .rss address, not the .json address that is requested.
      feed_->setUrl(server_.url(QStringLiteral("/r/lakes/.rss")).toString());
      feed_->setSync(1);
      ASSERT_FALSE(context().save());
    });
  }

  ManagedObjectContext& context() { return *store_.stack->backgroundManagedObjectContext(); }

  void serve(const QByteArray& body, int status = 200) {
    QMutexLocker lock(&mutex_);
    body_ = body;
    status_ = status;
  }

  // The policy defaults to always for these tests, and each run starts seven days back and waits
  // until the operation finishes.
  void run(UpdatePolicy policy = UpdatePolicy::always) {
    std::shared_ptr<SyncRedditFeedOperation> operation;
    context().performAndWait([&] {
      operation = std::make_shared<SyncRedditFeedOperation>(
          feed_, QDateTime::currentDateTimeUtc().addDays(-7), policy);
    });
    operation->setManagedObjectContext(store_.stack->backgroundContextReference());
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
  }

  std::map<QString, Item*> articles() {
    std::map<QString, Item*> byGuid;
    for (ManagedObject* row : context().fetch(Item::fetchRequest()))
      if (auto* item = qobject_cast<Item*>(row)) byGuid[item->guid().value_or(QString())] = item;
    return byGuid;
  }

  StoreTestStack store_;
  LoopbackHttpServer server_;
  Channel* feed_ = nullptr;
  QMutex mutex_;
  QByteArray body_;
  int status_ = 200;
};

// One "url type WxH" row per media, sorted so that the order of the medias does not matter; a
// missing value prints as empty or 0.
QStringList mediaSummary(const Item* item) {
  QStringList rows;
  for (const Media* media : item->itemMedias())
    rows << QStringLiteral("%1 %2 %3x%4")
                .arg(media->url().value_or(QString()), media->type().value_or(QString()))
                .arg(media->width().value_or(0))
                .arg(media->height().value_or(0));
  rows.sort();
  return rows;
}

TEST_F(SyncRedditFeedOperationTest, ListingPostsBecomeArticlesAndAnUnchangedAnswerCostsOnlyItsDigest) {
  const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-3600);
  const QByteArray body = bytes(listing(newest));
  serve(body);
  run();

  const QList<LoopbackHttpRequest> requests = server_.requests(listingPath);
  ASSERT_EQ(requests.size(), 1);
  // limit=20000 is added to the listing address, and a User-Agent header is sent.
  EXPECT_EQ(requests[0].target, QByteArray("/r/lakes/.json?limit=20000"));
  EXPECT_FALSE(requests[0].header("User-Agent").isEmpty());

  context().performAndWait([&] {
    std::map<QString, Item*> stored = articles();
    ASSERT_EQ(stored.size(), 7u);

    const Item* link = stored.at(QStringLiteral("t3_link01"));
    EXPECT_EQ(link->type(), RedditPostArticle::outsideLinkType);
    EXPECT_EQ(link->related(), QStringLiteral("https://news.example/bridge"));
    EXPECT_EQ(link->title(), QStringLiteral("Bridge opens & traffic flows"));
    EXPECT_EQ(link->link(), QStringLiteral("https://www.reddit.com/r/city/comments/link01/bridge/"));
    // The poster keeps a plain &, while inside the single-quoted src of the content it is escaped
    // as &amp;.
    EXPECT_EQ(link->poster(), QStringLiteral("https://preview.example/link01.jpg?w=640&s=abc"));
    EXPECT_EQ(
        link->content(),
        QStringLiteral(
            "<img class=\"feed_large_image\" src='https://preview.example/link01.jpg?w=640&amp;s=abc'>"));
    EXPECT_EQ(link->sync(), -1);
    // The identifier is the MD5 hex of the feed guid followed directly by the post's name.
    EXPECT_EQ(link->identifier(), md5Hex(QStringLiteral("reddit-feedt3_link01")));
    EXPECT_EQ(link->date()->toSecsSinceEpoch(), newest.toSecsSinceEpoch());

    const Item* gallery = stored.at(QStringLiteral("t3_gal02"));
    EXPECT_EQ(gallery->type(), RedditPostArticle::postType);
    EXPECT_EQ(mediaSummary(gallery),
              (QStringList{QStringLiteral("https://preview.redd.it/m1.jpg?width=800&s=1 image/jpg 800x600"),
                           QStringLiteral("https://preview.redd.it/m2.png?width=400&s=2 image/png 400x300"),
                           QStringLiteral("https://preview.redd.it/m3.jpg image/jpg 100x100")}));
    EXPECT_EQ(gallery->poster(), QStringLiteral("https://preview.redd.it/m1.jpg?width=800&s=1"));
    const QString pictures = gallery->content().value_or(QString());
    // Each of the three gallery images is followed by a <br>.
    EXPECT_EQ(pictures.count(QStringLiteral("<br>")), 3);
    EXPECT_TRUE(pictures.contains(QStringLiteral(
        "<img class=\"feed_large_image\" src='https://preview.redd.it/m2.png?width=400&amp;s=2'><br>")));

    const Item* video = stored.at(QStringLiteral("t3_vid03"));
    EXPECT_EQ(mediaSummary(video),
              QStringList{QStringLiteral("https://v.redd.it/vid03/HLSPlaylist.m3u8 video/mp4 1280x720")});
    EXPECT_EQ(video->content(),
              QStringLiteral("<video poster='https://preview.example/vid03.jpg' "
                             "src='https://v.redd.it/vid03/HLSPlaylist.m3u8' controls></video>"));

    const Item* self = stored.at(QStringLiteral("t3_self04"));
    EXPECT_EQ(self->type(), RedditPostArticle::postType);
    EXPECT_FALSE(self->related());
    EXPECT_EQ(self->summary(), QStringLiteral("Which lake & why?"));
    EXPECT_TRUE(self->content()->contains(QLatin1String("<p>Which lake &amp; why?</p>")));

    EXPECT_EQ(stored.at(QStringLiteral("t3_tube05"))->content(),
              QStringLiteral("<div style=\"max-width: 678px; overflow: hidden;\"><iframe "
                             "style=\"margin-top:15px;margin-bottom:10px;border:0;height:400px;\" "
                             "src=\"https://www.youtube.com/embed/dQw4w9WgXcQ\"></iframe></div>"));

    // The marker is the digest of the exact bytes served, and the feed's date is the newest post's
    // date.
    EXPECT_EQ(feed_->latest(), SyncRedditFeedOperation::bodyDigest(body));
    EXPECT_EQ(feed_->date()->toSecsSinceEpoch(), newest.toSecsSinceEpoch());
    EXPECT_EQ(feed_->sync(), 0);
  });

  // The same bytes again: nothing is merged, not even the feed's date.
  context().performAndWait([&] {
    // The feed's date is moved back five seconds so the next run shows whether anything was
    // merged: a merge would set it to the newest post's date again.
    feed_->setDate(newest.addSecs(-5));
    ASSERT_FALSE(context().save());
  });
  run();
  context().performAndWait([&] {
    EXPECT_EQ(feed_->date()->toSecsSinceEpoch(), newest.addSecs(-5).toSecsSinceEpoch());
    EXPECT_EQ(articles().size(), 7u);
  });

  // An edited self post is a changed answer: its article follows the new text and
  // keeps its first date; the other posts are known by their guid.
  QJsonObject edited = listing(newest);
  QJsonObject data = edited[QLatin1String("data")].toObject();
  QJsonArray children = data[QLatin1String("children")].toArray();
  QJsonObject child = children[3].toObject();
  QJsonObject post = child[QLatin1String("data")].toObject();
  const QDateTime selfDate =
      QDateTime::fromSecsSinceEpoch(qint64(post[QLatin1String("created")].toDouble()), Qt::UTC);
  post[QLatin1String("edited")] = double(selfDate.toSecsSinceEpoch() + 30);
  post[QLatin1String("selftext")] = QStringLiteral("Lake Two.");
  post[QLatin1String("selftext_html")] = QStringLiteral("&lt;p&gt;Lake Two.&lt;/p&gt;");
  child[QLatin1String("data")] = post;
  children[3] = child;
  data[QLatin1String("children")] = children;
  edited[QLatin1String("data")] = data;
  serve(bytes(edited));
  run();
  context().performAndWait([&] {
    std::map<QString, Item*> stored = articles();
    EXPECT_EQ(stored.size(), 7u);
    const Item* self = stored.at(QStringLiteral("t3_self04"));
    EXPECT_EQ(self->content(), QStringLiteral("<p>Lake Two.</p>"));
    EXPECT_EQ(self->summary(), QStringLiteral("Lake Two."));
    EXPECT_EQ(self->date()->toSecsSinceEpoch(), selfDate.toSecsSinceEpoch() + 30);
    EXPECT_EQ(self->previous()->toSecsSinceEpoch(), selfDate.toSecsSinceEpoch());
    EXPECT_EQ(self->title(), QStringLiteral("Ask: which lake?"));
  });
}

TEST_F(SyncRedditFeedOperationTest, HostileValuesStayInert) {
  // Every article of the fixture listing is checked here for markup that must not come through
  // into stored content.
  serve(bytes(listing(QDateTime::currentDateTimeUtc().addSecs(-3600))));
  run();
  context().performAndWait([&] {
    std::map<QString, Item*> stored = articles();
    ASSERT_EQ(stored.size(), 7u);

    const QString self = stored.at(QStringLiteral("t3_self04"))->content().value_or(QString());
    // None of these strings may reach the self post's rendered content.
    for (const char* forbidden : {"<script", "alert(1)", "javascript:", "onclick"})
      EXPECT_FALSE(self.contains(QLatin1String(forbidden))) << forbidden << " in " << self.toStdString();

    // A watch address on another host gives no player; a quote in the poster
    // address cannot leave its attribute.
    const Item* evil = stored.at(QStringLiteral("t3_evil06"));
    const QString content = evil->content().value_or(QString());
    EXPECT_FALSE(content.contains(QLatin1String("iframe")));
    EXPECT_FALSE(content.contains(QLatin1String("onerror='")));
    EXPECT_FALSE(content.contains(QLatin1String("<script")));
    // Exactly two single quotes means the poster address stays inside one quoted attribute value.
    EXPECT_EQ(content.count(u'\''), 2);
    // Plain text as the poster wrote it: the escaped tag is text, not markup.
    EXPECT_EQ(evil->title(), QStringLiteral("<script>alert(1)</script>"));
    EXPECT_EQ(evil->link(),
              QStringLiteral("https://evil.example/?youtube.com/watch?v=x'><script>alert(1)</script>"));

    // A video whose address is a script address shows no player.
    EXPECT_EQ(stored.at(QStringLiteral("t3_evil07"))->content(), RedditPostArticle::placeholder);
    EXPECT_FALSE(stored.at(QStringLiteral("t3_evil07"))->poster());
  });
}

TEST_F(SyncRedditFeedOperationTest, AnAnswerThatDoesNotDecodeOrIsRefusedStoresNothing) {
  // Child 2's created becomes a string, so one bad post is expected to reject the whole listing.
  QJsonObject broken = listing(QDateTime::currentDateTimeUtc().addSecs(-3600));
  QJsonObject data = broken[QLatin1String("data")].toObject();
  QJsonArray children = data[QLatin1String("children")].toArray();
  QJsonObject child = children[2].toObject();
  QJsonObject post = child[QLatin1String("data")].toObject();
  post[QLatin1String("created")] = QStringLiteral("yesterday");
  child[QLatin1String("data")] = post;
  children[2] = child;
  data[QLatin1String("children")] = children;
  broken[QLatin1String("data")] = data;

  // A listing with the bad post, a body that is not JSON, and a listing-shaped body refused with
  // HTTP 429. After each, nothing is stored, the feed has no marker and no date, and its sync
  // stays 1.
  const std::pair<QByteArray, int> answers[] = {
      {bytes(broken), 200}, {QByteArray("<html>"), 200}, {QByteArray("{\"kind\":\"Listing\"}"), 429}};
  for (const auto& [body, status] : answers) {
    serve(body, status);
    run();
    context().performAndWait([&] {
      EXPECT_TRUE(articles().empty());
      EXPECT_FALSE(feed_->latest());
      EXPECT_FALSE(feed_->date());
      EXPECT_EQ(feed_->sync(), 1);
    });
  }
}

TEST_F(SyncRedditFeedOperationTest, ARefusedListingIsLoggedWithoutCredentials) {
  // Logging is switched on through the defaults only around the run, and switched off again before
  // the log file is read.
  UserDefaults::standard().setBool(true, QStringLiteral("defaultEnableLogging"));
  QUrl address = server_.url(QStringLiteral("/r/lakes/.rss"));
  // The credentials in the feed's address must not appear in the log, while the listing address
  // and the HTTP status must.
  address.setUserInfo(QStringLiteral("reader:hunter2"));
  context().performAndWait([&] { feed_->setUrl(address.toString()); });
  serve(QByteArray("slow down"), 429);
  run();
  UserDefaults::standard().setBool(false, QStringLiteral("defaultEnableLogging"));

  const std::optional<QUrl> log = StorageCommon::logFileURL();
  ASSERT_TRUE(log);
  QFile file(log->toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString lines = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(lines.contains(QStringLiteral("Reddit answered HTTP 429: ")));
  EXPECT_TRUE(lines.contains(QStringLiteral("/r/lakes/.json?limit=20000")));
  EXPECT_FALSE(lines.contains(QStringLiteral("hunter2")));
  context().performAndWait([&] { EXPECT_FALSE(feed_->latest()); });
}

TEST(RedditPostArticleTest, ListingAddresses) {
  // Pairs of feed address and expected listing address. .rss and .xml endings become .json and
  // limit=20000 is appended unless a limit is present; a .json address is kept; a file address or
  // a string that is not an address gives no result, compared here as an empty string.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("https://www.reddit.com/r/news/.rss"),
       QStringLiteral("https://www.reddit.com/r/news/.json?limit=20000")},
      {QStringLiteral("https://www.reddit.com/r/news/search.xml?q=x"),
       QStringLiteral("https://www.reddit.com/r/news/search.json?q=x&limit=20000")},
      {QStringLiteral("https://www.reddit.com/r/news/search.xml?q=x&limit=5"),
       QStringLiteral("https://www.reddit.com/r/news/search.json?q=x&limit=5")},
      {QStringLiteral("https://www.reddit.com/r/news/top.json?t=day"),
       QStringLiteral("https://www.reddit.com/r/news/top.json?t=day")},
      {QStringLiteral("file:///etc/passwd.rss"), QString()},
      {QStringLiteral("not an address"), QString()},
  };
  for (const auto& [feed, expected] : cases) {
    const std::optional<QUrl> url = SyncRedditFeedOperation::listingURL(feed);
    EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded) : QString(), expected) << feed.toStdString();
  }
}

TEST(RedditPostArticleTest, PlayersAreBuiltOnlyFromACheckedIdOnTheServicesHost) {
  // Builds a post marked rich:video with the given domain and url, and returns its player address
  // or an empty string when there is none.
  const auto player = [](const QString& domain, const QString& url) {
    RedditListing post;
    post.post_hint = QStringLiteral("rich:video");
    post.domain = domain;
    post.url = url;
    return RedditPostArticle::embeddedPlayerAddress(post).value_or(QString());
  };
  const QString embed = QStringLiteral("https://www.youtube.com/embed/abc_DEF-123");
  // Watch, mobile and short addresses all give the same embed address. A domain that does not
  // match, a url on another host, or an id containing a quote gives none.
  EXPECT_EQ(player(QStringLiteral("youtube.com"),
                   QStringLiteral("https://www.youtube.com/watch?v=abc_DEF-123&amp;t=4")),
            embed);
  EXPECT_EQ(
      player(QStringLiteral("m.youtube.com"), QStringLiteral("https://m.youtube.com/watch?v=abc_DEF-123")),
      embed);
  EXPECT_EQ(player(QStringLiteral("youtu.be"), QStringLiteral("https://youtu.be/abc_DEF-123?si=z")), embed);
  EXPECT_EQ(player(QStringLiteral("vimeo.com"), QStringLiteral("https://www.youtube.com/watch?v=abc")),
            QString());
  EXPECT_EQ(
      player(QStringLiteral("youtube.com"), QStringLiteral("https://evil.example/youtube.com/watch?v=abc")),
      QString());
  EXPECT_EQ(player(QStringLiteral("youtube.com"), QStringLiteral("https://www.youtube.com/watch?v=a\"b")),
            QString());
  EXPECT_EQ(player(QStringLiteral("youtu.be"), QStringLiteral("https://youtu.be/\"><script>")), QString());
}

TEST(RedditPostArticleTest, ExternalLinks) {
  // Only the first case is expected to be external: Reddit and image hosts, an address ending in
  // .png, and an ftp address are not.
  const std::pair<QString, bool> cases[] = {
      {QStringLiteral("https://news.example/story"), true},
      {QStringLiteral("https://www.reddit.com/r/x/"), false},
      {QStringLiteral("https://i.redd.it/a"), false},
      {QStringLiteral("https://i.imgur.com/a"), false},
      {QStringLiteral("https://pics.example/a.png"), false},
      {QStringLiteral("ftp://news.example/story"), false},
  };
  for (const auto& [address, external] : cases)
    EXPECT_EQ(RedditPostArticle::isExternalLink(address), external) << address.toStdString();
}

}  // namespace
}  // namespace tidewell::test
