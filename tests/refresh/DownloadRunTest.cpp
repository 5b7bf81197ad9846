/*
 * Exercises whole download runs through FeedDownloadFixture. Each test serves feeds from
 * LoopbackHttpServer instances, subscribes to them with addFeed, starts a run on a TestClock and
 * polls with waitUntil until the store or the manager reaches a state. The watchdog and the
 * interim save act only when a test advances the TestClock, so each test first lets real network
 * work settle and then moves the clock. The fixture's counters saves_ and managerEnds_ are read
 * before and after, to show how many saves and run ends took place. EndlessFeedServer supplies a
 * raw socket server whose reply body keeps streaming and never closes.
 */
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/TestClock.h"
#include "refresh/FeedDownloadErrors.h"
#include "store/NotificationNames.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/refresh/FeedDownloadFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace tidewell::test {
namespace {

// A reply delay of 10 × 60 × 1000 = 600000 ms, far longer than any wait in these tests, so a feed
// served with it stays pending while the test runs.
constexpr int kHungReplyMs = 10 * 60 * 1000;

// Extends FeedDownloadFixture with a helper that builds a run in which many feeds finish quickly
// and one stays pending; the large-run tests use it.
class DownloadRunTest : public FeedDownloadFixture {
 protected:
  // Subscribes to `quickFeeds` feeds of one new article each on `server`, then to
  // one on `slowServer` that never answers.
  void addQuickFeedsAndASlowOne(LoopbackHttpServer& server, LoopbackHttpServer& slowServer, int quickFeeds) {
    // The slow feed answers with an empty RSS document held for kHungReplyMs, so it stays in
    // flight while every quick feed completes.
    slowServer.setReply("/slow.xml", {200, {}, rssDocument({}), kHungReplyMs});
    // Taken once, so every quick article carries the same date.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < quickFeeds; ++n) {
      // Paths run /quick0.xml, /quick1.xml, …; with quickFeeds = 3 the server answers three paths,
      // each with one item whose guid is q0, q1 or q2.
      const QString path = QStringLiteral("/quick%1.xml").arg(n);
      server.setReply(path,
                      {200, {}, rssDocument({{QStringLiteral("q%1").arg(n), "Quick", now, "<p>q</p>", ""}})});
      addFeed({QStringLiteral("Quick %1").arg(n), server.url(path).toString()});
    }
    // The slow feed is subscribed last, after every quick one.
    addFeed({"Slow", slowServer.url("/slow.xml").toString()});
  }
};

