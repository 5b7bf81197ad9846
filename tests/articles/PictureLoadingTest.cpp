// Pictures of article rows from a loopback server: sizing by layout, failures,
// refused addresses, the page lookup an unread article's small poster starts, and
// the content's own picture taken when the page has none.
#include "articles/FeedItemsModel.h"
#include "articles/FeedItemsViewController.h"
#include "articles/ThumbnailLoader.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"
#include "tests/support/TestPictures.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpServer;
using test::waitUntil;

// The Content-Type is always image/png, even for bodies that are not pictures, so each failure in
// these tests comes from the bytes themselves and not from the header.
LoopbackHttpReply picture(const QByteArray& body) {
  LoopbackHttpReply reply;
  reply.headers = {{"Content-Type", "image/png"}};
  reply.body = body;
  return reply;
}

class ThumbnailLoaderTest : public ::testing::Test {
 protected:
  // Registers three decodable sizes and two bodies that cannot be decoded. The /missing.png path
  // used later is never registered, so it gets the server's not-found answer.
  void SetUp() override {
    server_.setReply(QStringLiteral("/200.png"), picture(test::pngPicture(200, 120)));
    server_.setReply(QStringLiteral("/800.png"), picture(test::pngPicture(800, 400)));
    server_.setReply(QStringLiteral("/1200.png"), picture(test::pngPicture(1200, 600)));
    server_.setReply(QStringLiteral("/text.png"), picture("this is not a picture"));
    // Only the first 60 bytes of a 400x400 PNG are kept, so the body starts like a picture but
    // does not hold a whole one.
    server_.setReply(QStringLiteral("/truncated.png"), picture(test::pngPicture(400, 400).left(60)));
  }

  // Loads and waits for the outcome: true when it became ready.
  bool load(const QString& path, int layout, QSize size, bool unread) {
    ThumbnailLoader::Request request;
    // The guid joins path, layout and read state, e.g. "/200.png2u" against "/200.png2r". This
    // lets the unread and read loads of one file get separate cache and failure entries.
    request.guid = path + QString::number(layout) + (unread ? QStringLiteral("u") : QStringLiteral("r"));
    request.url = server_.url(path);
    request.layout = layout;
    request.size = size;
    request.unread = unread;
    // The spies exist before load() is called, so a signal sent during load() itself is still
    // counted.
    QSignalSpy ready(&loader_, &ThumbnailLoader::pictureReady);
    QSignalSpy failed(&loader_, &ThumbnailLoader::pictureFailed);
    loader_.load(request);
    // EXPECT rather than ASSERT lets a timeout fall through to return false, and the caller's
    // ASSERT_TRUE then stops the test.
    EXPECT_TRUE(waitUntil([&] { return ready.count() + failed.count() > 0; }));
    last_ = request.guid;
    // Success means exactly one pictureReady. A failure or a timeout leaves the count at 0 and
    // gives false.
    return ready.count() == 1;
  }

  LoopbackHttpServer server_;
  ThumbnailLoader loader_{UrlSession::shared()};
  QString last_;
};

TEST_F(ThumbnailLoaderTest, PostersAndThumbnailsAreSizedForTheirLayout) {
  const QSize poster(300, 141);
  ASSERT_TRUE(load(QStringLiteral("/1200.png"), 2, poster, true));
  EXPECT_EQ(loader_.cachedImage(last_)->size(), poster);  // wide posters are redrawn to the list's width
  ASSERT_TRUE(load(QStringLiteral("/800.png"), 2, poster, true));
  EXPECT_EQ(loader_.cachedImage(last_)->size(), QSize(800, 400));  // mid-sized ones are kept as they are

  // This spy is created only now, so its count of 1 belongs to the small unread poster below.
  QSignalSpy small(&loader_, &ThumbnailLoader::posterTooSmall);
  ASSERT_TRUE(load(QStringLiteral("/200.png"), 2, poster, true));
  EXPECT_FALSE(loader_.cachedImage(last_));  // shown once, not cached, and a reason to look further
  // takeUncachedImage hands over the one-off image. Its width of 200 shows it was not scaled up to
  // the 300-wide poster slot.
  EXPECT_EQ(loader_.takeUncachedImage(last_)->width(), 200);
  EXPECT_EQ(small.count(), 1);
  // The same file read, not unread: the guid now ends in "r", so this is a fresh load rather than
  // a reuse of the entry above.
  ASSERT_TRUE(load(QStringLiteral("/200.png"), 2, poster, false));
  EXPECT_EQ(loader_.cachedImage(last_)->width(), 200);  // a read article's small poster is kept

  // With layout 0, every source ends at exactly 64x64, whether it started smaller or larger.
  // Unlike posters, thumbnails are scaled both up and down.
  for (const char* path : {"/200.png", "/800.png", "/1200.png"}) {
    ASSERT_TRUE(load(QLatin1String(path), 0, QSize(64, 64), true));
    EXPECT_EQ(loader_.cachedImage(last_)->size(), QSize(64, 64)) << path;
  }
}

