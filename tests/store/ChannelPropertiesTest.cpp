/*
 * Tests a channel's favicon cache, its stored options and its change token. SetUp points the
 * caches folder at a fresh temporary folder through an environment variable, so favicon file names
 * and writes can be checked on disk. Options are checked as JSON in both directions. Defaults
 * encode seven required members, and reading falls back member by member. Setters on a Channel
 * leave the row unchanged when the encoded bytes are the same.
 */
#include "platform/paths/Paths.h"
#include "store/Channel.h"
#include "store/TextFunctions.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tidewell::test {
namespace {

// An opaque 8×8 red image, so any pixel read back from a stored favicon can be compared with
// Qt::red.
QImage redSquare() {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::red);
  return image;
}

struct ChannelPropertiesTest : ::testing::Test {
  // Each test gets its own caches folder, so favicon files land where that test can look for them.
  void SetUp() override {
    caches = makeTempFolder(QStringLiteral("caches"));
    qputenv("TIDEWELL_CACHES_DIR", caches.toUtf8());
  }
  // A non-system Channel, which the favicon code treats as a feed.
  Channel* feed(const QString& guid) {
    auto* channel = store.view().insertNewObject<Channel>(Channel::entity());
    channel->setGuid(guid);
    channel->setSystem(false);
    return channel;
  }
  QString caches;
  StoreTestStack store;
};

TEST_F(ChannelPropertiesTest, FaviconFileNamesStayInsideTheFaviconsFolder) {
  const QString folder = caches + QStringLiteral("/favicons/");
  const QString md5 = md5Hex(QStringLiteral("https://example.org/feed"));
  const QString tooLong = QString(300, QLatin1Char('x'));
  // The characters ':', '/' and '.' are dropped, so a:b/c.d becomes abcd and ../../etc/passwd
  // becomes etcpasswd. When nothing is left (:/. or ..), or the guid is 300 characters long or
  // holds a NUL, the name is the MD5 hex of the guid instead.
  struct Case {
    QString guid, fileName;
  } cases[] = {
      {QStringLiteral("a:b/c.d"), QStringLiteral("abcd")},
      {md5, md5},
      {QStringLiteral("../../etc/passwd"), QStringLiteral("etcpasswd")},
      {QStringLiteral(":/."), md5Hex(QStringLiteral(":/."))},
      {QStringLiteral(".."), md5Hex(QStringLiteral(".."))},
      {tooLong, md5Hex(tooLong)},
      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
       md5Hex(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
  };
  for (const Case& c : cases) {
    const QString path = Channel::faviconFilePath(c.guid);
    EXPECT_EQ(path, folder + c.fileName) << c.guid.toStdString();
    // Whatever the guid, the file's parent folder is the favicons folder itself.
    EXPECT_EQ(QFileInfo(path).absolutePath() + QLatin1Char('/'), folder);
  }
}

TEST_F(ChannelPropertiesTest, FaviconIsCachedOnDiskForFeedsAndInMemoryOnlyForSmartLists) {
  Channel* channel = feed(QStringLiteral("a:b/c.d"));
  auto* smartList = store.view().insertNewObject<Channel>(Channel::entity());
  smartList->setGuid(QStringLiteral("Favorites"));
  smartList->setSystem(true);
  ASSERT_FALSE(store.view().save());

  // The write to disk happens later, so the test waits both for the file and for the channel to
  // mark its cache path as checked.
  channel->setFavicon(redSquare());
  smartList->setFavicon(redSquare());
  const QString file = caches + QStringLiteral("/favicons/abcd");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file); }));
  EXPECT_TRUE(waitUntil([&] { return channel->cachePathChecked(); }));
  // The smart list's picture never reaches disk.
  EXPECT_FALSE(QFileInfo::exists(caches + QStringLiteral("/favicons/Favorites")));

  // Refreshing without merging drops the pictures held in memory. The feed's favicon must then
  // come from its file, while the smart list has nothing left.
  store.view().refreshObject(channel, false);
  store.view().refreshObject(smartList, false);
  ASSERT_FALSE(channel->cachedImage());
  const auto loaded = channel->favicon();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->pixelColor(3, 3), QColor(Qt::red));
  EXPECT_FALSE(smartList->favicon());

  // Setting nullopt leaves the picture in place. Only removeCachedFavicon deletes the file, and
  // after that there is no favicon.
  channel->setFavicon(std::nullopt);
  EXPECT_TRUE(channel->favicon());
  channel->removeCachedFavicon();
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_FALSE(channel->favicon());
}

TEST_F(ChannelPropertiesTest, RemovingWithoutACacheFileKeepsThePictureInMemory) {
  Channel* channel = feed(QStringLiteral("memory-only"));
  channel->setCachedImage(redSquare());
  // With no file to delete, removal leaves the picture held in memory alone.
  channel->removeCachedFavicon();
  EXPECT_TRUE(channel->favicon());
}

