/*
 * End-to-end tests of the refresh path, run against a loopback HTTP server. RSS, Atom and JSON
 * feeds are downloaded, stored, and then downloaded again with conditional headers. A changed
 * article keeps its first date, and a 401 answer is recorded on the feed. The truncation step
 * removes articles by age and by read or starred state, and it releases held-back articles. The
 * last test checks the day cutoff in time zones where local midnight does not exist. Fixture tests
 * run on a fresh store. The cutoff test uses no store.
 */
#include "platform/defaults/UserDefaults.h"
#include "refresh/FeedChannel.h"
#include "refresh/SearchIndexRemoval.h"
#include "refresh/SyncItemTruncationOperation.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/refresh/FeedDownloadFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QTimeZone>

#include <algorithm>

namespace tidewell::test {
namespace {

using FeedRefreshTest = FeedDownloadFixture;

// The quotes are part of the entity tag. The handler compares raw header bytes, so the client must
// send them back unchanged.
const QByteArray kEtag = "\"v1\"";

TEST_F(FeedRefreshTest, FirstRefreshStoresArticlesAndTheSecondAsksConditionallyAndStoresNothing) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Today's articles stay today's also when the test runs just after midnight.
  const QDateTime startOfToday = now.toLocalTime().date().startOfDay().toUTC();
  // Clamped to the start of today. For example, 30 seconds after local midnight, earlierToday(60)
  // returns midnight rather than a time yesterday, so the article still counts as today's.
  const auto earlierToday = [&](qint64 seconds) { return std::max(now.addSecs(-seconds), startOfToday); };
  const QDateTime lastModified = now.addSecs(-3600);
  // Formatted with the same httpDate the client uses, so the exact byte comparison in the Atom
  // handler can match.
  const QString lastModifiedText = FeedChannel::httpDate(lastModified);
  LoopbackHttpServer server;

  // One article from today with an image address and one from three days ago, to exercise both
  // storage paths.
  const QByteArray rss = rssDocument({{"r-new", "Fresh", earlierToday(60), "<p>fresh</p>", "https://img.example.org/800x600/a.jpg"},
                                      {"r-old", "Older", now.addDays(-3), "<p>older</p>", ""}});
  server.setHandler("/rss.xml", [rss](const LoopbackHttpRequest& request) {
    // The second run sends back the ETag from the first reply, so only that run gets a 304.
    if (request.header("If-None-Match") == kEtag) return LoopbackHttpReply{304, {}, {}};
    return LoopbackHttpReply{200, {{"Content-Type", "application/rss+xml"}, {"ETag", kEtag}}, rss};
  });
  const QByteArray atom = atomDocument({{"a-1", "Atom one", earlierToday(120), "<b>one</b>", ""}});
  server.setHandler("/atom.xml", [atom, lastModifiedText](const LoopbackHttpRequest& request) {
    // Only an If-Modified-Since equal to the Last-Modified value sent earlier gets a 304.
    if (request.header("If-Modified-Since") == lastModifiedText.toUtf8()) return LoopbackHttpReply{304, {}, {}};
    return LoopbackHttpReply{200, {{"Content-Type", "application/atom+xml"}, {"Last-Modified", lastModifiedText.toUtf8()}},
                             atom};
  });
  // The image path is relative, and the test expects it back as an absolute address in the
  // article's mediaUrls.
  const QByteArray json = jsonFeedDocument({{"j-1", "Json one", earlierToday(30), "<p>j</p>", "/pictures/j.png"},
                                            {"j-2", "Json two", now.addDays(-2), "<p>k</p>", ""}});
  std::atomic<bool> jsonChanged{false};
  server.setHandler("/feed.json", [json](const LoopbackHttpRequest& request) {
    const std::optional<QDateTime> since = FeedChannel::parseHttpDate(QString::fromUtf8(request.header("If-Modified-Since")));
    // Any If-Modified-Since that parses to a year after 2000 gets a 304. This covers whatever date
    // the feed stored from the first run, since this reply sends no Last-Modified.
    if (since && since->date().year() > 2000) return LoopbackHttpReply{304, {}, {}};
    return LoopbackHttpReply{200, {{"Content-Type", "application/feed+json"}}, json};
  });

  const ObjectID rssFeed = addFeed({"RSS", server.url("/rss.xml").toString()});
  const ObjectID atomFeed = addFeed({"Atom", server.url("/atom.xml").toString()});
  const ObjectID jsonFeed = addFeed({"JSON", server.url("/feed.json").toString(), QStringLiteral("json")});

