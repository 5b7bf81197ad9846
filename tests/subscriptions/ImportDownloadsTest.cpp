// The downloads of an OPML import: each new feed is fetched once (the refresh
// after the import leaves it alone), feeds show as they come while a slow one keeps
// the import going, the import waits for a server as long as a refresh does, and
// quitting while a large import runs ends in time, stops adding feeds and leaves
// the store whole.
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/SqliteConnection.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/FeedDownloadErrors.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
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

TEST_F(ImportDownloadsTest, EachNewFeedIsFetchedOnceAndTheRefreshAfterLeavesItAlone) {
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

  // The refresh that follows an import: the import's download was the feeds' first
  // refresh. The one after that asks only whether anything changed.
  OperationQueue queue;
  for (const qsizetype requests : {addresses.size(), 2 * addresses.size()}) {
    auto refresh = std::make_shared<SyncDownloadManagerOperation>();
    queue.addOperation(refresh);
    ASSERT_TRUE(waitUntil([&] { return refresh->isFinished(); }));
    EXPECT_EQ(server.requests().size(), requests);
  }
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

// Reads the store's file past the import's own context, whose unsaved feeds the
// window would not see.
QStringList savedFeedTitles() {
  auto fresh = CoreDataStackManager::shared().newBackgroundContext();
  QStringList titles;
  fresh->performAndWait([&] {
    for (ManagedObject* row :
         fresh->fetch(FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0")),
                                   {SortDescriptor(QStringLiteral("title"), true)})))
      titles << qobject_cast<Channel*>(row)->title().value_or(QString());
  });
  return titles;
}

QString outlineOf(const QString& title, const QString& address) {
  return QStringLiteral("<outline type=\"rss\" text=\"%1\" title=\"%1\" xmlUrl=\"%2\"/>\n")
      .arg(title.toHtmlEscaped(), address.toHtmlEscaped());
}

QString opmlOf(const QString& outlines) {
  return QStringLiteral("<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body>") + outlines +
         QStringLiteral("</body></opml>");
}

// Restores the refresh's patience the case changed.
struct Patience {
  explicit Patience(qint64 seconds) { Settings::shared().setDefaultDownloadTimeout(seconds); }
  ~Patience() { Settings::shared().setDefaultDownloadTimeout(0); }
};

TEST_F(ImportDownloadsTest, FeedsShowAsTheyArriveWithTheImportsProgressWhileASlowOneIsAwaited) {
  const Patience patience(600);
  LoopbackHttpServer server;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  server.setReply("/feed.xml", {200,
                                {{"Content-Type", "application/rss+xml"}},
                                test::rssDocument({{"a", "Ahoy", now, "<p>a</p>", ""}})});
  server.setReply("/slow", {200, {}, "<rss><channel><title>Slow</title></channel></rss>", kHeldReplyMs});
  auto announced = std::make_shared<QStringList>();
  const QStringList& progress = *announced;
  const auto observer = NotificationCenter::defaultCenter().addObserver(
      NotificationName::importProgress, QVariant(), TargetQueue::main(),
      [announced](const Notification& note) { *announced << note.object().toString(); });
  const std::shared_ptr<void> stopObserving(
      nullptr, [observer](void*) { NotificationCenter::defaultCenter().removeObserver(observer); });
  auto operation = std::make_shared<FeedIntegrationOperation>(
      opmlOf(outlineOf("First", server.url("/feed.xml?n=1").toString()) +
             outlineOf("Slow", server.url("/slow").toString()) +
             outlineOf("Second", server.url("/feed.xml?n=2").toString())));
  SyncManager::shared().serviceQueue().addOperation(operation);

  EXPECT_TRUE(waitUntil([] {
    return savedFeedTitles() == QStringList{"First", "Second"};
  })) << savedFeedTitles().join(u',').toStdString();
  EXPECT_TRUE(waitUntil([&] { return progress.contains("Importing subscriptions… 2 of 3"); }))
      << progress.join(u'|').toStdString();
  EXPECT_FALSE(operation->isFinished());
  EXPECT_EQ(read<qsizetype>([] { return qsizetype(fetchAll(Item::entity()).size()); }), 2)
      << "the feeds that came brought their articles";

  operation->cancel();
  ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
  EXPECT_TRUE(waitUntil([&] { return !progress.isEmpty() && progress.last().isEmpty(); }))
      << "the status line was never given back";
}

TEST_F(ImportDownloadsTest, TheImportWaitsAsLongAsARefreshAndNamesEveryEntryItDidNotSubscribe) {
  const Patience patience(1);
  EXPECT_EQ(FeedIntegrationOperation::fetchTimeoutSeconds(), 1.0);
  LoopbackHttpServer server;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  server.setReply("/feed.xml", {200,
                                {{"Content-Type", "application/rss+xml"}},
                                test::rssDocument({{"a", "Ahoy", now, "<p>a</p>", ""}})});
  server.setReply("/never", {200, {}, "<rss><channel><title>Never</title></channel></rss>", kHeldReplyMs});
  server.setReply("/page.html",
                  {200, {{"Content-Type", "text/html"}}, "<html><head><title>A shop</title></head></html>"});
  server.setReply("/gone", {404, {}, "gone"});
  const QString badPort = QStringLiteral("http://127.0.0.1:99999/feed.xml");
  auto operation = std::make_shared<FeedIntegrationOperation>(
      opmlOf(outlineOf("Good", server.url("/feed.xml").toString()) + outlineOf("Empty", QString()) +
             outlineOf("No scheme", "example.com/feed.xml") +
             outlineOf("Inline", "data:application/rss+xml,<rss/>") + outlineOf("Bad port", badPort) +
             outlineOf("Never", server.url("/never?n=1").toString()) +
             outlineOf(QString(), server.url("/never?n=2").toString()) +
             outlineOf("Shop", server.url("/page.html").toString()) +
             outlineOf("Gone", server.url("/gone").toString())));
  SyncManager::shared().serviceQueue().addOperation(operation);
  ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));

  // A titled feed that kept the import waiting is added, marked as a refresh would
  // mark it; nothing else that failed is stored.
  EXPECT_EQ(savedFeedTitles(), (QStringList{"Good", "Never"}));
  const std::optional<QString> mark = read<std::optional<QString>>([] {
    const auto never = fetchAll(Channel::entity(), QStringLiteral("title == %@"), {"Never"});
    return never.empty() ? std::nullopt : FeedDownloadErrors::shared().error(never.front()->objectID());
  });
  EXPECT_EQ(mark, FeedDownloadErrors::notAnsweredInTime());

  QStringList skipped;
  for (const FeedIntegrationOperation::SkippedEntry& entry : operation->skippedEntries())
    skipped << entry.title + QStringLiteral(": ") + entry.reason;
  skipped.sort();
  EXPECT_EQ(skipped, (QStringList{": the server did not answer in time", "Bad port: not a valid address",
                                  "Empty: no address", "Gone: the server answered with status 404",
                                  "Inline: not a valid address", "No scheme: not a web address",
                                  "Shop: the address leads to no feed"}));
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
