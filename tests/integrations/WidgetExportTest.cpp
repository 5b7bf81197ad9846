/*
 * Tests the widget export. WidgetOperation reads the widget configurations from WidgetRegistry and
 * writes Sources.plist plus one container file per configured feed or folder into the app group
 * folder. It also bumps the registry's reload stamp. The fixture fills a store with smart lists,
 * folders, feeds and articles, runs one operation on a queue, and reads the files back with
 * WidgetFiles and with Python's plistlib. Further tests cover file naming, raw-value conversions,
 * the once-a-day cleaning and runs without widgets, an unreadable registry, exports for a tapped
 * widget, and a failed write.
 */
#include "integrations/SourceSelectionIntent.h"
#include "integrations/WidgetData.h"
#include "integrations/WidgetFiles.h"
#include "integrations/WidgetOperation.h"
#include "integrations/WidgetRegistry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/OperationQueue.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

namespace tidewell::test {
namespace {

// Python's plistlib stands for the readers of other programs: it reads the binary
// format on its own terms, so the files are checked against more than our reader.
QJsonDocument readWithPlistlib(const QString& path) {
  // Runs python3 with a script that checks the binary plist header, loads the file with plistlib
  // and prints it as JSON, with dates turned into strings that start with date:.
  QProcess python;
  python.start(
      QStringLiteral("python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import plistlib, json, sys\n"
                      "data = open(sys.argv[1], 'rb').read()\n"
                      "assert data.startswith(b'bplist00')\n"
                      "print(json.dumps(plistlib.loads(data), default=lambda v: 'date:' + v.isoformat()))"),
       path});
  // A timeout, a missing interpreter or a failed assertion gives an empty document, so the
  // comparisons fail instead of crashing.
  if (!python.waitForFinished(60000) || python.exitCode() != 0) return {};
  return QJsonDocument::fromJson(python.readAllStandardOutput());
}

class WidgetExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    group_ = makeTempFolder(QStringLiteral("group"));
    qputenv("TIDEWELL_APP_GROUP_DIR", group_.toUtf8());
    store_ = std::make_unique<StoreTestStack>();
    context_ = store_->stack->backgroundManagedObjectContext();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObjectForKey(WidgetOperation::lastWidgetUpdateKey());
    defaults.removeObjectForKey(WidgetOperation::lastWidgetCleaningKey());
    // The filter setting is fixed at 0 so that the exported lists do not depend on a value left
    // behind by another run.
    defaults.setObject(qint64(0), QStringLiteral("defaultFilterModus"));
  }

  void TearDown() override {
    queue_.waitUntilAllOperationsAreFinished();
    context_->performAndWait([] {});
  }

  // Smart lists, a folder with a feed, an empty folder, two feeds, and articles.
  void fillStore() {
    context_->performAndWait([&] {
      const QStringList lists = {"Latest Zivi", "Unread Items", "Favorites", "Some other list"};
      for (int position = 0; position < lists.size(); ++position) {
        auto* list = context_->insertNewObject<Channel>(Channel::entity());
        list->setSystem(true);
        list->setGuid(lists[position]);
        list->setTitle(lists[position]);
        // Positions count down: Latest Zivi gets 4, Unread Items 3, Favorites 2 and Some other
        // list 1. The expected Filters section lists Favorites, Unread Items and Latest in that
        // order and leaves out Some other list.
        list->setPosition(lists.size() - position);
      }
      auto* folder = context_->insertNewObject<Category>(Category::entity());
      folder->setGuid(QStringLiteral("folder-1"));
      folder->setTitle(QStringLiteral("News"));
      folder->setSystem(false);
      // A folder with no feeds; the expected Folders section holds only News.
      auto* empty = context_->insertNewObject<Category>(Category::entity());
      empty->setGuid(QStringLiteral("folder-2"));
      empty->setTitle(QStringLiteral("Empty"));
      empty->setSystem(false);
      auto* harbour = addFeed(QStringLiteral("feed-h"), QStringLiteral("Harbour"));
      harbour->setChannelCategory(folder);
      addFeed(QStringLiteral("feed-a"), QStringLiteral("Anchorage"));
      const QDateTime now = QDateTime::currentDateTimeUtc();
      // Seven Harbour articles, each one minute older than the one before as n grows; only Harbour
      // 0 has a poster.
      for (int n = 0; n < 7; ++n)
        addArticle(harbour, QStringLiteral("Harbour %1").arg(n), now.addSecs(-60 * n), n == 0);
      auto* orphan = context_->insertNewObject<Item>(Item::entity());
      orphan->setTitle(QStringLiteral("No feed"));
      orphan->setDate(now);
      EXPECT_FALSE(context_->save());
      // The folder's object URI serves as its widget identifier and is read after the save.
      folderURI_ = folder->objectID().uriRepresentation().toString();
    });
  }

  Channel* addFeed(const QString& guid, const QString& title) {
    auto* feed = context_->insertNewObject<Channel>(Channel::entity());
    feed->setSystem(false);
    feed->setGuid(guid);
    feed->setTitle(title);
    return feed;
  }

  void addArticle(Channel* feed, const QString& title, const QDateTime& date, bool withPoster) {
    auto* item = context_->insertNewObject<Item>(Item::entity());
    item->setTitle(title);
    item->setDate(date);
    item->setCreated(date);
    item->setItemChannel(feed);
    item->setSync(0);
    if (withPoster) item->setPoster(QStringLiteral("https://example.org/p.jpg"));
  }

  std::shared_ptr<WidgetOperation> runExport() {
    auto operation = std::make_shared<WidgetOperation>();
    operation->setManagedObjectContext(store_->stack->backgroundContextReference());
    queue_.addOperation(operation);
    EXPECT_TRUE(waitUntil([&] { return operation->isFinished(); }, 60000));
    return operation;
  }

  static Source source(const QString& identifier, WidgetType type) {
    // The identifier doubles as the title; the third field is left at its default.
    return Source{identifier, identifier, {}, type};
  }

  QString group_;
  QString folderURI_;
  std::unique_ptr<StoreTestStack> store_;
  ManagedObjectContext* context_ = nullptr;
  OperationQueue queue_;
};

