/*
 * Tests for IconManager, the component that finds a feed's icon. The order of sources: the stored
 * icon address first, then the site's favicon, the links found on its home page, and finally the
 * favicon service. Each picture is checked for shape, byte size, pixel size and, for vector
 * images, self-containment. An address found during the search is written back to the store
 * through the MutationUpdateFeed operations that the fixture installs. Other tests cover the retry
 * limit, profile-picture variants and the cap on requests in flight. The site server uses plain
 * HTTP. The service server uses TLS, and the session trusts its test certificate.
 */
#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateFeed.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlSession.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/FeedUpdateServices.h"
#include "refresh/IconManager.h"
#include "refresh/IconPicture.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpRequest;
using test::LoopbackHttpServer;
using test::waitUntil;

// Encodes a solid-colour image of the given size, so tests know both the bytes and the dimensions
// a decoder should see.
QByteArray picture(int width, int height, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(20, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Standard CRC-32, the checksum PNG writes after each chunk. It starts and ends with all bits
// inverted and uses the reflected polynomial one bit at a time.
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= quint8(byte);
    // (0u - (crc & 1u)) is all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A tiny PNG whose header declares a canvas of 40000 × 40000: gigabytes once decoded.
QByteArray decompressionBomb() {
  QByteArray bytes = picture(1, 1);
  // Signature (8), chunk length (4), "IHDR" (4), width, height, ...; the CRC follows 13 data bytes.
  qToBigEndian<quint32>(40000, bytes.data() + 16);
  qToBigEndian<quint32>(40000, bytes.data() + 20);
  // The CRC covers the chunk type plus its 13 data bytes: 17 bytes starting at offset 12. It is
  // written at 12 + 17 = 29, so the chunk stays consistent and decoding meets the declared 40000 ×
  // 40000 size rather than a checksum error.
  qToBigEndian<quint32>(crc32(bytes.mid(12, 17)), bytes.data() + 29);
  return bytes;
}

// A 10 × 10 red square. "#c00" expands to 0xcc0000, which is the colour the rendering test reads
// back.
const QByteArray kSquareVector =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="#c00"/></svg>)";
// Carries a script element, and the test expects no picture from it.
const QByteArray kScriptedVector =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><script>alert(1)</script>)"
    R"(<rect width="10" height="10"/></svg>)";
// Points at an external file through xlink:href, and the test expects no picture from it either.
const QByteArray kReferencingVector =
    R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10">)"
    R"(<image width="10" height="10" xlink:href="file:///etc/hostname.png"/></svg>)";

// Fields not named keep their defaults, such as the delay.
LoopbackHttpReply ok(const QByteArray& body) { return LoopbackHttpReply{.status = 200, .body = body}; }

// What one completion received.
struct Outcome {
  // The completion may run on another thread, so every field is read and written under this mutex.
  std::mutex mutex;
  int calls = 0;
  std::optional<QByteArray> bytes;
  std::optional<Error> error;