TEST_F(ChannelPropertiesTest, DefaultOptionsEncodeTheSevenRequiredMembers) {
  const QJsonObject json = QJsonDocument::fromJson(ChannelConfig().toJson()).object();
  EXPECT_EQ(json.size(), 7);
  EXPECT_EQ(json.value("viewerEnableJavaScript"), QJsonValue(true));
  EXPECT_EQ(json.value("viewerPrivateBrowsing"), QJsonValue(false));
  EXPECT_EQ(json.value("viewerAutoStartMedia"), QJsonValue(false));
  EXPECT_EQ(json.value("downloadIgnoreBuildDate"), QJsonValue(false));
  EXPECT_EQ(json.value("downloadInclude"), QJsonValue(QJsonArray()));
  EXPECT_EQ(json.value("downloadExclude"), QJsonValue(QJsonArray()));
  EXPECT_EQ(json.value("downloadForumNeeded"), QJsonValue(true));

  // Optional members are written only when set, and they read back equal.
  ChannelConfig mastodon;
  mastodon.mastodonServer = QStringLiteral("mastodon.social");
  mastodon.mastodonIdentifier = QStringLiteral("109");
  mastodon.viewerPreferredSource = 2;
  mastodon.downloadInclude = QStringList{QStringLiteral("rust")};
  EXPECT_EQ(ChannelConfig::fromJson(mastodon.toJson()), mastodon);
}

TEST_F(ChannelPropertiesTest, StoredOptionsKeepEveryReadableMember) {
  struct Case {
    const char* json;
    std::function<void(ChannelConfig&)> expected;
  } cases[] = {
      // A required member missing, or of the wrong type, takes only its own default.
      {R"({"viewerEnableJavaScript":false,"viewerPrivateBrowsing":false,"viewerAutoStartMedia":false,
          "downloadIgnoreBuildDate":false,"downloadInclude":[],"downloadExclude":[],
          "mastodonServer":"mastodon.social","mastodonIdentifier":"109"})",
       [](ChannelConfig& c) {
         // downloadForumNeeded is missing from this JSON, so it keeps its default true.
         c.viewerEnableJavaScript = false;
         c.mastodonServer = QStringLiteral("mastodon.social");
         c.mastodonIdentifier = QStringLiteral("109");
       }},
      {R"({"viewerEnableJavaScript":"yes","viewerPrivateBrowsing":true,"viewerAutoStartMedia":false,
          "downloadIgnoreBuildDate":false,"downloadInclude":["a",1],"downloadExclude":["b"],
          "downloadForumNeeded":true,"mastodonBoosts":false})",
       [](ChannelConfig& c) {
         // viewerEnableJavaScript is a string here and keeps its default true. downloadInclude has
         // a number among its strings and stays empty, while downloadExclude is read.
         c.viewerPrivateBrowsing = true;
         c.downloadExclude = QStringList{QStringLiteral("b")};
         c.mastodonBoosts = false;
       }},
      // Unknown members are ignored; null optional members are absent.
      {R"({"viewerEnableJavaScript":true,"viewerPrivateBrowsing":false,"viewerAutoStartMedia":false,
          "downloadIgnoreBuildDate":false,"downloadInclude":[],"downloadExclude":[],"downloadForumNeeded":true,
          "futureOption":7,"mastodonBoosts":null,"viewerPreferredSource":1.5})",
       [](ChannelConfig&) {}},
  };
  // Each case starts from default options and sets only what its JSON should change, so any member
  // read wrongly shows up as a difference. In the third case a null mastodonBoosts and a
  // fractional viewerPreferredSource are both left absent.
  for (const Case& c : cases) {
    ChannelConfig expected;
    c.expected(expected);
    EXPECT_EQ(ChannelConfig::fromJson(QByteArray(c.json)), expected) << c.json;
  }
  // A top-level array is not an options object, so nothing is read.
  EXPECT_EQ(ChannelConfig::fromJson("[1,2]"), std::nullopt);

  Channel* channel = feed(QStringLiteral("options"));
  // Bytes that are not JSON read as the default options rather than as nothing.
  channel->setConfig(QByteArray("not json"));
  EXPECT_EQ(channel->channelConfig(), ChannelConfig());
}

TEST_F(ChannelPropertiesTest, TokenAndOptionsAreRewrittenOnlyWhenTheirBytesDiffer) {
  Channel* channel = feed(QStringLiteral("writes"));
  ASSERT_FALSE(store.view().save());
  ChannelConfig options;
  options.mastodonReplies = false;
  channel->setChannelConfig(options);
  ASSERT_FALSE(store.view().save());
  // The same options encode to the same bytes, so the second set leaves the row unchanged.
  channel->setChannelConfig(options);
  EXPECT_FALSE(channel->hasChanges());
  EXPECT_EQ(channel->channelConfig(), options);

  const ChangeToken token{QByteArray("\x01\x02token", 7),
                          QDateTime::fromMSecsSinceEpoch(978307200500, Qt::UTC), std::nullopt, true};
  channel->setChangeToken(token);
  ASSERT_FALSE(store.view().save());
  channel->setChangeToken(token);
  EXPECT_FALSE(channel->hasChanges());
  EXPECT_EQ(channel->changeToken(), token);

  // data holds the token bytes as Base64. created is 500 ms past a whole second and reads 0.5, so
  // times are stored as fractional seconds. The unset modified time is left out.
  const QJsonObject json = QJsonDocument::fromJson(*channel->token()).object();
  EXPECT_EQ(json.value("data").toString(), QStringLiteral("AQJ0b2tlbg=="));
  EXPECT_EQ(json.value("created").toDouble(), 0.5);
  EXPECT_FALSE(json.contains("modified"));
  EXPECT_EQ(json.value("final"), QJsonValue(true));

  // Without created, the bytes no longer read as a change token.
  channel->setToken(QByteArray(R"({"data":"AQ==","final":true})"));
  EXPECT_FALSE(channel->changeToken());
}

}  // namespace
}  // namespace tidewell::test
