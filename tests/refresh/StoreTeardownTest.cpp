#include "refresh/SyncDownloadOperation.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/refresh/FeedDownloadFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QScopeGuard>
#include <QThread>

#include <atomic>

namespace tidewell::test {
namespace {

// A feed whose answer stops halfway: the headers promise far more than ever comes.
LoopbackHttpReply cutOffMidReply() {
  return {.rawResponse =
              "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: 100000\r\n\r\n"
              "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Cut",
          .keepOpen = true};
}

class StoreTeardownTest : public FeedDownloadFixture {
 protected:
  // Lets the stack go the way quitting does; the answer watches its background
  // context, which lives on only while work that holds it does.
  std::weak_ptr<ManagedObjectContext> tearDownStack() {
    std::weak_ptr<ManagedObjectContext> background = store_->stack->backgroundContextReference();
    store_.reset();
    context_ = nullptr;
    return background;
  }
};

// The stack's teardown cancels the run's downloads still on their way; their
// completions run before the contexts go, so the run ends once and nothing reaches
// a destroyed context (the sanitizer build would report it).
TEST_F(StoreTeardownTest, ADownloadCutOffMidReplyEndsBeforeTheStackItWritesIntoIsGone) {
  LoopbackHttpServer server;
  server.setReply("/cut.xml", cutOffMidReply());
  server.setReply("/good.xml",
                  {.body = rssDocument({{"g", "Good", QDateTime::currentDateTimeUtc(), "<p>g</p>", ""}})});
  addFeed({"Cut", server.url("/cut.xml").toString()});
  const ObjectID good = addFeed({"Good", server.url("/good.xml").toString()});

  auto manager = startDownloads();
  ASSERT_TRUE(
      waitUntil([&] { return articles(good).size() == 1 && !server.requests("/cut.xml").isEmpty(); }));
  EXPECT_FALSE(manager->isFinished());

  const std::weak_ptr<ManagedObjectContext> background = tearDownStack();
  ASSERT_TRUE(waitUntil([&] { return manager->isFinished(); }));
  EXPECT_EQ(managerEnds_.load(), 1);
  manager.reset();
  EXPECT_TRUE(waitUntil([&] { return background.expired(); }));
}

// A download whose request is not in the stack's group (as a source's own client
// sends it) holds its context itself: a reply that comes after the stack has gone
// finds the context still there, and the context goes when the download ends.
TEST_F(StoreTeardownTest, AReplyAfterTheStackIsGoneFindsTheContextItsDownloadHolds) {
  std::atomic<bool> released{false};
  LoopbackHttpServer server;
  // The reply is held back until the stack is gone, however slow the machine.
  server.setHandler("/late.xml", [&released](const LoopbackHttpRequest&) {
    while (!released) QThread::msleep(5);
    return LoopbackHttpReply{.body = rssDocument({{"l", "Late", QDateTime::currentDateTimeUtc(), "<p>l</p>", ""}})};
  });
  const auto releaseBeforeTheServerStops = qScopeGuard([&] { released = true; });
  const ObjectID feedID = addFeed({"Late", server.url("/late.xml").toString()});

  std::shared_ptr<SyncDownloadOperation> download;
  context_->performAndWait([&] {
    auto* feed = qobject_cast<Channel*>(context_->existingObject(feedID));
    download = std::make_shared<SyncDownloadOperation>(feed, QDateTime::currentDateTimeUtc().addDays(-7),
                                                       UpdatePolicy::standard);
  });
  download->setManagedObjectContext(store_->stack->backgroundContextReference());
  queue_.addOperation(download);
  ASSERT_TRUE(waitUntil([&] { return !server.requests("/late.xml").isEmpty(); }));

  const std::weak_ptr<ManagedObjectContext> background = tearDownStack();
  released = true;
  ASSERT_TRUE(waitUntil([&] { return download->isFinished(); }));
  EXPECT_FALSE(background.expired());  // the download's own hold
  download.reset();
  EXPECT_TRUE(waitUntil([&] { return background.expired(); }));
}

}  // namespace
}  // namespace tidewell::test