TEST(WidgetFileNames, DeriveFromTheIdentifierAndRefuseWhatNoFileCanBeNamed) {
  struct Case {
    QString identifier;
    std::optional<QString> name;
  };
  const std::vector<Case> cases = {
      {"", "Container"},
      {"x-coredata://S/Channel/p7", "ContainerS-Channel-p7"},
      {"guid: with space", "Containerguid: with space"},
      {"ax-coredata://x-coredata://b", "Containerab"},
      {"../../etc/passwd", "Container..-..-etc-passwd"},
      {QString("nul") + QChar(0) + "byte", std::nullopt},
      {QString(300, QChar('g')), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WidgetFiles::containerName(c.identifier), c.name) << c.identifier.toStdString();
}

TEST(WidgetIntent, NamesOnlyTheListedRawValues) {
  EXPECT_EQ(widgetTypeFromRawValue(3), WidgetType::feed);
  EXPECT_FALSE(widgetTypeFromRawValue(4));
  EXPECT_EQ(widgetFontFromRawValue(2), WidgetFont::serif);
  EXPECT_FALSE(widgetFontFromRawValue(5));
  EXPECT_EQ(responseCodeFromRawValue(6), SourceSelectionIntentResponseCode::failureRequiringAppLaunch);
  EXPECT_FALSE(responseCodeFromRawValue(7));
  EXPECT_FALSE(widgetTypeFromRawValue(-1) || widgetFontFromRawValue(-1) || responseCodeFromRawValue(-1));
  EXPECT_EQ(Source().type, WidgetType::unknown);
}

TEST_F(WidgetExportTest, WritesTheSourceListAndTheConfiguredContainersThatOtherReadersRead) {
  fillStore();
  // Four widgets: feed-h with the serif font, the folder, a feed that does not exist, and feed-a
  // without a type; only the first two are expected to get container files.
  ASSERT_TRUE(WidgetRegistry::writeConfigurations(
      {{source("feed-h", WidgetType::feed), WidgetFont::serif, true},
       {source(folderURI_, WidgetType::folder), WidgetFont::unknown, {}},
       {source("feed-gone", WidgetType::feed), WidgetFont::unknown, {}},
       {source("feed-a", WidgetType::unknown), WidgetFont::unknown, {}}}));
  runExport();

  const QJsonDocument sources = readWithPlistlib(group_ + "/Sources.plist");
  const QJsonDocument expected = QJsonDocument::fromJson(R"([
    {"title": "Filters", "items": [
      {"id": "Favorites", "title": "Favorites", "icon": "star"},
      {"id": "Unread Items", "title": "Unread Items", "icon": "largecircle.fill.circle"},
      {"id": "Latest Zivi", "title": "Latest", "icon": "clock"}]},
    {"title": "Folders", "items": [{"id": "folder-1", "title": "News", "icon": "folder"}]},
    {"title": "Feeds", "items": [{"id": "feed-a", "title": "Anchorage"}, {"id": "feed-h", "title": "Harbour"}]}
  ])");
  EXPECT_EQ(sources, expected) << sources.toJson().toStdString();

  const QJsonObject feed = readWithPlistlib(group_ + "/Containerfeed-h.plist").object();
  EXPECT_EQ(feed.value("identifier").toString(), "feed-h");
  EXPECT_EQ(feed.value("title").toString(), "Harbour");
  // Seven articles exist, but the container reports five unread and holds five items.
  EXPECT_EQ(feed.value("unread").toInt(), 5);
  EXPECT_TRUE(feed.value("feed").toBool());
  EXPECT_TRUE(feed.value("date").toString().startsWith("date:"));
  // A feed container's url is relative and carries the feed guid, while each item's url is its
  // x-coredata object URI.
  EXPECT_EQ(feed.value("url").toObject().value("relative").toString(), "feed-h");
  const QJsonArray items = feed.value("items").toArray();
  ASSERT_EQ(items.size(), 5);
  const QJsonObject newest = items.at(0).toObject();
  EXPECT_EQ(newest.value("title").toString(), "Harbour 0");
  EXPECT_EQ(newest.value("source").toString(), "Harbour");
  EXPECT_EQ(newest.value("poster").toString(), "https://example.org/p.jpg");
  EXPECT_TRUE(newest.value("url").toObject().value("relative").toString().startsWith("x-coredata://"));
  // Only the newest article had a poster; items without one have no poster key, and no item has an
  // image key.
  EXPECT_FALSE(items.at(1).toObject().contains("poster"));
  for (const QJsonValue& item : items) EXPECT_FALSE(item.toObject().contains("image"));

  const std::optional<QString> folderName = WidgetFiles::containerName(folderURI_);
  ASSERT_TRUE(folderName);
  const std::optional<WidgetContainer> folder = WidgetFiles::readContainer(*folderName);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->title, "News");
  EXPECT_FALSE(folder->feed);
  // The folder file is read back through WidgetFiles, under the name that containerName derives
  // from the folder URI.
  EXPECT_EQ(folder->items.size(), 5u);

  // Neither the deleted feed, the source without kind nor the default container got a file.
  QStringList files = QDir(group_).entryList({"*.plist"}, QDir::Files);
  files.sort();
  QStringList expectedFiles = {"Containerfeed-h.plist", *folderName + ".plist", "Sources.plist"};
  expectedFiles.sort();
  EXPECT_EQ(files, expectedFiles);
  EXPECT_TRUE(WidgetRegistry::reloadStamp());
}