  // The lambda captures a raw this. Each test keeps its Outcome alive until the completion has
  // run.
  IconManager::IconCompletion completion() {
    return [this](const std::optional<QByteArray>& received, const std::optional<Error>& failure) {
      std::lock_guard lock(mutex);
      ++calls;
      // Each call overwrites the last result, and calls counts them, so the tests can check that a
      // retrieval was answered exactly once.
      bytes = received;
      error = failure;
    };
  }
  int callCount() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

class IconManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qputenv("TIDEWELL_SECRETS_BACKEND", "memory"); }

  void SetUp() override {
    // Points IconManager's favicon service at the local TLS server instead of a public host.
    UserDefaults::standard().setObject(service_.url().authority(), IconManager::kServiceHostKey);
    UrlSessionConfiguration configuration = UrlSessionConfiguration::ephemeralConfiguration();
    configuration.additionalTrustedCertificates = {LoopbackHttpServer::testCertificate()};
    session_ = std::make_unique<UrlSession>(configuration);
    // Holds references to session_ and syncManager_. Both are declared before manager_ and outlive
    // it.
    manager_ = std::make_unique<IconManager>(*session_, syncManager_);
    store_ = std::make_unique<test::StoreTestStack>();
    std::shared_ptr<ManagedObjectContext> background = store_->stack->backgroundContextReference();
    // Each feed update becomes a MutationUpdateFeed bound to this test's background context. An
    // icon address found during retrieval is therefore written into this test's store.
    FeedUpdateServices::install([background](const QString& guid, const QString& field, const QVariant& value,
                                             bool notify) -> std::shared_ptr<SyncOperation> {
      auto update = std::make_shared<MutationUpdateFeed>(guid, field, value, notify);
      update->setManagedObjectContext(background);
      return update;
    });
  }

  void TearDown() override {
    // Order matters. First drain the sync queue so no mutation runs after the test, then flush the
    // background context's pending blocks, and only then remove the factory, which captures this
    // store's context.
    syncManager_.serviceQueue().waitUntilAllOperationsAreFinished();
    store_->stack->backgroundManagedObjectContext()->performAndWait([] {});
    FeedUpdateServices::install({});
  }

  QString site() const { return site_.url().toString(); }
  QString at(const QString& path) const { return site_.url(path).toString(); }

  Channel* addFeed(const std::optional<QString>& guid, const std::optional<QString>& website,
                   const std::optional<QString>& icon = std::nullopt, qint64 sync = 1) {
    // Inserted on the view context, and the feed is owned by it. The returned pointer is what
    // retrieveIcon and iconCandidates receive.
    ManagedObjectContext& view = store_->view();
    auto* feed = view.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(guid);
    feed->setTitle(QStringLiteral("Harbour News"));
    feed->setWebsite(website);
    feed->setIcon(icon);
    feed->setSync(sync);
    EXPECT_FALSE(view.save());
    return feed;
  }

  std::shared_ptr<Outcome> retrieve(Channel& feed) {
    auto outcome = std::make_shared<Outcome>();
    manager_->retrieveIcon(feed, outcome->completion());
    // Waits only for the first call, so a second call would show up in callCount() afterwards.
    EXPECT_TRUE(waitUntil([&] { return outcome->callCount() > 0; }));
    return outcome;
  }

  // The feed as the store holds it, read through a context of its own.
  std::pair<std::optional<QString>, std::optional<qint64>> storedIconAndSync(const QString& guid) {
    std::pair<std::optional<QString>, std::optional<qint64>> result;
    ManagedObjectContext& context = *store_->stack->backgroundManagedObjectContext();
    context.performAndWait([&] {
      // Forgets cached values so the saves made by mutations on other contexts are read fresh. An
      // unknown guid leaves both members empty.
      context.refreshAllObjects();
      if (Channel* feed = MutationManager::fetchChannel(guid, &context)) result = {feed->icon(), feed->sync()};
    });
    return result;
  }

  LoopbackHttpServer site_;
  LoopbackHttpServer service_{LoopbackHttpServer::Transport::Tls};
  // Declared before the session and the manager, so it is destroyed after them.
  SyncManager syncManager_;
  std::unique_ptr<UrlSession> session_;
  std::unique_ptr<IconManager> manager_;
  std::unique_ptr<test::StoreTestStack> store_;
};