  // managerEnds_ reaching 1 shows the completion block ran exactly once for this run.
  ASSERT_TRUE(runDownloads());
  EXPECT_EQ(managerEnds_.load(), 1);

  // Today's articles go straight to the lists; older ones wait for the truncation step.
  const std::vector<StoredArticle> rssArticles = articles(rssFeed);
  ASSERT_EQ(rssArticles.size(), 2u);
  EXPECT_EQ(rssArticles[0].guid, "r-new");
  EXPECT_EQ(rssArticles[0].sync, -1);
  EXPECT_EQ(rssArticles[0].poster, QStringLiteral("https://img.example.org/800x600/a.jpg"));
  EXPECT_EQ(rssArticles[1].sync, 3);
  // Only the article from today counts as unread; the held-back older article does not.
  EXPECT_EQ(onFeed<qint64>(rssFeed, [](Channel& feed) { return feed.unread().value_or(0); }), 1);
  // The feed's latest field holds the ETag, which is what the second request sends.
  EXPECT_EQ(onFeed<QString>(rssFeed, [](Channel& feed) { return feed.latest().value_or(QString()); }),
            QString::fromUtf8(kEtag));
  EXPECT_EQ(onFeed<qint64>(rssFeed, [](Channel& feed) { return feed.sync().value_or(-9); }), 0);

  ASSERT_EQ(articles(atomFeed).size(), 1u);
  EXPECT_EQ(articles(atomFeed)[0].sync, -1);
  // The reply's Last-Modified date is what the next request sends.
  EXPECT_EQ(onFeed<QDateTime>(atomFeed, [](Channel& feed) { return feed.date().value_or(QDateTime()); }).toSecsSinceEpoch(),
            lastModified.toSecsSinceEpoch());

  const std::vector<StoredArticle> jsonArticles = articles(jsonFeed);
  ASSERT_EQ(jsonArticles.size(), 2u);
  EXPECT_EQ(jsonArticles[0].type, 7);
  EXPECT_EQ(jsonArticles[0].sync, -1);
  EXPECT_EQ(jsonArticles[1].sync, 3);
  EXPECT_EQ(jsonArticles[0].mediaUrls, QStringList{QStringLiteral("https://example.net/pictures/j.png")});
  EXPECT_EQ(onFeed<qint64>(jsonFeed, [](Channel& feed) { return feed.unread().value_or(0); }), 1);

  // Baseline taken so the second run can be judged by the difference in saves alone.
  const int savesAfterFirstRun = saves_.load();
  ASSERT_TRUE(runDownloads());
  EXPECT_EQ(managerEnds_.load(), 2);

  const QList<LoopbackHttpRequest> rssRequests = server.requests("/rss.xml");
  ASSERT_EQ(rssRequests.size(), 2);
  EXPECT_FALSE(rssRequests[0].hasHeader("If-None-Match"));
  // The second request carries both validators: the stored ETag and an If-Modified-Since.
  EXPECT_EQ(rssRequests[1].header("If-None-Match"), kEtag);
  EXPECT_TRUE(rssRequests[1].hasHeader("If-Modified-Since"));
  EXPECT_FALSE(rssRequests[1].header("User-Agent").isEmpty());
  EXPECT_EQ(server.requests("/atom.xml").last().header("If-Modified-Since"), lastModifiedText.toUtf8());
  EXPECT_TRUE(server.requests("/feed.json").last().hasHeader("If-Modified-Since"));

  EXPECT_EQ(articles(rssFeed).size(), 2u);
  EXPECT_EQ(articles(atomFeed).size(), 1u);
  EXPECT_EQ(articles(jsonFeed).size(), 2u);
  // Every download was answered 304: nothing changed, so nothing was written.
  EXPECT_EQ(saves_.load(), savesAfterFirstRun);
}

// All four versions share guid "a". Versions 1 and 2 change the content and the date, and version
// 3 changes only the date. The date is stored from the document, while previous keeps the date
// from the first run.
TEST_F(FeedRefreshTest, ChangedContentUpdatesTheArticleAndKeepsItsFirstDate) {
  const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-600);
  std::vector<QByteArray> versions = {
      rssDocument({{"a", "Title", first, "<p>one</p>", ""}}),
      rssDocument({{"a", "Title", first.addSecs(60), "<p>two</p>", ""}}),
      rssDocument({{"a", "Title", first.addSecs(120), "<p>three</p>", ""}}),
      rssDocument({{"a", "Title", first.addSecs(180), "<p>three</p>", ""}}),
  };
  // Atomic because the handler reads it on the server's thread while the test thread writes it.
  std::atomic<int> version{0};
  // Declared after versions and version, so it is destroyed first and its handler, which captures
  // them by reference, never outlives them.
  LoopbackHttpServer server;
  server.setHandler("/rss.xml", [&](const LoopbackHttpRequest&) {
    const int current = version.load();
    // The ETag changes with each version, and the handler never answers 304, so every run gets the
    // full document.
    return LoopbackHttpReply{200, {{"ETag", "\"" + QByteArray::number(current) + "\""}}, versions[size_t(current)]};
  });
  const ObjectID feed = addFeed({"Changing", server.url("/rss.xml").toString()});

