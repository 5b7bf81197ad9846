#include "parsing/OPMLParser.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/OPMLExport.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

struct ExportResult {
  bool finished = false;
  bool success = false;
  std::optional<Error> error;
};

class OPMLExportTest : public ::testing::Test {
 protected:
  Category* folder(const std::optional<QString>& title, bool system, qint64 position) {
    auto* folder = context().insertNewObject<Category>(Category::entity());
    folder->setTitle(title);
    folder->setSystem(system);
    folder->setPosition(position);
    return folder;
  }

  Channel* feed(Category* folder, const QString& title, const std::optional<QString>& url, qint64 position) {
    auto* feed = context().insertNewObject<Channel>(Channel::entity());
    feed->setTitle(title);
    feed->setUrl(url);
    feed->setSystem(false);
    feed->setPosition(position);
    feed->setChannelCategory(folder);
    return feed;
  }

  void addSmartLists() {
    Category* smartFolder = folder(QStringLiteral("Smart Filters"), true, 0);
    for (const char* guid : {"Latest Zivi", "Unread Items", "Favorites"}) {
      Channel* list = feed(smartFolder, QString::fromLatin1(guid), std::nullopt, 0);
      list->setSystem(true);
    }
  }

  ExportResult exportTo(const QString& path) {
    ExportResult result;
    StorageCommon::exportOPML(context(), QUrl::fromLocalFile(path),
                              [&result](bool success, const std::optional<Error>& error) {
                                result = {true, success, error};
                              });
    EXPECT_FALSE(result.finished) << "the export returns before it works";
    EXPECT_TRUE(waitUntil([&] { return result.finished; }));
    return result;
  }

  static QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  ManagedObjectContext& context() { return store.view(); }

  StoreTestStack store;
  const QString folderPath = makeTempFolder(QStringLiteral("opml"));
  const QString path = folderPath + QStringLiteral("/Subscriptions.opml");
};

const QString kHeader = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<opml version=\"1.0\">\n"
    "    <head>\n"
    "        <title>Tidewell</title>\n"
    "    </head>\n"
    "    <body>\n");
const QString kFooter = QStringLiteral("    </body>\n</opml>\n");

TEST_F(OPMLExportTest, WritesFoldersAndFeedsEscapedAndReadsBackThroughTheOPMLParser) {
  addSmartLists();
  feed(nullptr, QStringLiteral("Loose"), QStringLiteral("https://loose.example/feed"), 1);
  Category* news = folder(QStringLiteral("News & Views"), false, 1);
  Channel* beta = feed(news, QStringLiteral("Beta"), QStringLiteral("https://beta.example/feed.json"), 2);
  beta->setType(QStringLiteral("json"));
  beta->setSummary(QStringLiteral("<p>Hello &amp; <b>welcome</b></p>"));
  beta->setWebsite(QStringLiteral("https://beta.example"));
  Channel* toms = feed(news, QStringLiteral("Tom's \"Best\" <Feed> & more"),
                       QStringLiteral("https://example.org/feed?a=1&b=2"), 1);
  toms->setWebsite(QString());
  toms->setSummary(QString());
  feed(news, QStringLiteral("No address"), std::nullopt, 3);
  folder(QStringLiteral("Empty"), false, 2);
  Category* tech = folder(QStringLiteral("Tech"), false, 3);
  Channel* bell =
      feed(tech, QStringLiteral("Bell\u0007Feed\uFFFE"), QStringLiteral("https://tech.example/rss"), 1);
  bell->setType(QStringLiteral("mastodon\"><x"));
  Category* nameless = folder(std::nullopt, false, 4);
  feed(nameless, QStringLiteral("Hidden"), QStringLiteral("https://hidden.example/rss"), 1);
  ASSERT_FALSE(context().save());

  const ExportResult result = exportTo(path);
  ASSERT_TRUE(result.success);
  EXPECT_FALSE(result.error);

  const QString document = read(path);
  EXPECT_EQ(
      document,
      kHeader +
          QStringLiteral(
              "        <outline type=\"rss\" text=\"Loose\" title=\"Loose\" "
              "xmlUrl=\"https://loose.example/feed\"></outline>\n"
              "        <outline text=\"News &amp; Views\">\n"
              "            <outline type=\"rss\" text=\"Tom&#39;s &quot;Best&quot; &lt;Feed&gt; &amp; more\" "
              "title=\"Tom&#39;s &quot;Best&quot; &lt;Feed&gt; &amp; more\" "
              "xmlUrl=\"https://example.org/feed?a=1&amp;b=2\"></outline>\n"
              "            <outline type=\"json\" text=\"Beta\" title=\"Beta\" "
              "xmlUrl=\"https://beta.example/feed.json\" description=\"Hello &amp; welcome\" "
              "htmlUrl=\"https://beta.example\"></outline>\n"
              "        </outline>\n"
              "        <outline text=\"Empty\">\n"
              "        </outline>\n"
              "        <outline text=\"Tech\">\n"
              "            <outline type=\"mastodon&quot;&gt;&lt;x\" text=\"BellFeed\" title=\"BellFeed\" "
              "xmlUrl=\"https://tech.example/rss\"></outline>\n"
              "        </outline>\n") +
          kFooter);

  std::vector<std::shared_ptr<OPMLItem>> parsed;
  bool failed = false;
  OPMLParser(document)
      .withCallback([&](const std::vector<std::shared_ptr<OPMLItem>>& items) { parsed = items; })
      .withOnFailure([&](const ParserError&) { failed = true; })
      .main();
  ASSERT_FALSE(failed);
  QStringList readBack;
  for (const auto& item : parsed)
    readBack << QStringLiteral("%1 #%2 | %3 | %4 | %5 | %6")
                    .arg(item->category.value_or(QString()))
                    .arg(item->categoryOrder)
                    .arg(item->title.value_or(QString()), item->xmlURL.value_or(QString()),
                         item->htmlUrl.value_or(QString()), item->summary.value_or(QString()));
  EXPECT_EQ(
      readBack,
      QStringList({
          "Subscriptions #0 | Loose | https://loose.example/feed |  | ",
          "News & Views #1 | Tom's \"Best\" <Feed> & more | https://example.org/feed?a=1&b=2 |  | ",
          "News & Views #1 | Beta | https://beta.example/feed.json | https://beta.example | Hello & welcome",
          "Tech #3 | BellFeed | https://tech.example/rss |  | ",
      }));
}

