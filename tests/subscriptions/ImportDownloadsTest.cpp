// The downloads of an OPML import: each new feed is fetched once (the refresh
// after the import only asks whether it changed), and quitting while a large
// import runs ends in time, stops adding feeds and leaves the store whole.
#include "platform/objectstore/SqliteConnection.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "subscriptions/FeedIntegrationOperation.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QMap>

#include <chrono>
#include <mutex>

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpRequest;
using test::LoopbackHttpServer;
using test::waitUntil;

// Feeds that keep the import's fetches open until the quit calls them off.
constexpr int kHeldReplyMs = 10 * 60 * 1000;
constexpr auto kQuitBound = std::chrono::milliseconds(30000);

class ImportDownloadsTest : public test::MutationsTestStore {
 protected:
  void TearDown() override {
    SyncManager::shared().setBackgroundModus(false);
    MutationsTestStore::TearDown();
  }

  static qsizetype storedFeeds(const QString& format = QString()) {
    return read<qsizetype>(
        [&] { return static_cast<qsizetype>(fetchAll(Channel::entity(), format).size()); });
  }
};

TEST_F(ImportDownloadsTest, EachNewFeedIsFetchedOnceAndTheRefreshAfterOnlyAsksWhetherItChanged) {
  LoopbackHttpServer server;
  std::mutex mutex;
  QMap<QString, int> bodiesSent;  // by path and query
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto serve = [&](const QByteArray& document, const QByteArray& type) {
    return [&, document, type](const LoopbackHttpRequest& request) {
      // The feeds answer a request that names what the client has with "not modified".
      if (request.header("If-None-Match") == "\"v1\"" ||
          (type == "application/feed+json" && request.hasHeader("If-Modified-Since")))
        return LoopbackHttpReply{304, {{"ETag", "\"v1\""}}, {}};
      std::lock_guard lock(mutex);
      ++bodiesSent[QString::fromUtf8(request.target)];
      return LoopbackHttpReply{200, {{"Content-Type", type}, {"ETag", "\"v1\""}}, document};
    };
  };
  server.setHandler("/feed.xml",
                    serve(test::rssDocument({{"a", "Ahoy", now, "<p>a</p>", ""}}), "application/rss+xml"));
  server.setHandler("/feed.json", serve(test::jsonFeedDocument({{"j", "Jetty", now, "<p>j</p>", ""}}),
                                        "application/feed+json"));
  QStringList addresses;
  QString body;
  for (int n = 0; n < 5; ++n) addresses << server.url(QStringLiteral("/feed.xml?n=%1").arg(n)).toString();
  addresses << server.url(QStringLiteral("/feed.json")).toString();
  for (const QString& address : addresses)
    body += QStringLiteral("<outline type=\"rss\" text=\"F\" title=\"F\" xmlUrl=\"%1\"/>\n")
                .arg(address.toHtmlEscaped());
  auto operation = std::make_shared<FeedIntegrationOperation>(
      QStringLiteral("<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body>") + body +
      QStringLiteral("</body></opml>"));
  SyncManager::shared().serviceQueue().addOperation(operation);
  ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));

  // The import's own fetch brought the articles.
  EXPECT_EQ(storedFeeds(), addresses.size());
  const qsizetype articles = read<qsizetype>([] { return qsizetype(fetchAll(Item::entity()).size()); });
  EXPECT_EQ(articles, addresses.size());
  EXPECT_FALSE(hasUnsavedChanges());

  // The refresh that follows an import.
  OperationQueue queue;
  auto refresh = std::make_shared<SyncDownloadManagerOperation>();
  queue.addOperation(refresh);
  ASSERT_TRUE(waitUntil([&] { return refresh->isFinished(); }));
  EXPECT_EQ(server.requests().size(), 2 * addresses.size());
  std::lock_guard lock(mutex);
  EXPECT_EQ(bodiesSent.size(), addresses.size());
  for (auto it = bodiesSent.cbegin(); it != bodiesSent.cend(); ++it)
    EXPECT_EQ(it.value(), 1) << it.key().toStdString();
  EXPECT_EQ(read<qsizetype>([] { return qsizetype(fetchAll(Item::entity()).size()); }), articles);
}