// Answers every request with a feed that never ends.
class EndlessFeedServer {
 public:
  // The QTcpServer is created on the calling thread and then moved to thread_, so its socket
  // events run there. listen and the connection handler are set up inside a blocking queued call,
  // so port_ is filled before the constructor returns and url() works at once.
  EndlessFeedServer() {
    thread_.start();
    server_ = new QTcpServer;
    server_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        server_,
        [this] {
          server_->listen(QHostAddress::LocalHost);
          port_ = server_->serverPort();
          QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
            // Takes every pending connection each time the signal fires, since one emission can
            // cover several queued clients.
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
              // There is no Content-Length, and the body opens an rss/channel that is never
              // closed, so a client can stop only by its own limit or by dropping the connection.
              socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n<rss><channel>");
              QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                // After each write completes, another 64 KiB of spaces is queued only while less
                // than 256 KiB is still waiting. With 200 KiB pending, one block is added; at 264
                // KiB the server pauses until the peer reads.
                if (socket->bytesToWrite() < 256 * 1024) socket->write(QByteArray(64 * 1024, ' '));
              });
            }
          });
        },
        Qt::BlockingQueuedConnection);
  }
  // The server must be deleted on the thread that owns it, so the delete runs as a blocking queued
  // call before the thread is stopped and joined; accepted sockets are the server's children and
  // go with it.
  ~EndlessFeedServer() {
    QMetaObject::invokeMethod(
        server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  // The handler never looks at the request, so any path gets the same endless reply.
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/endless.xml").arg(port_); }

 private:
  QThread thread_;
  QTcpServer* server_ = nullptr;
  quint16 port_ = 0;
};

TEST_F(DownloadRunTest, TheWatchdogCancelsAHungDownloadAndTheRunEndsOnceWithOneSave) {
  LoopbackHttpServer server;
  server.setReply("/hung.xml", {200, {}, rssDocument({}), kHungReplyMs});
  server.setReply("/good.xml",
                  {200, {}, rssDocument({{"g", "Good", QDateTime::currentDateTimeUtc(), "<p>g</p>", ""}})});
  const ObjectID hung = addFeed({"Hung", server.url("/hung.xml").toString()});
  const ObjectID good = addFeed({"Good", server.url("/good.xml").toString()});

  TestClock clock(QDateTime::currentMSecsSinceEpoch());
  auto manager = startDownloads(clock);
  ASSERT_TRUE(
      waitUntil([&] { return articles(good).size() == 1 && !server.requests("/hung.xml").isEmpty(); }));
  EXPECT_FALSE(manager->isFinished());

  // watchdogSeconds(2) matches the two feeds of this run; the result is in seconds, hence × 1000
  // for the clock.
  clock.advance(SyncDownloadManagerOperation::watchdogSeconds(2) * 1000);
  ASSERT_TRUE(waitUntil([&] { return manager->isFinished(); }));
  // A run ended by the watchdog records a last download date, unlike the runs called off with
  // cancel() below.
  EXPECT_TRUE(Settings::shared().defaultLastDownloadDate());
  // Taken right at the end, so any later save shows up as a difference.
  const int savesAtTheEnd = saves_.load();

  // The cancelled download's late reply neither ends the run again nor saves.
  waitUntil([] { return false; }, 300);
  // Exactly one end, even though the hung reply may still come in afterwards.
  EXPECT_EQ(managerEnds_.load(), 1);
  EXPECT_EQ(saves_.load(), savesAtTheEnd);
  EXPECT_TRUE(articles(hung).empty());
  // What the good feed brought reached the store.
  context_->performAndWait([&] { EXPECT_FALSE(context_->hasChanges()); });
}

TEST_F(DownloadRunTest, ACancelledRunStopsItsWatchdogAndNeverSaves) {
  LoopbackHttpServer server;
  server.setReply("/hung.xml", {200, {}, rssDocument({}), kHungReplyMs});
  addFeed({"Hung", server.url("/hung.xml").toString()});
  // Counted before the run starts, so the final check demands that no save happened at all.
  const int savesBeforeRun = saves_.load();

  TestClock clock(QDateTime::currentMSecsSinceEpoch());
  auto manager = startDownloads(clock);
  ASSERT_TRUE(waitUntil([&] { return !server.requests("/hung.xml").isEmpty(); }));
  // Cancelled while the hung download is still pending.
  manager->cancel();
  ASSERT_TRUE(waitUntil([&] { return manager->isFinished(); }));

  // Moves the clock 600 s, far beyond the 30 s that watchdogSeconds gives small runs; a watchdog
  // still armed would fire here and end the run a second time.
  clock.advance(10 * 60 * 1000);
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(managerEnds_.load(), 1);
  EXPECT_EQ(saves_.load(), savesBeforeRun);
  // A cancelled run leaves no last download date.
  EXPECT_FALSE(Settings::shared().defaultLastDownloadDate());
}

// A large run saves once at its end; called off before (a quit), it still keeps
// what its finished downloads brought in, and only that.
TEST_F(DownloadRunTest, ACancelledLargeRunKeepsTheArticlesItHadDownloaded) {
  LoopbackHttpServer server, slowServer;
  // With 300 quick feeds, the merged article count to wait for is 300.
  constexpr int kQuickFeeds = 300;
  addQuickFeedsAndASlowOne(server, slowServer, kQuickFeeds);
  const int savesBefore = saves_.load();
  // Counts every Item in the fixture's context, run on the context's queue; it measures progress
  // because nothing is saved mid-run.
  const auto mergedArticles = [&] {
    qsizetype count = 0;
    context_->performAndWait(
        [&] { count = qsizetype(context_->fetch(FetchRequest(Item::entity())).size()); });
    return count;
  };

  TestClock clock(QDateTime::currentMSecsSinceEpoch());
  auto manager = startDownloads(clock);
  // Waits until all quick articles are merged and the slow feed has been requested, so the cancel
  // below hits a run with work done and one download still open.
  ASSERT_TRUE(waitUntil([&] { return mergedArticles() == kQuickFeeds && !slowServer.requests().isEmpty(); }));
  // Merged but not yet saved: the large run holds its save back until it ends.
  EXPECT_EQ(saves_.load(), savesBefore);

  manager->cancel();
  // Even after cancel(), the run makes exactly one save, which writes the merged articles out;
  // after it the context holds no unsaved changes.
  ASSERT_TRUE(waitUntil([&] { return manager->isFinished() && saves_.load() == savesBefore + 1; }));
  context_->performAndWait([&] { EXPECT_FALSE(context_->hasChanges()); });
  EXPECT_EQ(mergedArticles(), kQuickFeeds);
  // The run did not end: its date stays for the next one.
  EXPECT_FALSE(Settings::shared().defaultLastDownloadDate());
  // An extra 300 ms to catch a late second save or end.
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(saves_.load(), savesBefore + 1);
  EXPECT_EQ(managerEnds_.load(), 1);
}

TEST_F(DownloadRunTest, WatchdogGrowsWithTheRunUnlessTheUserFixedIt) {
  // Pairs of downloads and expected seconds: 0 and 150 both give 30, 250 gives 50 and 1000 gives
  // 250.
  for (const auto& [downloads, seconds] :
       std::vector<std::pair<int, qint64>>{{0, 30}, {150, 30}, {250, 50}, {1000, 250}})
    EXPECT_EQ(SyncDownloadManagerOperation::watchdogSeconds(downloads), seconds) << downloads;
  // A timeout set in Settings replaces the computed value, so 1000 downloads then give 120.
  Settings::shared().setDefaultDownloadTimeout(120);
  EXPECT_EQ(SyncDownloadManagerOperation::watchdogSeconds(1000), 120);
}

TEST_F(DownloadRunTest, BadFeedsEndWithALoggedErrorWhileTheOthersContinue) {
  LoopbackHttpServer server;
  EndlessFeedServer endless;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  server.setReply("/good.xml", {200, {}, rssDocument({{"g", "Good", now, "<p>g</p>", ""}})});
  // Declared as RSS, but the body is bytes no feed parser accepts; the explicit length 12 keeps
  // every byte of the literal.
  server.setReply(
      "/garbage.xml",
      {200, {{"Content-Type", "application/rss+xml"}}, QByteArray("\x01\x02garbage\xff\xfe", 12)});
  server.setReply("/page.xml",
                  {200, {{"Content-Type", "text/html"}}, "<html><body><p>Not a feed</p></body></html>"});
  // Redirects to itself, so following it never reaches a document.
  server.setReply("/loop.xml", {302, {{"Location", "/loop.xml"}}, {}});
  // A 200 with an empty body after the long delay; only the watchdog can end this one.
  server.setReply("/silent.xml", {200, {}, {}, kHungReplyMs});
  server.setReply("/gone.xml", {410, {}, "gone"});

  struct BadFeed {
    QString title;
    QString url;
    QString logged;  // what the log names it by
  };
  // User info is added to the Gone address; the log must name that address without it.
  QUrl withCredentials = server.url("/gone.xml");
  withCredentials.setUserInfo(QStringLiteral("reader:s3cret"));
  // An empty logged string exempts a feed from the log check. The Silent feed uses it because it
  // fails only after the clock moves.
  const std::vector<BadFeed> badFeeds = {
      {"Garbage", server.url("/garbage.xml").toString(),
       "Parse error for " + server.url("/garbage.xml").toString()},
      {"Page", server.url("/page.xml").toString(), "Parse error for " + server.url("/page.xml").toString()},
      {"Loop", server.url("/loop.xml").toString(), "Parse error for " + server.url("/loop.xml").toString()},
      {"Endless", endless.url(), "Parse error for " + endless.url()},
      {"Local file", QStringLiteral("file:///etc/passwd"), "Parse error for file:///etc/passwd"},
      {"Silent", server.url("/silent.xml").toString(), QString()},
      {"Gone", withCredentials.toString(), "HTTP 410: " + server.url("/gone.xml").toString()},
  };
  std::vector<ObjectID> badIDs;
  // IDs are kept in the same order as badFeeds, so the checks below can name each feed by title.
  for (const BadFeed& feed : badFeeds) badIDs.push_back(addFeed({feed.title, feed.url}));
  const ObjectID good = addFeed({"Good", server.url("/good.xml").toString()});

  // Every feed but the silent one ends by itself, however long the machine takes;
  // only then does the watchdog end the silent one.
  TestClock clock(QDateTime::currentMSecsSinceEpoch());
  auto manager = startDownloads(clock);
  // True once every bad feed that has a logged line can be found in the log text.
  const auto everyBadFeedLogged = [&] {
    const QString log = logText();
    return std::all_of(badFeeds.begin(), badFeeds.end(), [&](const BadFeed& feed) {
      return feed.logged.isEmpty() || log.contains(feed.logged);
    });
  };
  ASSERT_TRUE(waitUntil([&] { return articles(good).size() == 1 && everyBadFeedLogged(); }));
  // Seven bad feeds plus the good one, so the clock moves by watchdogSeconds(8).
  clock.advance(SyncDownloadManagerOperation::watchdogSeconds(int(badFeeds.size()) + 1) * 1000);
  ASSERT_TRUE(waitUntil([&] { return manager->isFinished(); }));

  EXPECT_EQ(managerEnds_.load(), 1);
  EXPECT_EQ(articles(good).size(), 1u);
  for (size_t index = 0; index < badFeeds.size(); ++index)
    EXPECT_TRUE(articles(badIDs[index]).empty()) << badFeeds[index].title.toStdString();
  // The user info put on the Gone address must not appear anywhere in the log.
  EXPECT_FALSE(logText().contains(QStringLiteral("s3cret")));
}

// A large run saves once at its end; one slow feed must not keep the others'
// articles out of sight until then.
TEST_F(DownloadRunTest, ASlowFeedDoesNotKeepTheArticlesOfALargeRunOutOfSight) {
  LoopbackHttpServer server, slowServer;
  constexpr int kQuickFeeds = 200;
  addQuickFeedsAndASlowOne(server, slowServer, kQuickFeeds);
  // Counts itemsUpdated notifications; it is atomic because the observer may run on a thread other
  // than the test's.
  std::atomic<int> updates{0};
  const auto observer = NotificationCenter::defaultCenter().addObserver(
      QString(NotificationName::itemsUpdated), QVariant(), [&](const Notification&) { ++updates; });
  const int savesBefore = saves_.load();
  const auto mergedArticles = [&] {
    qsizetype count = 0;
    context_->performAndWait(
        [&] { count = qsizetype(context_->fetch(FetchRequest(Item::entity())).size()); });
    return count;
  };

  TestClock clock(QDateTime::currentMSecsSinceEpoch());
  auto manager = startDownloads(clock);
  ASSERT_TRUE(waitUntil([&] { return mergedArticles() == kQuickFeeds && !slowServer.requests().isEmpty(); }));
  // While this large run is open, the manager reports UpdatePolicy::never.
  EXPECT_EQ(manager->updatePolicy(), UpdatePolicy::never);
  EXPECT_EQ(saves_.load(), savesBefore);

  // Advancing by kInterimSaveSeconds must bring one interim save and one itemsUpdated notification
  // while the slow feed still holds the run open.
  clock.advance(SyncDownloadManagerOperation::kInterimSaveSeconds * 1000);
  ASSERT_TRUE(waitUntil([&] { return saves_.load() == savesBefore + 1 && updates.load() == 1; }));
  context_->performAndWait([&] { EXPECT_FALSE(context_->hasChanges()); });
  EXPECT_FALSE(manager->isFinished());

  manager->cancel();
  ASSERT_TRUE(waitUntil([&] { return manager->isFinished(); }));
  // Removed before the test's locals go away, since the handler captures updates by reference.
  NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(DownloadRunTest, AFailingFeedIsMarkedWithWhyUntilItAnswersAgain) {
  LoopbackHttpServer server;
  const QByteArray good = rssDocument({{"g", "Good", QDateTime::currentDateTimeUtc(), "<p>g</p>", ""}});
  server.setReply("/good.xml", {200, {}, good});
  server.setReply("/missing.xml", {404, {}, "missing"});
  server.setReply("/down.json", {503, {}, "down"});
  server.setReply("/page.xml",
                  {200, {{"Content-Type", "text/html"}}, "<html><body><p>Not a feed</p></body></html>"});
  server.setReply("/hung.xml", {200, {}, rssDocument({}), kHungReplyMs});

  struct Case {
    QString title;
    QString path;
    std::optional<QString> type;
    QString error;  // empty: no mark
  };
  // Down uses a .json path and the json type, so the recovery below answers it with a JSON Feed
  // instead of RSS.
  const std::vector<Case> cases = {
      {"Good", "/good.xml", QStringLiteral("rss"), QString()},
      {"Missing", "/missing.xml", QStringLiteral("rss"), "The feed's server answered with error 404."},
      {"Down", "/down.json", QStringLiteral("json"), "The feed's server answered with error 503."},
      {"Page", "/page.xml", QStringLiteral("rss"), "The address does not lead to an RSS or Atom feed."},
      {"Hung", "/hung.xml", QStringLiteral("rss"), "The feed did not answer in time."},
  };
  std::vector<ObjectID> ids;
  for (const Case& feed : cases)
    ids.push_back(addFeed({feed.title, server.url(feed.path).toString(), feed.type}));
  // Reads the shared error record by feed ID; an empty optional means the feed carries no mark.
  const auto errorOf = [&](size_t index) { return FeedDownloadErrors::shared().error(ids[index]); };

  TestClock clock(QDateTime::currentMSecsSinceEpoch());
  auto manager = startDownloads(clock);
  // Every feed but the hung one ends by itself; then the watchdog gives up on it.
  ASSERT_TRUE(
      waitUntil([&] { return articles(ids[0]).size() == 1 && errorOf(1) && errorOf(2) && errorOf(3); }));
  // The hung feed has no mark yet, because only the watchdog can end it.
  EXPECT_FALSE(errorOf(4));
  // Five feeds in this run, so the clock moves by watchdogSeconds(5).
  clock.advance(SyncDownloadManagerOperation::watchdogSeconds(int(cases.size())) * 1000);
  ASSERT_TRUE(waitUntil([&] { return manager->isFinished(); }));
  for (size_t index = 0; index < cases.size(); ++index)
    EXPECT_EQ(errorOf(index).value_or(QString()), cases[index].error) << cases[index].title.toStdString();

  // The feeds come back: the next run takes every mark away.
  for (const Case& feed : cases)
    if (feed.path != "/good.xml")
      server.setReply(feed.path,
                      {200, {}, feed.type == QStringLiteral("json") ? jsonFeedDocument({}) : good});
  // A second run in which every server answers with a valid document; every mark must now be gone.
  ASSERT_TRUE(runDownloads());
  for (size_t index = 0; index < cases.size(); ++index)
    EXPECT_FALSE(errorOf(index)) << cases[index].title.toStdString();
}

}  // namespace
}  // namespace tidewell::test