TEST_F(IconManagerTest, AStoredIconIsTriedFirstAndJudgedByItsShape) {
  const QByteArray square = picture(64, 64);
  site_.setReply(QStringLiteral("/square.png"), ok(square));
  site_.setReply(QStringLiteral("/large.png"), ok(picture(500, 500)));
  site_.setReply(QStringLiteral("/wide.png"), ok(picture(400, 300)));
  const QByteArray favicon = picture(48, 48);
  site_.setReply(QStringLiteral("/favicon.ico"), ok(favicon));

  Channel* kept = addFeed(QStringLiteral("kept"), site(), at(QStringLiteral("/square.png")));
  auto outcome = retrieve(*kept);
  // The 64 × 64 stored icon passes the shape check and is returned unchanged, without the favicon
  // being requested.
  EXPECT_EQ(outcome->bytes, square);
  EXPECT_TRUE(site_.requests(QStringLiteral("/favicon.ico")).isEmpty());
  EXPECT_FALSE(site_.requests(QStringLiteral("/square.png")).front().header("User-Agent").isEmpty());

  Channel* large = addFeed(QStringLiteral("large"), site(), at(QStringLiteral("/large.png")));
  outcome = retrieve(*large);
  ASSERT_TRUE(outcome->bytes);
  // The 500 × 500 picture is accepted but comes back scaled to 188 × 188.
  EXPECT_EQ(QImage::fromData(*outcome->bytes).size(), QSize(188, 188));

  // 400 is more than 1.2 × 300: the site is probed instead, and what it gave is stored.
  Channel* wide = addFeed(QStringLiteral("wide"), site(), at(QStringLiteral("/wide.png")));
  outcome = retrieve(*wide);
  EXPECT_EQ(outcome->bytes, favicon);
  // The address that served the icon replaces the stored one.
  EXPECT_TRUE(waitUntil([&] { return storedIconAndSync(QStringLiteral("wide")).first == at(QStringLiteral("/favicon.ico")); }));
  syncManager_.serviceQueue().waitUntilAllOperationsAreFinished();
  // Waiting for the sync queue first makes this a check on the final state: the accepted icon's
  // address was not rewritten.
  EXPECT_EQ(storedIconAndSync(QStringLiteral("kept")).first, at(QStringLiteral("/square.png")));
}