TEST_F(WidgetExportTest, CleansOnceADayAndWithoutWidgetsRunsOnceADay) {
  fillStore();
  runExport();
  // Without a widget the default container is written, since "Latest" has articles.
  const auto defaultContainer = WidgetFiles::readContainer("Container");
  ASSERT_TRUE(defaultContainer);
  EXPECT_EQ(defaultContainer->title, "Latest");
  // The default container has no identifier and a file URL rather than a relative one.
  EXPECT_TRUE(defaultContainer->identifier.isEmpty());
  EXPECT_EQ(defaultContainer->url.scheme(), "file");
  qint64 firstCount = 0;
  // firstCount is the reload stamp's counter after the first run, the baseline for the runs below.
  ASSERT_TRUE(WidgetRegistry::reloadStamp(&firstCount));

  QFile stale(group_ + "/Containerold.plist");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  runExport();  // no widget, already done today: nothing happens
  qint64 count = 0;
  WidgetRegistry::reloadStamp(&count);
  EXPECT_EQ(count, firstCount);

  ASSERT_TRUE(
      WidgetRegistry::writeConfigurations({{source("feed-a", WidgetType::feed), WidgetFont::unknown, {}}}));
  runExport();  // a widget: exports again, but the day's cleaning is done
  // The stale file survives because the day's cleaning has already happened; the configured feed-a
  // gets its file, and the stamp counter rises by one.
  EXPECT_TRUE(QFile::exists(stale.fileName()));
  EXPECT_TRUE(QFile::exists(group_ + "/Containerfeed-a.plist"));
  WidgetRegistry::reloadStamp(&count);
  EXPECT_EQ(count, firstCount + 1);

  // The next day's first run cleans first.
  UserDefaults::standard().setObject(QDateTime::currentDateTime().addDays(-1),
                                     WidgetOperation::lastWidgetCleaningKey());
  runExport();
  EXPECT_FALSE(QFile::exists(stale.fileName()));
  EXPECT_TRUE(QFile::exists(group_ + "/Containerfeed-a.plist"));
}

