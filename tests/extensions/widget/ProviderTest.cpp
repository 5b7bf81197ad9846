/*
 * Tests the widget's timeline provider and its thumbnail loader. Provider reads the article
 * container file written by the fixture for the source chosen in a SourceSelectionIntent, takes as
 * many articles as the widget family shows and calls back once. When the intent asks for
 * thumbnails, it first fetches pictures through ThumbnailLoader. ThumbnailLoader fetches over a
 * UrlSession, here from a loopback HTTP server, and scales to the family's width. It caches per
 * poster and family, and consults a metered-network callback together with the wifi-only setting
 * in the app group's defaults.
 */
#include "extensions/shared/AppGroup.h"
#include "extensions/widget/Provider.h"
#include "extensions/widget/ThumbnailLoader.h"
#include "extensions/widget/WidgetLinks.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "tests/extensions/widget/WidgetFilesFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>

namespace tidewell::test {
namespace {

using extension::Provider;
using extension::SourceSelectionIntent;
using extension::ThumbnailLoader;
using extension::WidgetEntry;
using extension::WidgetFamily;
using extension::WidgetFont;
using extension::WidgetType;

// The checksum a PNG chunk ends with, so that a doctored header still reads as valid.
QByteArray crc32BigEndian(const QByteArray& bytes) {
  // Standard CRC-32 computed bit by bit. The reflected polynomial is XORed in whenever the low bit
  // is 1, since 0u - (crc & 1u) is either zero or all ones.
  quint32 crc = 0xffffffffu;
  for (const char byte : bytes) {
    crc ^= quint8(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xffffffffu;
  // The value is written as eight hex digits, padded with zeros, and decoded back to four bytes.
  // So 0x1a2b becomes 00 00 1a 2b, the big-endian order PNG stores.
  return QByteArray::fromHex(QByteArray::number(crc, 16).rightJustified(8, '0'));
}

// The defaults give a feed source in the serif font with no thumbnails.
SourceSelectionIntent intentFor(const QString& identifier, const QString& title, bool thumbnails = false,
                                WidgetFont font = WidgetFont::serif) {
  return SourceSelectionIntent{extension::Source{identifier, title, WidgetType::feed}, font, thumbnails};
}

class ProviderTest : public WidgetFilesFixture {
 protected:
  void SetUp() override {
    WidgetFilesFixture::SetUp();
    // Removing the wifi-only setting keeps a value left by another test from blocking pictures.
    extension::AppGroup::userDefaults().removeObjectForKey("widgetThumbnailsOnlyOnWifi");
  }

  // A timeline, waited for as the host would; the completion must come exactly once.
  WidgetEntry timeline(const SourceSelectionIntent& intent, WidgetFamily family) {
    // The state lives in shared pointers held by the callback, so a completion arriving after a
    // timed-out wait still writes to live objects. The mutex guards the entry between threads.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto entry = std::make_shared<std::optional<WidgetEntry>>();
    auto mutex = std::make_shared<QMutex>();
    provider_.timeline(intent, family, [=](const WidgetEntry& result) {
      QMutexLocker lock(mutex.get());
      *entry = result;
      ++*calls;
    });
    // A timeout fails here and the default entry is returned. Counting calls afterwards catches a
    // second completion.
    EXPECT_TRUE(waitUntil([&] { return calls->load() > 0; }));
    QMutexLocker lock(mutex.get());
    EXPECT_EQ(calls->load(), 1);
    return entry->value_or(WidgetEntry{});
  }

  QStringList titles(const WidgetEntry& entry) const {
    QStringList result;
    for (const auto& item : entry.container.items) result << item.title;
    return result;
  }

  LoopbackHttpServer server_;
  UrlSession session_{UrlSessionConfiguration::ephemeralConfiguration()};
  bool metered_ = false;
  // The lambda reads metered_ on each call, so a test can switch the network between timelines.
  ThumbnailLoader thumbnails_{session_, [this] { return metered_; }};
  // Members are constructed in declaration order: thumbnails_ needs session_ and metered_, and
  // provider_ needs thumbnails_, so this order must stay.
  Provider provider_{thumbnails_};
};

TEST_F(ProviderTest, TakesAsManyArticlesAsTheFamilyShowsFromTheConfiguredSourcesFile) {
  write(container("x-coredata://1F2E/Channel/p7", 5, true));
  // The second file, with an empty identifier, is the default container that the intent-less
  // timeline reads.
  write(container("", 2));
  const auto intent = intentFor("x-coredata://1F2E/Channel/p7", "Harbour");
  // The family sets the count: one article for small, two for medium and all five for large.
  EXPECT_EQ(titles(timeline(intent, WidgetFamily::systemSmall)), QStringList{"Article 1"});
  EXPECT_EQ(titles(timeline(intent, WidgetFamily::systemMedium)), (QStringList{"Article 1", "Article 2"}));
  const WidgetEntry large = timeline(intent, WidgetFamily::systemLarge);
  EXPECT_EQ(large.container.items.size(), 5u);
  EXPECT_EQ(large.font, WidgetFont::serif);
  EXPECT_EQ(large.container.identifier, "x-coredata://1F2E/Channel/p7");
  EXPECT_TRUE(large.container.feed);
  // No source chosen: the default container.
  EXPECT_EQ(timeline(SourceSelectionIntent{}, WidgetFamily::systemLarge).container.items.size(), 2u);
}

TEST_F(ProviderTest, WithoutAFileInvitesToOpenTheApplicationForThatSource) {
  // No file exists for "ABC". The entry uses the intent's identifier as its URL and the intent's
  // title, marks unread as -1 and carries no items. Its link carries the identifier as the
  // container value.
  const WidgetEntry entry = timeline(intentFor("ABC", "Tech"), WidgetFamily::systemMedium);
  EXPECT_TRUE(entry.container.identifier.isEmpty());
  EXPECT_EQ(entry.container.url.toString(), "ABC");
  EXPECT_EQ(entry.container.title, "Tech");
  EXPECT_EQ(entry.container.unread, -1);
  EXPECT_FALSE(entry.container.feed);
  EXPECT_TRUE(entry.container.items.empty());
  EXPECT_EQ(extension::WidgetLinks::link(entry.container).toString(),
            "widget-container-tidewell://data?container=ABC");
  EXPECT_EQ(timeline(SourceSelectionIntent{}, WidgetFamily::systemSmall).container.title, "Latest");
  // Settings saved by earlier versions name the newest articles' list by its identifier.
  EXPECT_EQ(timeline(intentFor("Latest Zivi", "Latest Zivi"), WidgetFamily::systemSmall).container.title, "Latest");
}

TEST_F(ProviderTest, PlaceholderAndSnapshotFallBackToTheSample) {
  // For medium the placeholder takes two items from the sample; for large it takes the whole
  // sample entry. Both use the standard font.
  const WidgetEntry placeholder = provider_.placeholder(WidgetFamily::systemMedium);
  ASSERT_EQ(placeholder.container.items.size(), 2u);
  EXPECT_EQ(placeholder.container.items[0].url, QUrl("dummy://1"));
  EXPECT_EQ(placeholder.container.items[1].url, QUrl("dummy://5"));
  EXPECT_EQ(placeholder.container.unread, 2);
  EXPECT_FALSE(placeholder.container.feed);
  EXPECT_EQ(placeholder.font, WidgetFont::standard);
  EXPECT_EQ(provider_.placeholder(WidgetFamily::systemLarge), WidgetEntry::sampleEntry());

  // Without a file, the snapshot still shows sample articles, under the intent's title.
  const WidgetEntry large = provider_.snapshot(intentFor("gone", "Tech"), WidgetFamily::systemLarge);
  EXPECT_EQ(large.container.title, "Tech");
  EXPECT_EQ(large.font, WidgetFont::standard);
  EXPECT_EQ(large.container.items.size(), 5u);
  const WidgetEntry medium =
      provider_.snapshot(intentFor("gone", "Tech", false, WidgetFont::din), WidgetFamily::systemMedium);
  EXPECT_EQ(medium.container.unread, -1);
  EXPECT_TRUE(medium.container.feed);
  EXPECT_EQ(medium.font, WidgetFont::din);
  EXPECT_EQ(medium.container.items.size(), 2u);

  // With a file: the file's order, unsorted, and the address of the configured identifier.
  auto shuffled = container("feed-9", 3);
  // Reversing the items and changing the URL shows that the snapshot neither sorts nor takes the
  // file's address.
  std::swap(shuffled.items[0], shuffled.items[2]);
  shuffled.url = QUrl("https://elsewhere.example/");
  write(shuffled);
  const WidgetEntry snapshot = provider_.snapshot(intentFor("feed-9", "Harbour"), WidgetFamily::systemLarge);
  EXPECT_EQ(titles(snapshot), (QStringList{"Article 3", "Article 2", "Article 1"}));
  EXPECT_EQ(snapshot.container.url.toString(), "feed-9");
}

TEST_F(ProviderTest, LoadsPicturesOverLoopbackScaledForTheFamilyAndSortsNewestFirst) {
  for (int n = 1; n <= 5; ++n)
    server_.setReply(QStringLiteral("/%1.png").arg(n), {200, {{"Content-Type", "image/png"}}, tidewell::test::pngPicture(100, 50)});
  auto file = container("feed-p", 5, false, server_.url("/").toString().chopped(1));
  // Swapping the first two articles leaves the file unsorted; the timeline must still return
  // Article 1 before Article 2.
  std::swap(file.items[0], file.items[1]);
  write(file);
  const auto intent = intentFor("feed-p", "Pictures", true);

  const WidgetEntry medium = timeline(intent, WidgetFamily::systemMedium);
  EXPECT_EQ(titles(medium), (QStringList{"Article 1", "Article 2"}));
  for (const auto& item : medium.container.items) {
    ASSERT_TRUE(item.image);
    // 100×50 scaled to the medium width of 88 keeps the 2:1 aspect, giving 88×44.
    EXPECT_EQ(ThumbnailLoader::decode(*item.image).size(), QSize(88, 44));
  }
  // Only the two articles shown were fetched.
  EXPECT_EQ(server_.requests().size(), 2);

  // Cached now: the same articles bring no request and complete at once.
  std::optional<WidgetEntry> again;
  // No wait follows: a cached result must call back before timeline() returns.
  provider_.timeline(intent, WidgetFamily::systemMedium, [&](const WidgetEntry& entry) { again = entry; });
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->container.items[0].image);
  EXPECT_EQ(server_.requests().size(), 2);

  // A failing picture leaves its article without one; the article still shows.
  server_.setReply("/4.png", {404, {{"Content-Type", "text/html"}}, "<html>Not found</html>"});
  const WidgetEntry large = timeline(intent, WidgetFamily::systemLarge);
  ASSERT_EQ(large.container.items.size(), 5u);
  EXPECT_FALSE(large.container.items[3].image);
  EXPECT_TRUE(large.container.items[4].image);
}

TEST_F(ProviderTest, FetchesOnlyWebPicturesWithinTheirLimits) {
  // A picture whose header promises 30000 × 30000 pixels: refused before decoding.
  QByteArray bomb = tidewell::test::pngPicture(1, 1);
  // In a PNG, the IHDR chunk type starts at byte 12 and its 13 data bytes start at 16, width
  // first, then height. After these 8 bytes are overwritten, the CRC is recomputed over bytes 12
  // to 28 and written to bytes 29 to 32, so the file stays well formed.
  bomb.replace(16, 8, QByteArray::fromHex("0000753000007530"));
  bomb.replace(29, 4, crc32BigEndian(bomb.mid(12, 17)));
  server_.setReply("/bomb.png", {200, {{"Content-Type", "image/png"}}, bomb});
  // A body 4096 bytes over kMaximumPictureBytes, and an HTML page served under a .png name, must
  // both be dropped.
  server_.setReply(
      "/huge.png",
      {200, {{"Content-Type", "image/png"}}, QByteArray(ThumbnailLoader::kMaximumPictureBytes + 4096, 'x')});
  server_.setReply("/page.png", {200, {{"Content-Type", "text/html"}}, "<html>Sign in</html>"});
  const QString base = server_.url("/").toString();
  const QStringList posters = {base + "bomb.png",           base + "huge.png",       base + "page.png",
                               "file:///etc/passwd",        "ftp://127.0.0.1/x.png", "javascript:alert(1)",
                               "data:image/png;base64,AAAA"};
  for (const QString& poster : posters) {
    extension::WidgetItem item;
    item.url = QUrl("x-coredata://S/Item/p1");
    item.poster = poster;
    // Guarded as in timeline(): each poster must give exactly one callback, no image and no cache
    // entry.
    std::atomic<int> deliveries = 0;
    std::optional<extension::WidgetItem> delivered;
    QMutex mutex;
    thumbnails_.loadThumbnail(item, WidgetFamily::systemSmall, [&](const extension::WidgetItem& result) {
      QMutexLocker lock(&mutex);
      delivered = result;
      ++deliveries;
    });
    ASSERT_TRUE(waitUntil([&] { return deliveries.load() > 0; })) << poster.toStdString();
    QMutexLocker lock(&mutex);
    EXPECT_EQ(deliveries.load(), 1);
    EXPECT_FALSE(delivered->image) << poster.toStdString();
    EXPECT_FALSE(thumbnails_.isCached(poster, WidgetFamily::systemSmall));
  }
  // The four posters without an http address never reach the network.
  EXPECT_EQ(server_.requests().size(), 3) << "only the http pictures were asked for";
}

TEST_F(ProviderTest, AServerThatNeverAnswersCostsTheArticleOnlyItsPicture) {
  // The reply is delayed ten minutes.
  server_.setReply("/1.png", {.body = tidewell::test::pngPicture(100, 50), .delayMs = 10 * 60 * 1000});
  write(container("feed-s", 2, false, server_.url("/").toString().chopped(1)));
  // Ends by the picture's own time-out, long before the server would answer and
  // well before the minute a request waits by default.
  QElapsedTimer elapsed;
  elapsed.start();
  const WidgetEntry entry = timeline(intentFor("feed-s", "Silent", true), WidgetFamily::systemMedium);
  EXPECT_LT(elapsed.elapsed(), 55 * 1000);
  ASSERT_EQ(entry.container.items.size(), 2u);
  EXPECT_EQ(entry.container.items[0].title, "Article 1");
  EXPECT_FALSE(entry.container.items[0].image);
}

TEST_F(ProviderTest, PicturesOnlyOnWifiKeepsAMeteredNetworkUnused) {
  server_.setReply("/1.png", {200, {{"Content-Type", "image/png"}}, tidewell::test::pngPicture(300, 200)});
  write(container("feed-w", 1, false, server_.url("/").toString().chopped(1)));
  const auto intent = intentFor("feed-w", "Wifi", true);
  // With the setting on and the network metered, no request is made at all. Switching the callback
  // to unmetered lets the same timeline fetch.
  extension::AppGroup::userDefaults().setBool(true, "widgetThumbnailsOnlyOnWifi");
  metered_ = true;
  EXPECT_FALSE(timeline(intent, WidgetFamily::systemSmall).container.items[0].image);
  EXPECT_TRUE(server_.requests().isEmpty());
  metered_ = false;
  const WidgetEntry entry = timeline(intent, WidgetFamily::systemSmall);
  ASSERT_TRUE(entry.container.items[0].image);
  // 300×200 scaled to the small width of 288 gives 288×192.
  EXPECT_EQ(ThumbnailLoader::decode(*entry.container.items[0].image).size(), QSize(288, 192));
  EXPECT_EQ(server_.requests().size(), 1);
}

TEST(WidgetThumbnails, AreCroppedAsAnAspectFillAndScaledToTheFamilysWidth) {
  // A square target cut from a tall 100×200 picture takes a full-width 100×100 square. From a wide
  // 200×100 picture it takes the centred square at x 50.
  EXPECT_EQ(ThumbnailLoader::cropRect(QSize(100, 200), 50, 50), QRect(0, 71, 100, 100));
  EXPECT_EQ(ThumbnailLoader::cropRect(QSize(200, 100), 50, 50), QRect(50, 0, 100, 100));
  QImage source(100, 200, QImage::Format_RGB32);
  source.fill(Qt::red);
  // A zero width leaves the picture at its own size.
  EXPECT_EQ(ThumbnailLoader::resizeImage(source, 0, 50).size(), source.size());
  EXPECT_EQ(ThumbnailLoader::resizeImage(source, 50, 50).size(), QSize(50, 50));
  // The top of the picture is kept rather than the bottom.
  source.fill(Qt::red);
  // Rows 0 to 28 are blue, and the crop starts at row 71, so a pixel near the top of the result
  // must be red.
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 100; ++x) source.setPixelColor(x, y, Qt::blue);
  const QImage cropped = ThumbnailLoader::resizeImage(source, 100, 100);
  EXPECT_EQ(cropped.pixelColor(50, 2), QColor(Qt::red)) << "the rows above the crop are cut";
  // The small family gets the widest thumbnails and the large family the narrowest.
  EXPECT_EQ(ThumbnailLoader::maximumWidth(WidgetFamily::systemSmall), 288);
  EXPECT_EQ(ThumbnailLoader::maximumWidth(WidgetFamily::systemLarge), 88);
}

}  // namespace
}  // namespace tidewell::test
