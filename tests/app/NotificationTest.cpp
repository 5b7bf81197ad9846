/*
 * Drives notifications end to end and checks their helpers on their own. The first test registers
 * a fake desktop notification server on the session bus. It serves a feed and two enclosure
 * pictures from a loopback web server, stores a channel for that feed and runs a local sync. It
 * then inspects what reached the server, clicks the first notification and removes the channel
 * again. The other tests call the summary wording and the picture store directly, and the helpers
 * above them build a PNG whose header claims a huge size while its checksum stays valid.
 */
#include "app/AppDelegate.h"
#include "app/NotificationPicture.h"
#include "app/UserNotificationOperation.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "tests/app/LaunchedShell.h"
#include "tests/platform/desktop/FakeNotificationServer.h"
#include "tests/platform/desktop/FakeSessionService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"
#include "tests/support/TestPictures.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Computes the checksum PNG chunks carry, bit by bit: the register starts all ones, each byte is
// folded in low bit first, and the result is inverted at the end.
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xffffffffu;
  for (const char byte : bytes) {
    crc ^= quint8(byte);
    // 0u - (crc & 1u) is all ones when the bit shifted out is set and zero otherwise, so the
    // polynomial is XORed in only for set bits, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A well-formed PNG whose header claims 60,000 × 60,000 pixels: decoding it
// would take gigabytes.
QByteArray decompressionBomb() {
  // PNG fixes the offsets: an 8-byte signature, then the header chunk's 4-byte length at 8 and its
  // type at 12, so its data starts at 16 with width and height as 4-byte big-endian values. At 4
  // bytes a pixel, 60,000 × 60,000 would decode to about 14.4 GB.
  QByteArray png = pngPicture(8, 8);
  // Writes most significant byte first: 60000 is 0x0000EA60, stored as 00 00 EA 60.
  const auto put = [&png](int offset, quint32 value) {
    for (int i = 0; i < 4; ++i) png[offset + i] = char((value >> (24 - 8 * i)) & 0xff);
  };
  put(16, 60000);
  put(20, 60000);
  // The header's 13 data bytes end where the checksum sits, so the file stays well-formed and must
  // be refused for its size, not for a broken checksum.
  put(29, crc32(png.mid(12, 17)));  // the header chunk's checksum over its type and data
  return png;
}

// Two items with one image enclosure each, the first pointing at the real picture and the second
// at the bomb, so one sync yields one article of each kind.
QByteArray feedDocument(const QUrl& picture, const QUrl& bomb) {
  return QStringLiteral(R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Loopback News</title><link>https://example.com/</link>
<item><title>Harbour reopens</title><link>https://example.com/1</link><guid>n-1</guid>
<enclosure url="%1" type="image/png" length="1"/></item>
<item><title>Storm passes</title><link>https://example.com/2</link><guid>n-2</guid>
<enclosure url="%2" type="image/png" length="1"/></item>
</channel></rss>)")
      .arg(picture.toString(), bomb.toString())
      .toUtf8();
}

TEST(NotificationTest, NewArticlesOfALoopbackFeedReachTheNotificationServerWithLocalPictures) {
  // The fake server lives on the session bus, so without one there is nothing to test against.
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no D-Bus session bus";
  LaunchedShell& shell = LaunchedShell::instance();
  FakeNotificationServer server(
      {QStringLiteral("body"), QStringLiteral("actions"), QStringLiteral("body-images")});
  FakeSessionService service(&server, QStringLiteral("org.freedesktop.Notifications"),
                             QStringLiteral("/org/freedesktop/Notifications"));
  // Registration fails when the well-known name is already owned; the rest of the test relies on
  // the requests arriving at this server.
  ASSERT_TRUE(service.isRegistered());

  LoopbackHttpServer web;
  // The feed's enclosures point back at this server, so every picture fetch goes to the loopback
  // address the hints must never reveal.
  web.setReply(QStringLiteral("/picture.png"), {200, {{"Content-Type", "image/png"}}, pngPicture(900, 600)});
  web.setReply(QStringLiteral("/bomb.png"), {200, {{"Content-Type", "image/png"}}, decompressionBomb()});
  web.setReply(QStringLiteral("/feed.xml"),
               {200,
                {{"Content-Type", "application/rss+xml"}},
                feedDocument(web.url(QStringLiteral("/picture.png")), web.url(QStringLiteral("/bomb.png")))});

  Settings& settings = Settings::shared();
  settings.setDefaultSummarizeNotifications(5);
  settings.setDefaultIncludeNotificationImage(true);
  ManagedObjectContext& context = *CoreDataStackManager::shared().backgroundManagedObjectContext();
  // performAndWait runs the block on the background context and returns only when it is done, so
  // the channel is saved before the sync starts.
  context.performAndWait([&] {
    auto* channel = context.insertNewObject<Channel>(Channel::entity());
    channel->setGuid(QStringLiteral("loopback-news"));
    channel->setTitle(QStringLiteral("Loopback News"));
    channel->setUrl(web.url(QStringLiteral("/feed.xml")).toString());
    channel->setType(QStringLiteral("rss"));
    channel->setSystem(false);
    channel->setSync(1);
    EXPECT_FALSE(context.save());
  });

  std::atomic<bool> ended{false};
  // The end of the sync alone isn't enough; the wait also needs both articles' requests to have
  // reached the server.
  SyncManager::shared().performLocalSync([&](bool) { ended = true; });
  ASSERT_TRUE(waitUntil([&] { return ended.load() && server.requests.size() >= 2; }));

  int withPicture = 0;
  for (const FakeNotificationServer::Request& request : server.requests) {
    // Every notification carries the feed's title as its summary.
    EXPECT_EQ(request.summary, QStringLiteral("Loopback News"));
    for (const QVariant& hint : request.hints)
      EXPECT_FALSE(hint.toString().contains(QStringLiteral("127.0.0.1")))
          << "the daemon never gets the address";
    // The image-path hint may be a file URL or a plain path, so both forms are reduced to a local
    // path before the file is checked inside the private picture folder.
    const QString picture = request.hints.value(QStringLiteral("image-path")).toString();
    if (picture.isEmpty()) continue;
    ++withPicture;
    const QString path = QUrl(picture).isLocalFile() ? QUrl(picture).toLocalFile() : picture;
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_TRUE(path.startsWith(NotificationPicture::defaultFolder()));
  }
  // The bomb was downloaded exactly once yet gave no picture, so it was refused after the fetch
  // rather than skipped or fetched again.
  EXPECT_EQ(withPicture, 1) << "the bomb gives no picture";
  EXPECT_EQ(web.requests(QStringLiteral("/bomb.png")).size(), 1);

  // A click opens the article the notification names.
  const qsizetype opened = shell.host->restoredActivities.size();
  // "default" is the action key the desktop notification spec uses for a click on the notification
  // itself; the first request's assigned id names the notification clicked.
  emit server.ActionInvoked(server.requests.first().assignedId, QStringLiteral("default"));
  // The count is compared with the one taken before the click, since the shared shell keeps
  // activities from earlier tests.
  ASSERT_TRUE(waitUntil([&] { return shell.host->restoredActivities.size() == opened + 1; }));
  EXPECT_TRUE(shell.host->restoredActivities.last()
                  .value(QStringLiteral("url"))
                  .toString()
                  .startsWith(QStringLiteral("x-coredata://")));

  // The channel is deleted again so the store, shared by every test in the process, holds no
  // loopback feed afterwards.
  context.performAndWait([&] {
    for (ManagedObject* feed : context.fetch(FetchRequest(Channel::entity()))) context.deleteObject(feed);
    EXPECT_FALSE(context.save());
  });
}

TEST(NotificationTest, ASummaryListsTheFeedsThatFitAndCountsTheRest) {
  // The count is shown as given, even above 200.
  EXPECT_EQ(UserNotificationOperation::summaryTitle(201), QStringLiteral("201 New items received"));
  // Repeated titles appear once, in order of first appearance: Alpha, Beta, Alpha, Gamma lists
  // three names.
  EXPECT_EQ(UserNotificationOperation::summaryText({"Alpha", "Beta", "Alpha", "Gamma"}),
            QStringLiteral("From Alpha, Beta, Gamma"));
  const QString longTitle(80, QLatin1Char('L'));
  // A title too long to fit is left out and counted, while a later short one is still listed, so
  // the list isn't cut at the first title that doesn't fit.
  EXPECT_EQ(UserNotificationOperation::summaryText({longTitle, "Short"}),
            QStringLiteral("From Short and 1 more"));
  QStringList many;
  for (int i = 0; i < 10; ++i) many.append(QStringLiteral("A feed with a long title %1").arg(i));
  const QString text = UserNotificationOperation::summaryText(many);
  // Of ten titles of 26 characters each, the first two are listed and the remaining eight counted.
  EXPECT_EQ(text, QStringLiteral("From A feed with a long title 0, A feed with a long title 1 and 8 more"));
}

TEST(NotificationTest, PicturesAreOnlyFetchedFromTheWebAndStoredPrivately) {
  const QString folder = makeTempFolder(QStringLiteral("pictures")) + QStringLiteral("/private");
  const QUrl source(QStringLiteral("https://example.com/a.png"));
  // A 2000 × 1000 picture is stored at 512 × 256, keeping its 2:1 shape.
  const std::optional<QString> stored = NotificationPicture::store(pngPicture(2000, 1000), source, folder);
  ASSERT_TRUE(stored);
  EXPECT_EQ(QImage(*stored).size(), QSize(512, 256));
  // The stored file must not be readable by group or others nor writable by the group, and the
  // folder must be closed to listing by either and to entry by others.
  EXPECT_EQ(QFileInfo(*stored).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), 0);
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
  // Bytes that aren't a picture and the oversized header are both refused, giving no path.
  EXPECT_FALSE(NotificationPicture::store("<html>not a picture</html>", source, folder));
  EXPECT_FALSE(NotificationPicture::store(decompressionBomb(), source, folder));
  // fetch refuses a file URL, so a feed can't turn a local file into a notification picture.
  EXPECT_FALSE(
      NotificationPicture::fetch(QUrl(QStringLiteral("file:///etc/hostname")), UrlSession::shared(), folder));
}

}  // namespace
}  // namespace tidewell::test