TEST_F(OPMLExportTest, AStoreWithOnlyTheSmartListsGivesAnEmptyBody) {
  addSmartLists();
  ASSERT_FALSE(context().save());
  ASSERT_TRUE(exportTo(path).success);
  EXPECT_EQ(read(path), kHeader + kFooter);
}

TEST_F(OPMLExportTest, FailuresAreReportedAndLeaveNoFile) {
  // A folder fetch that fails is an error, not an empty list.
  std::optional<ExportResult> fetchFailure;
  StorageCommon::writeOPMLBody(context(), FetchRequest(QStringLiteral("NoSuchEntity")), kHeader,
                               QUrl::fromLocalFile(path),
                               [&](bool success, const std::optional<Error>& error) {
                                 fetchFailure = ExportResult{true, success, error};
                               });
  ASSERT_TRUE(fetchFailure);
  EXPECT_FALSE(fetchFailure->success);
  ASSERT_TRUE(fetchFailure->error);
  EXPECT_TRUE(
      fetchFailure->error->is(StorageCommon::opmlExportErrorDomain, StorageCommon::opmlFoldersUnreadable));
  EXPECT_FALSE(QFile::exists(path));

  const QString unwritable = folderPath + QStringLiteral("/missing/Subscriptions.opml");
  const ExportResult writeFailure = exportTo(unwritable);
  EXPECT_FALSE(writeFailure.success);
  ASSERT_TRUE(writeFailure.error);
  EXPECT_EQ(writeFailure.error->code, StorageCommon::opmlNotWritten);
  EXPECT_FALSE(writeFailure.error->localizedDescription.isEmpty());
  EXPECT_EQ(QDir(folderPath).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

TEST(XmlEscapedTest, EscapesEachCharacterOnceAndDropsWhatXmlCannotCarry) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("Tom's \"Best\""), QStringLiteral("Tom&#39;s &quot;Best&quot;")},
      {QStringLiteral("a && b &amp; c"), QStringLiteral("a &amp;&amp; b &amp;amp; c")},
      {QStringLiteral("<b>x</b>"), QStringLiteral("&lt;b&gt;x&lt;/b&gt;")},
      {QStringLiteral("tab\tline\nreturn\r"), QStringLiteral("tab\tline\nreturn\r")},
      {QStringLiteral("nul\u0000bell\u0007esc\u001B"), QStringLiteral("nulbellesc")},
      {QStringLiteral("\uFFFE\uFFFFok\U0001F600"), QStringLiteral("ok\U0001F600")},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(StorageCommon::xmlEscaped(text), expected) << expected.toStdString();
  EXPECT_EQ(StorageCommon::xmlEscaped(QString(QChar(0xD800)) + QStringLiteral("x")), QStringLiteral("x"));
}

}  // namespace
}  // namespace tidewell::test