// The import starts new fetches only while few fetched feeds wait to be stored; every
// way a fetched feed can end (stored with its articles, stored with none, dropped as
// listed twice) must make room, or a long list stops half way.
TEST_F(ImportDownloadsTest, ALongListWhoseFeedsEndInEveryWayIsImportedWhole) {
  LoopbackHttpServer server;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  server.setReply("/feed.xml", {200,
                                {{"Content-Type", "application/rss+xml"}},
                                test::rssDocument({{"a", "Ahoy", now, "<p>a</p>", ""}})});
  server.setReply("/empty.xml", {200, {}, "<rss><channel><title>Empty</title></channel></rss>"});
  server.setReply("/feed.json", {200,
                                 {{"Content-Type", "application/feed+json"}},
                                 test::jsonFeedDocument({{"j", "Jetty", now, "<p>j</p>", ""}})});
  constexpr int kFeeds = 3 * FeedIntegrationOperation::kMaximumUnsettledFeeds;
  QString body;
  auto outline = [&body](const QString& address) {
    body += QStringLiteral("<outline type=\"rss\" text=\"F\" title=\"F\" xmlUrl=\"%1\"/>\n").arg(address);
  };
  for (int n = 0; n < kFeeds; ++n) {
    const QString path = n % 3 == 0   ? QStringLiteral("/feed.xml")
                         : n % 3 == 1 ? QStringLiteral("/empty.xml")
                                      : QStringLiteral("/feed.json");
    const QString address = server.url(path + QStringLiteral("?n=%1").arg(n)).toString();
    // Each address twice: the second is dropped when it comes to be stored.
    outline(address);
    outline(address);
    // And one the server does not know, which is never stored.
    outline(server.url(QStringLiteral("/missing?n=%1").arg(n)).toString());
  }
  auto operation = std::make_shared<FeedIntegrationOperation>(
      QStringLiteral("<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body>") + body +
      QStringLiteral("</body></opml>"));
  SyncManager::shared().serviceQueue().addOperation(operation);
  ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));

  EXPECT_EQ(storedFeeds(), kFeeds);
  EXPECT_EQ(read<qsizetype>([] { return qsizetype(fetchAll(Item::entity()).size()); }), 2 * kFeeds / 3);
  EXPECT_FALSE(hasUnsavedChanges());
}

TEST_F(ImportDownloadsTest, QuittingInTheMiddleOfALargeImportEndsInTimeAndStopsAddingFeeds) {
  LoopbackHttpServer server;
  server.setReply("/held", {200, {}, "<rss><channel><title>Held</title></channel></rss>", kHeldReplyMs});
  server.setReply("/quick", {200, {}, "<rss><channel><title>Quick</title></channel></rss>"});
  // Most outlines are answered at once and a few are held, so that feeds are being
  // added and saved, and fetches are open, when the quit comes. (A server takes a
  // few connections at a time from one client; held ones must not take them all.)
  constexpr int kOutlines = 20000;
  QString body;
  body.reserve(kOutlines * 120);
  for (int n = 0; n < kOutlines; ++n) {
    const QString address = n % 1000 == 999 ? server.url(QStringLiteral("/held?n=%1").arg(n)).toString()
                                  : server.url(QStringLiteral("/quick?n=%1").arg(n)).toString();
    body += QStringLiteral("<outline type=\"rss\" text=\"Feed %1\" title=\"Feed %1\" xmlUrl=\"%2\"/>\n")
                .arg(n)
                .arg(address);
  }
  auto operation = std::make_shared<FeedIntegrationOperation>(
      QStringLiteral("<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body><outline text=\"Many\">\n") +
      body + QStringLiteral("</outline></body></opml>\n"));
  SyncManager::shared().serviceQueue().addOperation(operation);
  ASSERT_TRUE(waitUntil(
      [&] { return storedFeeds() >= FeedIntegrationOperation::kSaveEvery && !server.requests().isEmpty(); }));

  // As the program does once its event loop has ended: on the main thread, with
  // nothing else serving the main queue.
  const auto quitStarted = std::chrono::steady_clock::now();
  EXPECT_TRUE(SyncManager::shared().stopAllBeforeQuit(kQuitBound));
  EXPECT_LT(std::chrono::steady_clock::now() - quitStarted, kQuitBound);
  EXPECT_TRUE(operation->isFinished());

  // Nothing is added after the quit, and what is stored is whole: every feed in its
  // folder, the file intact.
  const qsizetype atQuit = storedFeeds();
  EXPECT_LT(atQuit, kOutlines);
  EXPECT_FALSE(waitUntil([&] { return storedFeeds() != atQuit; }, 500));
  EXPECT_EQ(storedFeeds(QStringLiteral("channel_category == nil")), 0);

  StoreError error;
  auto connection = SqliteConnection::open(CoreDataStackManager::shared().storeURL(),
                                           SqliteConnection::Mode::ReadOnly, &error);
  ASSERT_TRUE(connection) << error.message.toStdString();
  EXPECT_EQ(connection->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

}  // namespace
}  // namespace tidewell
