/*
 * Checks the widget program's readers against what the application writes. This covers container
 * file names, the links a tapped widget opens and how the application classifies them, and the
 * shared sample entry. It also covers damaged container files and the widget registry with its
 * reload stamp. Several checks compare the extension:: side with the tidewell:: side directly, so
 * a format change must be made on both.
 */
#include "app/IncomingUrl.h"
#include "extensions/shared/WidgetContainer.h"
#include "extensions/widget/Provider.h"
#include "extensions/widget/WidgetEntry.h"
#include "extensions/widget/WidgetLinks.h"
#include "extensions/widget/WidgetRegistry.h"
#include "integrations/WidgetRegistry.h"
#include "platform/defaults/PropertyList.h"
#include "tests/extensions/widget/WidgetFilesFixture.h"

namespace tidewell::test {
namespace {

using extension::WidgetLinks;

TEST(WidgetContainerFiles, AreNamedAsTheApplicationNamesThem) {
  // Empty, colon-bearing, spaced, nested-scheme and parent-directory identifiers must all map to
  // the same name on both sides.
  for (const QString identifier : {"", "x-coredata://1F2E/Channel/p7", "guid: with space",
                                   "ax-coredata://x-coredata://b", "../../etc/passwd"})
    EXPECT_EQ(extension::WidgetContainer::fileName(identifier),
              WidgetFiles::containerName(identifier).value() + ".plist")
        << identifier.toStdString();
  EXPECT_EQ(extension::WidgetContainer::fileName("x-coredata://1F2E/Channel/p7"),
            "Container1F2E-Channel-p7.plist");
  // An identifier holding a NUL character, or one 300 characters long, yields no name at all.
  EXPECT_FALSE(extension::WidgetContainer::fileName(QString("a") + QChar(0)));
  EXPECT_FALSE(extension::WidgetContainer::fileName(QString(300, QChar('g'))));
}

TEST(WidgetTapLinks, NameTheSourceOrArticleAndReachTheApplicationUnchanged) {
  extension::WidgetContainer sample = extension::WidgetEntry::sampleEntry().container;
  EXPECT_EQ(WidgetLinks::link(sample),
            QUrl("widget-container-tidewell://data?container=" + QUrl("dummy://0").toString()));
  extension::WidgetItem article;
  article.url = QUrl("x-coredata://s/Item/p5");
  EXPECT_EQ(WidgetLinks::link(article).toString(), "widget-item-tidewell://data?item=x-coredata://s/Item/p5");
  // classify reads the link back in the fully encoded form it arrives in and returns the article's
  // url unchanged.
  const IncomingUrl item = IncomingUrl::classify(WidgetLinks::link(article).toString(QUrl::FullyEncoded));
  EXPECT_EQ(item.kind, IncomingUrl::Kind::WidgetItem);
  EXPECT_EQ(item.value, "x-coredata://s/Item/p5");

  // Identifiers the application offers, among them smart lists whose guid holds a
  // space, and guids that would end the query early: each arrives as it was.
  for (const QString identifier :
       {"feed-guid-7", "Latest Zivi", "Unread Items", "a&container=b#c", "x-coredata://s/Channel/p7"}) {
    extension::WidgetContainer container;
    container.identifier = identifier;
    // The url is set only to show that it is ignored once an identifier exists.
    container.url = QUrl("ignored://when-there-is-an-identifier");
    const QUrl link = WidgetLinks::link(container);
    ASSERT_TRUE(WidgetLinks::isWidgetLink(link)) << identifier.toStdString();
    const IncomingUrl incoming = IncomingUrl::classify(link.toString(QUrl::FullyEncoded));
    EXPECT_EQ(incoming.kind, IncomingUrl::Kind::WidgetContainer) << identifier.toStdString();
    // Spaces, &, = and # survive the round trip, so the link must encode them and classify must
    // decode them.
    EXPECT_EQ(incoming.value, identifier);
  }
  // Other schemes and an empty url are not widget links.
  for (const char* other : {"file:///etc/passwd", "https://example.org/", "javascript:alert(1)", ""})
    EXPECT_FALSE(WidgetLinks::isWidgetLink(QUrl(other))) << other;
}

TEST(WidgetSampleEntry, IsMadeOnceWithFiveFixedArticles) {
  const auto& first = extension::WidgetEntry::sampleEntry();
  const auto& second = extension::WidgetEntry::sampleEntry();
  // Both calls give the same address: the entry is built once and shared.
  EXPECT_EQ(&first, &second);
  ASSERT_EQ(first.container.items.size(), 5u);
  EXPECT_EQ(first.container.unread, -1);
  EXPECT_TRUE(first.container.feed);
  // The first sample article has an empty poster and the second has none at all; these are two
  // different states.
  EXPECT_EQ(first.container.items[0].poster, QString(""));
  EXPECT_FALSE(first.container.items[1].poster);
  // The second title keeps a typographic apostrophe, U+2019.
  EXPECT_TRUE(first.container.items[1].title.contains(QChar(0x2019)));
}

class DamagedWidgetFiles : public WidgetFilesFixture {};

TEST_F(DamagedWidgetFiles, ReadAsAbsentWhateverTheyHold) {
  // Three articles in binary property-list form: the intact baseline that every case below
  // damages.
  const QByteArray good = PropertyList::writeBinary(container("feed-1", 3).toPropertyList());
  QVariantMap missingKey = container("feed-1", 1).toPropertyList();
  // missingKey and badItem still parse as property lists; only their content breaks the
  // container's rules.
  missingKey.remove("unread");
  QVariantMap badItem = container("feed-1", 2).toPropertyList();
  QVariantList items = badItem.value("items").toList();
  QVariantMap row = items[1].toMap();
  row["date"] = QStringLiteral("yesterday");
  items[1] = row;
  badItem["items"] = items;
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"empty", QByteArray()},
      {"truncated", good.left(good.size() / 2)},
      {"cut off by one byte", good.chopped(1)},
      {"another format", QByteArray("<html><body>not ours</body></html>")},
      {"a list of sections", PropertyList::writeBinary(QVariantList{QVariantMap{{"title", "Feeds"}}})},
      {"a required key missing", PropertyList::writeBinary(missingKey)},
      {"an article with a text for a date", PropertyList::writeXml(badItem)},
      {"random bytes", QByteArray("bplist00") + QByteArray(4096, '\xff')},
  };
  // The same file is rewritten for each case, and both the widget's reader and the Provider must
  // reject every one.
  for (const auto& [what, bytes] : cases) {
    writeRaw("Containerfeed-1.plist", bytes);
    QString damage;
    EXPECT_FALSE(extension::WidgetContainer::read("feed-1", &damage)) << what;
    EXPECT_FALSE(extension::Provider::readWidgetContainer("feed-1")) << what;
  }
  // 50 MB: refused by its size before anything is read.
  QFile large(group_ + "/Containerfeed-1.plist");
  ASSERT_TRUE(large.open(QIODevice::WriteOnly));
  large.write(good);
  // resize pads the intact bytes out to 50 MB, so only the size can cause the refusal, and the
  // damage text says so.
  ASSERT_TRUE(large.resize(50LL * 1024 * 1024));
  large.close();
  QString damage;
  EXPECT_FALSE(extension::WidgetContainer::read("feed-1", &damage));
  EXPECT_TRUE(damage.contains("larger")) << damage.toStdString();