TEST_F(IconManagerTest, WalksTheSiteInOrderStoresTheFoundAddressAndCachesThePicture) {
  site_.setReply(QStringLiteral("/favicon.ico"), ok(picture(16, 16, "ICO")));
  site_.setReply(QStringLiteral("/favicon.png"), ok(picture(16, 16)));
  // The scanner ranks touch-120 (8) above the tile (7) and touch-180 (3). The unquoted and SVG
  // links are dropped. The 404 on touch-120 moves on to the tile, which succeeds, so touch-180 is
  // never requested.
  site_.setReply(QStringLiteral("/"), ok(R"(<html><head>
      <link rel="stylesheet" href="/site.css">
      <link rel=icon href=/unquoted.png>
      <link rel="apple-touch-icon" sizes="180x180" href="/touch-180.png">
      <link rel="apple-touch-icon" sizes="120x120" href="/touch-120.png">
      <link rel="icon" type="image/svg+xml" href="/icon.svg">
      <meta name="msapplication-TileImage" content="/tile.png">
      <a href="https://elsewhere.example/">elsewhere</a></head></html>)"));
  site_.setReply(QStringLiteral("/touch-120.png"), LoopbackHttpReply{.status = 404});
  const QByteArray tile = picture(144, 144);
  site_.setReply(QStringLiteral("/tile.png"), ok(tile));
  site_.setReply(QStringLiteral("/touch-180.png"), ok(picture(180, 180)));

  Channel* feed = addFeed(QStringLiteral("walk"), site());
  const auto outcome = retrieve(*feed);
  ASSERT_EQ(outcome->bytes, tile);
  EXPECT_FALSE(outcome->error);
  // The 16 × 16 favicon.ico ended the probe for large files; favicon.png was not asked.
  EXPECT_TRUE(site_.requests(QStringLiteral("/favicon.png")).isEmpty());
  EXPECT_EQ(site_.requests(QStringLiteral("/touch-120.png")).size(), 1);
  EXPECT_TRUE(site_.requests(QStringLiteral("/touch-180.png")).isEmpty());
  EXPECT_TRUE(waitUntil([&] {
    // The stored sync goes from 1 to 0 together with the new icon address.
    return storedIconAndSync(QStringLiteral("walk")) == std::pair(std::optional(at(QStringLiteral("/tile.png"))),
                                                                  std::optional<qint64>(0));
  }));

  // The caller makes the picture on the main queue and caches it on the feed.
  feed->setFavicon(QImage::fromData(*outcome->bytes));
  // The cached picture ends up at the feed guid's favicon path.
  EXPECT_TRUE(waitUntil([] { return QFile::exists(Channel::faviconFilePath(QStringLiteral("walk"))); }));

  QStringList candidates;
  // The callback may run off the main thread, so the list is handed to the main queue, where the
  // wait reads candidates.
  manager_->iconCandidates(*feed, [&](const QStringList& list) { MainQueue::async([&, list] { candidates = list; }); });
  ASSERT_TRUE(waitUntil([&] { return !candidates.isEmpty(); }));
  // The same ranking as the walk, with favicon.ico ahead of the page's links.
  EXPECT_EQ(candidates, (QStringList{at(QStringLiteral("/favicon.ico")), at(QStringLiteral("/touch-120.png")),
                                     at(QStringLiteral("/tile.png")), at(QStringLiteral("/touch-180.png"))}));
}

TEST_F(IconManagerTest, ASmallFaviconServesWhenTheSiteHasNothingBetter) {
  const QByteArray favicon = picture(16, 16, "ICO");
  site_.setReply(QStringLiteral("/favicon.ico"), ok(favicon));
  site_.setReply(QStringLiteral("/"), ok("<html><head><title>No icons here</title></head></html>"));

  // With no page links and a 16 × 16 favicon, the small favicon is still used. The feed's sync of
  // -1 is stored unchanged.
  Channel* feed = addFeed(QStringLiteral("small"), site(), std::nullopt, -1);
  const auto outcome = retrieve(*feed);
  EXPECT_EQ(outcome->bytes, favicon);
  EXPECT_TRUE(waitUntil([&] {
    return storedIconAndSync(QStringLiteral("small")) ==
           std::pair(std::optional(at(QStringLiteral("/favicon.ico"))), std::optional<qint64>(-1));
  }));
}

TEST_F(IconManagerTest, TheFaviconServiceIsAskedLastAndItsPlaceholderCountsAsNothing) {
  const QByteArray icon = picture(32, 32);
  // The placeholder is recognised by its byte count alone, so the real icon must not have that
  // size.
  ASSERT_NE(icon.size(), IconManager::kServicePlaceholderBytes);
  QByteArray placeholder = picture(16, 16);
  // Padding a real 16 × 16 PNG to exactly kServicePlaceholderBytes makes the service's reply count
  // as no icon.
  placeholder.append(QByteArray(IconManager::kServicePlaceholderBytes - placeholder.size(), '\0'));

  struct Case {
    QByteArray body;
    std::optional<QByteArray> expected;
  };
  // None of the three cases reports an error: the placeholder and the HTML body simply yield no
  // bytes.
  for (const Case& c : {Case{placeholder, std::nullopt}, Case{icon, icon}, Case{"<html>no picture</html>", std::nullopt}}) {
    service_.setReply(QStringLiteral("/s2/favicons"), ok(c.body));
    Channel* feed = addFeed(std::nullopt, site());
    const auto outcome = retrieve(*feed);
    EXPECT_EQ(outcome->bytes, c.expected);
    EXPECT_FALSE(outcome->error);
  }
  const QList<LoopbackHttpRequest> asked = service_.requests(QStringLiteral("/s2/favicons"));
  ASSERT_FALSE(asked.isEmpty());
  // The domain parameter is the whole site URL, percent-encoded.
  EXPECT_EQ(asked.front().target,
            "/s2/favicons?domain=" + QUrl::toPercentEncoding(site()));
  EXPECT_EQ(manager_->googleLink(), QStringLiteral("https://%1/s2/favicons?domain=").arg(service_.url().authority()));
}

TEST_F(IconManagerTest, VectorIconsAreDrawnFromTheDocumentOnlyWhenItIsSelfContained) {
  // The uppercase extension is still handled as a vector image.
  site_.setReply(QStringLiteral("/logo.SVG"), ok(kSquareVector));
  site_.setReply(QStringLiteral("/scripted.svg"), ok(kScriptedVector));
  site_.setReply(QStringLiteral("/referencing.svg"), ok(kReferencingVector));
  // A 404 from the service keeps the fallback from supplying a picture when the vector icon is
  // rejected.
  service_.setReply(QStringLiteral("/s2/favicons"), LoopbackHttpReply{.status = 404});

  auto outcome = retrieve(*addFeed(std::nullopt, site(), at(QStringLiteral("/logo.SVG"))));
  ASSERT_TRUE(outcome->bytes);
  const QImage rendered = QImage::fromData(*outcome->bytes);
  // The 10 × 10 document is rendered at 100 × 100, and the centre pixel shows its fill colour.
  EXPECT_EQ(rendered.size(), QSize(100, 100));
  EXPECT_EQ(rendered.pixelColor(50, 50), QColor(0xcc, 0, 0));

  for (const char* path : {"/scripted.svg", "/referencing.svg"}) {
    outcome = retrieve(*addFeed(std::nullopt, site(), at(QString::fromLatin1(path))));
    EXPECT_FALSE(outcome->bytes) << path;
  }
  // Not even through the picture decoder, which could otherwise read a vector document.
  EXPECT_FALSE(IconPicture::decode(kSquareVector));
}

TEST_F(IconManagerTest, OversizedBombAndForeignAddressesAreRefused) {
  // A valid small PNG followed by kMaximumPictureBytes + 1 zero bytes, so the body exceeds the
  // cap.
  const QByteArray oversized = picture(16, 16) + QByteArray(IconRequests::kMaximumPictureBytes + 1, '\0');
  site_.setReply(QStringLiteral("/huge.png"), ok(oversized));
  site_.setReply(QStringLiteral("/bomb.png"), ok(decompressionBomb()));
  service_.setReply(QStringLiteral("/s2/favicons"), LoopbackHttpReply{.status = 404});
  EXPECT_FALSE(IconPicture::decode(decompressionBomb()));

  for (const QString& icon : {at(QStringLiteral("/huge.png")), at(QStringLiteral("/bomb.png")),
                              QStringLiteral("file:///etc/hostname.png")}) {
    // Each of these ends with neither bytes nor an error.
    const auto outcome = retrieve(*addFeed(std::nullopt, site(), icon));
    EXPECT_FALSE(outcome->bytes) << icon.toStdString();
    EXPECT_FALSE(outcome->error) << icon.toStdString();
  }

  // A favicon over the cap is a failed transfer, never a picture.
  site_.setReply(QStringLiteral("/favicon.ico"), ok(oversized));
  std::optional<Error> error;
  bool answered = false;
  // Called directly, retrieveFavicon reports the over-cap body as a failed transfer. The failure
  // is copied to the main queue, where the wait reads it.
  manager_->retrieveFavicon(site(), false, [&](const auto& bytes, const auto&, const auto& failure) {
    EXPECT_FALSE(bytes);
    MainQueue::async([&, failure] {
      error = failure;
      answered = true;
    });
  });
  ASSERT_TRUE(waitUntil([&] { return answered; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, NetError::DataLengthExceedsMaximum);
}

TEST_F(IconManagerTest, AFeedIsTriedThreeTimesThenAnsweredAtOnce) {
  Settings::shared().setDefaultEnableLogging(true);
  // With no website, address or icon there is nothing to fetch, so each attempt completes with no
  // bytes.
  Channel* feed = addFeed(QStringLiteral("nowhere"), std::nullopt);  // no website, no address, no icon
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const auto outcome = retrieve(*feed);
    EXPECT_EQ(outcome->callCount(), 1);
    EXPECT_FALSE(outcome->bytes);
  }
  const auto logLines = [] {
    QFile file(LogWriter::shared().logFilePath().value_or(QString()));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return int(file.readAll().count("Will stop trying to retrieve a favicon for Harbour News"));
  };
  const int linesBefore = logLines();
  // After three attempts, the fourth and fifth are answered before retrieveIcon returns, on the
  // caller's thread.
  for (int attempt = 4; attempt <= 5; ++attempt) {
    Outcome outcome;
    manager_->retrieveIcon(*feed, outcome.completion());
    EXPECT_EQ(outcome.callCount(), 1) << "answered on the caller's thread";
  }
  // The "Will stop trying" line is written once across both refused attempts, not once per
  // attempt.
  EXPECT_EQ(logLines(), linesBefore + 1);

  int listed = -1;
  manager_->iconCandidates(*feed, [&](const QStringList& list) { listed = int(list.size()); });
  EXPECT_EQ(listed, 0);
  // After the refused attempts, the candidate list is empty and the feed's iconRetrievals reads 0.
  EXPECT_EQ(feed->iconRetrievals(), 0);
}

TEST_F(IconManagerTest, ProfilePicturesOfferTheirOtherSizeWithoutASite) {
  struct Case {
    QString icon;
    QStringList expected;
  };
  const Case cases[] = {
      {QStringLiteral("https://example.org/photo_normal.jpg"),
       {QStringLiteral("https://example.org/photo_normal.jpg"), QStringLiteral("https://example.org/photo.jpg")}},
      {QStringLiteral("https://example.org/photo.jpg"),
       {QStringLiteral("https://example.org/photo.jpg"), QStringLiteral("https://example.org/photo_normal.jpg")}},
  };
  for (const Case& c : cases) {
    Channel* feed = addFeed(std::nullopt, std::nullopt, c.icon);
    // For this type, candidates come from the icon address alone. The address is given with and
    // without "_normal", with the stored one first.
    feed->setType(QStringLiteral("twitter"));
    QStringList listed;
    manager_->iconCandidates(*feed, [&](const QStringList& list) { listed = list; });
    EXPECT_EQ(listed, c.expected);
  }
}

TEST_F(IconManagerTest, ManyFeedsAtOnceNeverHaveMoreThanSixRequestsInFlight) {
  // Each favicon reply is held for this long, so a slot stays busy at least that long.
  constexpr int kDelayMs = 40;
  std::mutex mutex;
  std::vector<qint64> arrivals;
  QElapsedTimer clock;
  clock.start();
  site_.setHandler(QStringLiteral("/favicon.ico"), [&](const LoopbackHttpRequest&) {
    std::lock_guard lock(mutex);
    // Timestamps are appended under the lock in arrival order, so the list never decreases, which
    // the window scan below relies on.
    arrivals.push_back(clock.elapsed());
    return LoopbackHttpReply{.status = 200, .body = picture(48, 48), .delayMs = kDelayMs};
  });
  // Two host names for the one server, so that the network layer's own limit per
  // host (six) would allow twelve.
  const QString hosts[] = {site_.url().toString(), QStringLiteral("http://localhost:%1/").arg(site_.port())};
  std::vector<std::shared_ptr<Outcome>> outcomes;
  for (int i = 0; i < 200; ++i) {
    outcomes.push_back(std::make_shared<Outcome>());
    // Feeds alternate between the two host names, 100 each.
    manager_->retrieveIcon(*addFeed(std::nullopt, hosts[i % 2]), outcomes.back()->completion());
  }
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->callCount() == 1; });
  }));

  std::lock_guard lock(mutex);
  ASSERT_EQ(arrivals.size(), 200u);
  // A request answered after kDelayMs frees its slot no earlier, so no more than
  // six arrivals may fall within any window shorter than that.
  size_t most = 0;
  for (size_t first = 0; first < arrivals.size(); ++first) {
    // Counts the arrivals from first up to, but not including, first + kDelayMs − 2 ms. A count
    // above six would mean more than six requests were in flight at once.
    size_t last = first;
    while (last < arrivals.size() && arrivals[last] < arrivals[first] + kDelayMs - 2) ++last;
    most = std::max(most, last - first);
  }
  EXPECT_LE(most, 6u);
  // At least two arrivals in one window shows the requests really overlap, so the cap is not met
  // merely by running them one at a time.
  EXPECT_GE(most, 2u);
}

}  // namespace
}  // namespace tidewell