TEST_F(ThumbnailLoaderTest, MissingBrokenAndForeignPicturesFailOnce) {
  // These are the three failure kinds: not found, a body that is not an image, and a truncated
  // image.
  for (const char* path : {"/missing.png", "/text.png", "/truncated.png"}) {
    EXPECT_FALSE(load(QLatin1String(path), 0, QSize(64, 64), true)) << path;
    EXPECT_TRUE(loader_.hasFailed(last_)) << path;
  }
  // last_ now holds the truncated picture's guid. The request count taken here is compared after
  // asking for that guid again.
  const qsizetype requests = server_.requests().size();
  ThumbnailLoader::Request again;
  again.guid = last_;
  again.url = server_.url(QStringLiteral("/truncated.png"));
  loader_.load(again);
  // There is no spy to wait on, so one pass of events gives a queued fetch the chance to reach the
  // server if one was started.
  QApplication::processEvents();
  EXPECT_EQ(server_.requests().size(), requests);  // a failed picture is not asked for again

  ThumbnailLoader::Request request;
  request.guid = QStringLiteral("file");
  // A file URL still ends in pictureFailed, so callers hear of it in the same way as a network
  // failure.
  request.url = QUrl(QStringLiteral("file:///etc/passwd"));
  QSignalSpy failed(&loader_, &ThumbnailLoader::pictureFailed);
  loader_.load(request);
  ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
  // isFetchable is static and judges the address alone: a data URL is refused and a loopback http
  // URL is accepted.
  EXPECT_FALSE(ThumbnailLoader::isFetchable(QUrl(QStringLiteral("data:image/png;base64,AAAA"))));
  EXPECT_TRUE(ThumbnailLoader::isFetchable(server_.url(QStringLiteral("/200.png"))));
}

TEST(PictureLookupTest, AnUnreadArticlesSmallPosterLooksUpItsPageOnce) {
  LoopbackHttpServer server;
  // The 120x80 poster is the small one. The page's og:image meta tag points at a 1200x600 picture
  // on the same server.
  server.setReply(QStringLiteral("/small.png"), picture(test::pngPicture(120, 80)));
  LoopbackHttpReply page;
  page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  page.body = "<html><head><meta property=\"og:image\" content=\"" +
              server.url(QStringLiteral("/1200.png")).toEncoded() + "\"></head><body>Quay</body></html>";
  server.setReply(QStringLiteral("/article"), page);
  server.setReply(QStringLiteral("/1200.png"), picture(test::pngPicture(1200, 600)));

  ManagedObjectContext& view = *CoreDataStackManager::shared().managedObjectContext();
  // rollback drops unsaved changes. The loops then delete every item, channel and category, so
  // rows from earlier tests do not show in this list.
  view.rollback();
  for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
    for (ManagedObject* object : view.fetch(FetchRequest(entity))) view.deleteObject(object);
  auto* feed = view.insertNewObject<Channel>(Channel::entity());
  feed->setGuid(QStringLiteral("https://example.org/feed"));
  feed->setTitle(QStringLiteral("Harbour Log"));
  feed->setSystem(false);
  feed->setSync(0);
  auto* item = view.insertNewObject<Item>(Item::entity());
  item->setGuid(QStringLiteral("poster-item"));
  item->setIdentifier(QStringLiteral("poster-item"));
  item->setTitle(QStringLiteral("Lighthouse open day"));
  item->setSummary(QStringLiteral("More than nine hundred visitors climbed the steps."));
  item->setPoster(server.url(QStringLiteral("/small.png")).toString());
  item->setLink(server.url(QStringLiteral("/article")).toString());
  item->setSync(0);
  item->setDate(QDateTime::currentDateTime());
  item->setItemChannel(feed);
  ASSERT_FALSE(view.save());

  // This is the same value as the poster layout in the loader tests above.
  Settings::shared().setDefaultListType(2);
  TestClock clock;
  FeedItemsViewController list(clock, UrlSession::shared());
  list.resize(420, 640);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.showList(feed, {});
  ASSERT_TRUE(waitUntil(
      [&] {
        // Each round runs events and repaints the viewport, because in this test the row's drawing
        // is what drives the picture loads. The loop ends once the item's poster has been
        // rewritten to the page's picture, within 10000 ms.
        QApplication::processEvents();
        list.tableView()->viewport()->repaint();
        return item->poster() == server.url(QStringLiteral("/1200.png")).toString();
      },
      10000));
  // Exactly one page request is made. A further repaint and event pass below must not start
  // another.
  EXPECT_EQ(server.requests(QStringLiteral("/article")).size(), 1);
  list.tableView()->viewport()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(server.requests(QStringLiteral("/article")).size(), 1);
  // The page's picture replaces the small one in the row.
  ASSERT_TRUE(waitUntil([&] {
    list.tableView()->viewport()->repaint();
    return !server.requests(QStringLiteral("/1200.png")).isEmpty() &&
           list.thumbnailLoader()->cachedImage(QStringLiteral("poster-item\n") + *item->poster());
  }));
  // Removing the key restores the default list type for later tests. Waiting on the service queue
  // ends the test only after queued work has finished, before server and list are destroyed.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultListType"));
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
}