  ASSERT_TRUE(runDownloads());
  ASSERT_EQ(articles(feed).size(), 1u);
  EXPECT_FALSE(articles(feed)[0].previous);

  version = 1;
  ASSERT_TRUE(runDownloads());
  std::vector<StoredArticle> stored = articles(feed);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0].content.contains("two"));
  // The date follows the newest version (first + 60 s), while previous holds the first date.
  EXPECT_EQ(stored[0].date.toSecsSinceEpoch(), first.addSecs(60).toSecsSinceEpoch());
  ASSERT_TRUE(stored[0].previous);
  EXPECT_EQ(stored[0].previous->toSecsSinceEpoch(), first.toSecsSinceEpoch());

  version = 2;
  ASSERT_TRUE(runDownloads());
  stored = articles(feed);
  EXPECT_TRUE(stored[0].content.contains("three"));
  // After the third version previous is still the first date, not first + 60 s.
  EXPECT_EQ(stored[0].previous->toSecsSinceEpoch(), first.toSecsSinceEpoch());

  // A new date with the same content changes nothing.
  version = 3;
  ASSERT_TRUE(runDownloads());
  // Version 3 only moves the date to first + 180 s. The stored date stays at first + 120 s, so a
  // date change alone is not treated as an update.
  EXPECT_EQ(articles(feed)[0].date.toSecsSinceEpoch(), first.addSecs(120).toSecsSinceEpoch());
}

TEST_F(FeedRefreshTest, RefusedCredentialsAreRecordedOnceAndTouchNoArticle) {
  LoopbackHttpServer server;
  server.setReply("/private.xml", {401, {{"WWW-Authenticate", "Basic realm=\"feeds\""}}, "no"});
  const ObjectID feed = addFeed({"Private", server.url("/private.xml").toString()});

  ASSERT_TRUE(runDownloads());
  // The 401 leaves the feed with authentication 2 and sync 0, and no article is stored.
  EXPECT_EQ(onFeed<qint64>(feed, [](Channel& channel) { return channel.authentication().value_or(0); }), 2);
  EXPECT_EQ(onFeed<qint64>(feed, [](Channel& channel) { return channel.sync().value_or(-9); }), 0);
  EXPECT_TRUE(articles(feed).empty());
  // The log line carries the feed's address, so it names the feed that was refused.
  EXPECT_TRUE(logText().contains(QStringLiteral("Could not authenticate ") + server.url("/private.xml").toString()));
}