TEST_F(WidgetExportTest, AnUnreadableRegistryEndsTheRunWithoutTouchingAnything) {
  fillStore();
  ASSERT_TRUE(QDir().mkpath(WidgetRegistry::folder()));
  QFile registry(WidgetRegistry::configurationsPath());
  ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
  // Garbage at the registry path makes the configuration read fail; the run still finishes, but
  // stores no update date and writes no plist into the group folder.
  registry.write("not a property list");
  registry.close();
  auto operation = runExport();
  EXPECT_TRUE(operation->isFinished());
  EXPECT_FALSE(UserDefaults::standard().dateForKey(WidgetOperation::lastWidgetUpdateKey()));
  EXPECT_TRUE(QDir(group_).entryList({"*.plist"}, QDir::Files).isEmpty());
}

TEST_F(WidgetExportTest, ATappedWidgetWritesOnlyForAnExistingFeedOrFolder) {
  fillStore();
  context_->performAndWait([&] {
    EXPECT_TRUE(WidgetData::exportContainer(*context_, folderURI_, true));
    QString missing = folderURI_;
    // Replacing the last character with 999 gives a URI of the same shape whose object the export
    // does not find.
    missing.chop(1);
    missing += QStringLiteral("999");
    EXPECT_FALSE(WidgetData::exportContainer(*context_, missing, true));
    // An Item URI is refused as well; only an existing feed or folder is exported.
    EXPECT_FALSE(
        WidgetData::exportContainer(*context_, QStringLiteral("x-coredata://nothing/Item/p1"), true));
  });
  EXPECT_EQ(QDir(group_).entryList({"*.plist"}, QDir::Files).size(), 1);
  EXPECT_TRUE(WidgetRegistry::reloadStamp());

  // A source without articles still gets its file, as does the default container here.
  context_->performAndWait([&] {
    const auto container =
        WidgetData::buildContainer(*context_, Predicate::fromFormat("title == %@", {"none"}),
                                   QStringLiteral("Latest Zivi"), QStringLiteral("Latest Zivi"), false);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->unread, 0);
    EXPECT_TRUE(container->items.empty());
    EXPECT_TRUE(container->url.isEmpty());
    EXPECT_TRUE(WidgetFiles::writeWidgetContainer(*container, QStringLiteral("ContainerEmpty"), false));
  });
  const auto empty = WidgetFiles::readContainer(QStringLiteral("ContainerEmpty"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->unread, 0);
}

TEST_F(WidgetExportTest, AFailedWriteKeepsThePreviousFileAndSaysSo) {
  WidgetContainer container;
  container.date = QDateTime::currentDateTimeUtc();
  container.title = QStringLiteral("First");
  ASSERT_TRUE(WidgetFiles::writeWidgetContainer(container, QStringLiteral("Container"), false));
  // A file-size limit fails the write the way a full disk would, also for root.
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = previous;
  tiny.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  container.title = QStringLiteral("Second");
  const bool written = WidgetFiles::writeWidgetContainer(container, QStringLiteral("Container"), false);
  // The limit and the handler are restored before any check, so a failing expectation cannot leave
  // them in place for later tests.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(QDir(group_).entryList(QDir::Files).size(), 1) << "no temporary file is left behind";
  EXPECT_EQ(WidgetFiles::readContainer(QStringLiteral("Container"))->title, "First");
}

}  // namespace
}  // namespace tidewell::test