TEST(PictureLookupTest, AnArticleWhosePageHasNoPictureTakesTheFirstPictureOfItsContent) {
  LoopbackHttpServer server;
  LoopbackHttpReply page;
  page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  // The page has no picture, so the content's picture is the only one the item offers.
  page.body = "<html><head><title>Quay</title></head><body>No picture here.</body></html>";
  server.setReply(QStringLiteral("/entry"), page);
  server.setReply(QStringLiteral("/crane.png"), picture(test::pngPicture(640, 400)));
  const QString crane = server.url(QStringLiteral("/crane.png")).toString();

  ManagedObjectContext& view = *CoreDataStackManager::shared().managedObjectContext();
  view.rollback();
  for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
    for (ManagedObject* object : view.fetch(FetchRequest(entity))) view.deleteObject(object);
  auto* feed = view.insertNewObject<Channel>(Channel::entity());
  feed->setGuid(QStringLiteral("https://example.org/atom"));
  feed->setTitle(QStringLiteral("Harbour Atom"));
  feed->setSystem(false);
  feed->setSync(0);
  // An Atom entry: no media, no poster, a picture inside its content.
  auto* item = view.insertNewObject<Item>(Item::entity());
  item->setGuid(QStringLiteral("atom-entry"));
  item->setIdentifier(QStringLiteral("atom-entry"));
  item->setTitle(QStringLiteral("New crane at the quay"));
  item->setSummary(QStringLiteral("The new crane lifted its first container this morning."));
  // The img src is the loopback crane URL, so the expected poster can be compared as an exact
  // string.
  item->setContent(QStringLiteral("<p>The crane:</p><img src=\"") + crane + QStringLiteral("\" alt=\"crane\">"));
  item->setLink(server.url(QStringLiteral("/entry")).toString());
  item->setSync(0);
  item->setDate(QDateTime::currentDateTime());
  item->setItemChannel(feed);
  ASSERT_FALSE(view.save());

  // This setting is turned on before the list is shown and removed again at the end of the test.
  Settings::shared().setDefaultScanMetadata(true);
  TestClock clock;
  FeedItemsViewController list(clock, UrlSession::shared());
  list.resize(420, 640);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.showList(feed, {});
  ASSERT_TRUE(waitUntil(
      [&] {
        QApplication::processEvents();
        list.tableView()->viewport()->repaint();
        // poster() is optional, so an item with no poster never compares equal and the wait goes
        // on until its timeout.
        return item->poster() == crane;
      },
      10000))
      << item->poster().value_or(QStringLiteral("(no poster)")).toStdString();
  // The page is fetched once, even though it holds no picture.
  EXPECT_EQ(server.requests(QStringLiteral("/entry")).size(), 1);
  // The row then shows that picture rather than a tile.
  ASSERT_TRUE(waitUntil([&] {
    list.tableView()->viewport()->repaint();
    // A request for the crane shows the row went on to load the picture it took from the content.
    return !server.requests(QStringLiteral("/crane.png")).isEmpty();
  }));
  // Restores the setting and drains the service queue, as at the end of the test above.
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultScanMetadata"));
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
}

}  // namespace
}  // namespace tidewell