TEST_F(FeedRefreshTest, TruncationRemovesWhatThePeriodsAllowAndReleasesHeldBackArticles) {
  // Collects every identifier the truncation step hands to search-index removal.
  struct Recorder : SearchIndexRemoval {
    void removeItems(const QStringList& identifiers) override { removed << identifiers; }
    QStringList removed;
  } recorder;
  // Installed before the run so the removals are recorded. It is uninstalled before recorder goes
  // out of scope.
  SearchIndexRemoval::install(&recorder);

  const QDateTime now = QDateTime::currentDateTime();
  const ObjectID feed = addFeed({"Kept", QStringLiteral("https://example.org/feed")});
  struct Row {
    QString guid;
    int ageDays;
    bool read;
    bool starred;
    qint64 sync;
  };
  // With SetUp's 7-day periods, old-read and old-unread (10 days) are removed. old-starred (30
  // days) stays because it is starred. recent-read (3 days) stays because it is within the period.
  // held-back (4 days, sync 3) stays and is released.
  const std::vector<Row> rows = {{"old-read", 10, true, false, 1},   {"old-unread", 10, false, false, -1},
                                 {"old-starred", 30, true, true, 1}, {"recent-read", 3, true, false, 1},
                                 {"held-back", 4, false, false, 3}};
  context_->performAndWait([&] {
    auto* channel = qobject_cast<Channel*>(context_->existingObject(feed));
    for (const Row& row : rows) {
      auto* item = context_->insertNewObject<Item>(Item::entity());
      item->setGuid(row.guid);
      item->setIdentifier(QStringLiteral("id-") + row.guid);
      item->setDate(now.addDays(-row.ageDays));
      item->setCreated(now.addDays(-row.ageDays));
      if (row.read) item->setRead(now);
      if (row.starred) item->setStarred(now);
      item->setSync(row.sync);
      item->setItemChannel(channel);
    }
    EXPECT_FALSE(context_->save());
  });
  UserDefaults::standard().setObject(now, QStringLiteral("spotlightLastIndexDate"));

  auto truncation = std::make_shared<SyncItemTruncationOperation>();
  truncation->setManagedObjectContext(store_->stack->backgroundContextReference());
  truncation->setStandalone(true);
  queue_.addOperation(truncation);
  ASSERT_TRUE(waitUntil([&] { return truncation->isFinished(); }));
  // Uninstalled right after the wait, so no later code reaches the recorder once it has been
  // destroyed.
  SearchIndexRemoval::install(nullptr);

  QStringList remaining;
  for (const StoredArticle& article : articles(feed)) {
    remaining << article.guid;
    if (article.guid == "held-back") {
      // Releasing a held-back article turns its sync from 3 into -1.
      EXPECT_EQ(article.sync, -1);
    }
  }
  // Guid order comes from articles() sorting by guid.
  EXPECT_EQ(remaining, (QStringList{"held-back", "old-starred", "recent-read"}));
  recorder.removed.sort();
  EXPECT_EQ(recorder.removed, (QStringList{"id-old-read", "id-old-unread"}));
  // Unread is 1 because only held-back remains unread once old-unread is gone. Starred is 1 for
  // old-starred.
  EXPECT_EQ(onFeed<qint64>(feed, [](Channel& channel) { return channel.unread().value_or(0); }), 1);
  EXPECT_EQ(onFeed<qint64>(feed, [](Channel& channel) { return channel.starred().value_or(0); }), 1);
}

// cutoffDay(days, now) must return the start of the local day that lies days before now. It must
// stay valid in zones where that day begins at 01:00 because midnight is skipped.
TEST(StoragePeriodCutoffTest, TheCutoffIsTheStartOfItsDayAlsoWhenMidnightIsSkipped) {
  struct Case {
    const char* zone;
    QDateTime now;  // local time in the zone
    qint64 days;
    QDateTime start;  // in UTC
  };
  const auto local = [](const char* zone, int year, int month, int day, int hour) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone(zone));
  };
  const auto utc = [](int year, int month, int day, int hour) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC);
  };
  // In Beirut, going back two days lands on the skipped-midnight day, which starts at 01:00 (+03),
  // that is 22:00 UTC the day before. Going back three days lands on a normal midnight at +02,
  // which is also 22:00 UTC.
  const std::vector<Case> cases = {
      // Summer time begins at midnight there: 8 September 2024 starts at 01:00 (-03).
      {"America/Santiago", local("America/Santiago", 2024, 9, 15, 12), 7, utc(2024, 9, 8, 4)},
      {"America/Santiago", local("America/Santiago", 2024, 9, 8, 12), 0, utc(2024, 9, 8, 4)},
      {"America/Santiago", local("America/Santiago", 2024, 9, 15, 12), 1, utc(2024, 9, 14, 3)},
      // And on 31 March 2024 in Beirut, which starts at 01:00 (+03).
      {"Asia/Beirut", local("Asia/Beirut", 2024, 4, 2, 9), 2, utc(2024, 3, 30, 22)},
      {"Asia/Beirut", local("Asia/Beirut", 2024, 4, 2, 9), 3, utc(2024, 3, 29, 22)},
  };
  for (const Case& c : cases) {
    // A zone missing from the system's time-zone data fails the test rather than passing it
    // silently.
    ASSERT_TRUE(QTimeZone(c.zone).isValid()) << c.zone;
    const QDateTime cutoff = SyncItemTruncationOperation::cutoffDay(c.days, c.now);
    ASSERT_TRUE(cutoff.isValid()) << c.zone << " " << c.days;
    EXPECT_EQ(cutoff.toUTC(), c.start)
        << c.zone << " " << c.days << ": " << cutoff.toString(Qt::ISODate).toStdString();
    // A second check, in local terms: the cutoff's calendar date in the zone is exactly days
    // before now's date.
    EXPECT_EQ(cutoff.toTimeZone(QTimeZone(c.zone)).date(), c.now.date().addDays(-c.days))
        << c.zone << " " << c.days;
  }
}

}  // namespace
}  // namespace tidewell::test
