// Quitting the program while a refresh of many feeds is under way: the quit ends
// within its bound, what came in before is stored, and a start during the quit
// waits for it and then runs.
#include "app/AppDelegate.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QFileInfo>
#include <QProcess>

#include <signal.h>

#include <atomic>
#include <cstdio>

namespace tidewell::e2e {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpRequest;
using test::LoopbackHttpServer;

constexpr int kFeeds = 50000;
// Feeds answered before the quit: the refresh is well under way.
constexpr int kAnsweredBeforeQuit = 1000;
constexpr int kHeldReplyMs = 10 * 60 * 1000;
// What the program may take past its own bound to leave: the process's teardown.
constexpr qint64 kTeardownMs = 5000;

QString feedPath(int feed) {
  return QStringLiteral("/feed%1.xml").arg(feed);
}

QByteArray feedDocument(int feed) {
  const QByteArray date =
      QLocale::c()
          .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
          .toLatin1() +
      " +0000";
  const QByteArray number = QByteArray::number(feed);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Tide gauge " +
         number + "</title><link>https://example.org/" + number + "/</link><item><title>Reading " + number +
         "</title><link>https://example.org/" + number + "/1</link><guid>gauge-" + number +
         "-1</guid><pubDate>" + date +
         "</pubDate><description>High water</description></item></channel></rss>";
}

// Subscribes the home's store to every feed, as a long-used installation would be.
void subscribe(const LoopbackHttpServer& server) {
  CoreDataStackManager stack;
  ManagedObjectContext& context = *stack.backgroundManagedObjectContext();
  context.performAndWait([&] {
    for (int feed = 0; feed < kFeeds; ++feed) {
      auto* channel = context.insertNewObject<Channel>(Channel::entity());
      channel->setGuid(QStringLiteral("gauge-%1").arg(feed));
      channel->setTitle(QStringLiteral("Tide gauge %1").arg(feed));
      channel->setUrl(server.url(feedPath(feed)).toString());
      channel->setType(QStringLiteral("rss"));
      channel->setSystem(false);
      channel->setSync(-1);
    }
    ASSERT_FALSE(context.save());
  });
  stack.closePersistentStores();
}

qint64 storedArticles() {
  CoreDataStackManager stack;
  ManagedObjectContext& context = *stack.backgroundManagedObjectContext();
  qint64 count = 0;
  context.performAndWait([&] { count = context.count(FetchRequest(Item::entity())); });
  stack.closePersistentStores();
  return count;
}

QProcessEnvironment programEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("TIDEWELL_SECRETS_BACKEND"), QStringLiteral("memory"));
  return environment;
}

TEST(Quit, DuringARefreshOfFiftyThousandFeedsEndsInTimeKeepsWhatCameInAndLetsTheNextStartRun) {
  LoopbackHttpServer server;
  std::atomic<bool> holding{false};
  std::atomic<int> answered{0};
  for (int feed = 0; feed < kFeeds; ++feed) {
    server.setHandler(feedPath(feed), [feed, &holding, &answered](const LoopbackHttpRequest&) {
      if (holding)
        return LoopbackHttpReply{.status = 200, .body = feedDocument(feed), .delayMs = kHeldReplyMs};
      ++answered;
      return LoopbackHttpReply{.status = 200, .body = feedDocument(feed)};
    });
  }
  ASSERT_NO_FATAL_FAILURE(subscribe(server));

  QProcess first;
  first.setProcessEnvironment(programEnvironment());
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(QStringLiteral(TIDEWELL_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted()) << first.errorString().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return answered.load() >= kAnsweredBeforeQuit; }, 8 * 60 * 1000))
      << "the refresh never got going: " << answered.load() << " feeds answered";
  // From here on every feed keeps the program waiting, as slow servers do.
  holding = true;
  const int answeredBeforeQuit = answered.load();
  QElapsedTimer quitting;
  quitting.start();
  ASSERT_EQ(::kill(pid_t(first.processId()), SIGTERM), 0);

  // A start while the first one quits is neither handed to it nor lost.
  const QString socket =
      qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quorvik.Tidewell/instance");
  ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(socket); }))
      << "the quitting program still takes later starts";
  QProcess second;
  second.setProcessEnvironment(programEnvironment());
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(QStringLiteral(TIDEWELL_PROGRAM), {});
  ASSERT_TRUE(second.waitForStarted()) << second.errorString().toStdString();

  ASSERT_TRUE(test::waitForExit(first, 5 * 60 * 1000));
  const qint64 quitMs = quitting.elapsed();
  EXPECT_LE(quitMs, AppDelegate::kQuitBoundMilliseconds + kTeardownMs);
  std::printf("quit during a refresh of %d feeds: %lld ms\n", kFeeds, static_cast<long long>(quitMs));

  EXPECT_EQ(second.state(), QProcess::Running) << "the start during the quit ended";
  EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(socket); }))
      << "the start during the quit never ran";
  // It only waits on held feeds, and has stored nothing of its own yet.
  second.kill();
  ASSERT_TRUE(test::waitForExit(second));

  // Every feed answered before the quit has its article stored, but for those the
  // refresh was still reading when it was called off.
  const qint64 stored = storedArticles();
  EXPECT_GE(stored, answeredBeforeQuit - 2 * 25) << "of " << answeredBeforeQuit << " answered";
}

}  // namespace
}  // namespace tidewell::e2e