  // The intact bytes are written last to show the same path still reads. The container was built
  // without images, so items come back without one.
  writeRaw("Containerfeed-1.plist", good);
  const auto read = extension::WidgetContainer::read("feed-1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->items.size(), 3u);
  EXPECT_EQ(read->items[0].url.toString(), "x-coredata://s/Item/p1");
  EXPECT_FALSE(read->items[0].image);
}

}  // namespace
}  // namespace tidewell::test

namespace tidewell::test {
namespace {

class WidgetRegistryFiles : public WidgetFilesFixture {};

TEST_F(WidgetRegistryFiles, KeepEachWidgetAndReadWhatTheApplicationWrites) {
  using extension::WidgetConfiguration;
  using extension::WidgetRegistry;
  // A fresh group has no configurations and no reload stamp.
  EXPECT_TRUE(WidgetRegistry::configurations().empty());
  EXPECT_FALSE(WidgetRegistry::reloadStamp());
  // The second entry holds an empty intent and no position. A negative x is kept as it is.
  const std::vector<WidgetConfiguration> written = {
      {{extension::Source{"feed-1", "Harbour", extension::WidgetType::feed}, extension::WidgetFont::din,
        false},
       extension::WidgetFamily::systemLarge,
       QPoint(-20, 300)},
      {{}, extension::WidgetFamily::systemSmall, std::nullopt}};
  ASSERT_TRUE(WidgetRegistry::writeConfigurations(written));
  EXPECT_EQ(WidgetRegistry::configurations(), written);
  // The application's reader takes the same file.
  const auto application = tidewell::WidgetRegistry::currentConfigurations();
  ASSERT_TRUE(application);
  ASSERT_EQ(application->size(), 2u);
  EXPECT_EQ(application->at(0).source->identifier, "feed-1");
  EXPECT_EQ(application->at(0).source->type, tidewell::WidgetType::feed);
  EXPECT_FALSE(application->at(1).source);

  // Each reloadAllTimelines call leaves a new stamp, so two calls in a row give two different
  // stamps.
  tidewell::WidgetRegistry::reloadAllTimelines();
  const auto first = WidgetRegistry::reloadStamp();
  ASSERT_TRUE(first);
  tidewell::WidgetRegistry::reloadAllTimelines();
  EXPECT_NE(WidgetRegistry::reloadStamp(), first);

  // A damaged list starts the widgets afresh; entries of another kind are passed over.
  QFile file(WidgetRegistry::configurationsPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a list");
  file.close();
  // Content that is not a list yields an empty list rather than an error.
  EXPECT_TRUE(WidgetRegistry::configurations().empty());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The text entry is skipped. The map's unknown family falls back to systemMedium and its numeric
  // font to unknown.
  file.write(
      PropertyList::writeBinary(QVariantList{"text", QVariantMap{{"family", "systemHuge"}, {"font", 9}}}));
  file.close();
  const auto odd = WidgetRegistry::configurations();
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].family, extension::WidgetFamily::systemMedium);
  EXPECT_EQ(odd[0].intent.font, extension::WidgetFont::unknown);
}

}  // namespace
}  // namespace tidewell::test
