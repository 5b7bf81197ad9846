/*
 * Tests OPML import from parsing to storage: FeedIntegration and FeedIntegrationOperation fetch
 * each outline from a loopback server and store channels in the folders the outlines nest in. The
 * fixture serves /feed through a handler that records the most requests it saw at once, and /gone
 * as a 404. A feedsUpdated observer counts announcements and notes whether the store had unsaved
 * changes at the latest one. Other cases check errors for unreadable files, the summary of skipped
 * entries, the confirmation thresholds, the index used for address lookups, Mastodon folders,
 * credential-free logging and title extraction.
 */
#include "parsing/OPMLParser.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/SqliteConnection.h"
#include "platform/objectstore/SqliteStatement.h"
#include "platform/runtime/NotificationCenter.h"
#include "sources/MastodonAccount.h"
#include "sources/MastodonCommon.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/OPMLExport.h"
#include "subscriptions/FeedIntegration.h"
#include "subscriptions/FeedIntegrationOperation.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/subscriptions/FakeMastodon.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QMessageBox>

#include <atomic>
#include <set>

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpRequest;
using test::LoopbackHttpServer;
using test::waitUntil;

// Escapes title and address so that characters such as & or quotes keep the attribute valid XML.
QString outline(const QString& title, const QString& address) {
  return QStringLiteral("<outline type=\"rss\" text=\"%1\" title=\"%1\" xmlUrl=\"%2\"/>\n")
      .arg(title.toHtmlEscaped(), address.toHtmlEscaped());
}

QString document(const QString& body) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>t</title>"
             "</head><body>\n") +
         body + QStringLiteral("</body></opml>\n");
}

class OpmlImportTest : public test::MutationsTestStore {
 protected:
  void SetUp() override {
    MutationsTestStore::SetUp();
    const QByteArray feed =
        test::rssDocument({{"a", "One", QDateTime::currentDateTimeUtc(), "<p>a</p>", ""}});
    // Each request raises running_ and lifts maximumRunning_ to it with a compare-exchange loop:
    // on failure seen is reloaded and the loop ends once another request has stored an equal or
    // higher number. The 5 ms sleep keeps requests open long enough to overlap; three at once take
    // running_ to 3 and the maximum to 3.
    server_.setHandler("/feed", [feed, this](const LoopbackHttpRequest&) {
      const int now = ++running_;
      int seen = maximumRunning_.load();
      while (now > seen && !maximumRunning_.compare_exchange_weak(seen, now)) {
      }
      QThread::msleep(5);
      --running_;
      return LoopbackHttpReply{200, {{"Content-Type", "application/rss+xml"}}, feed};
    });
    server_.setReply("/gone", {404, {}, "gone"});
    // Overwritten on every announcement, so after an import it reflects the latest one.
    updated_ = NotificationCenter::defaultCenter().addObserver(NotificationName::feedsUpdated, QVariant(),
                                                               [this](const Notification&) {
                                                                 // Everything the import stored is saved by
                                                                 // the time it says so.
                                                                 savedWhenAnnounced_ = !hasUnsavedChanges();
                                                                 ++announced_;
                                                               });
  }

  // Removes the observer before the base teardown so it no longer reaches this fixture.
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(updated_);
    MutationsTestStore::TearDown();
  }

  // Waits up to sixty seconds for the completion callback; the wait is an EXPECT, so the operation
  // is returned even if it never ended.
  std::shared_ptr<FeedIntegrationOperation> import(const QString& opml) {
    std::atomic<bool> done{false};
    auto operation = FeedIntegration::queueImport(opml, [&](const auto&, const auto&) { done = true; });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 60000));
    return operation;
  }

  // A feed without an address contributes an empty string; the set makes comparisons ignore order.
  static std::set<QString> storedAddresses() {
    return read<std::set<QString>>([] {
      std::set<QString> addresses;
      for (ManagedObject* object : fetchAll(Channel::entity()))
        addresses.insert(qobject_cast<Channel*>(object)->url().value_or(QString()));
      return addresses;
    });
  }

  LoopbackHttpServer server_;
  std::atomic<int> running_{0};
  std::atomic<int> maximumRunning_{0};
  std::atomic<int> announced_{0};
  std::atomic<bool> savedWhenAnnounced_{false};
  NotificationCenter::ObserverToken updated_ = 0;
};

TEST_F(OpmlImportTest, ALargeListEndsWithEveryUsableFeedSavedInItsFolder) {
  QString news, nested;
  std::set<QString> expected;
  // Odd n go into News and even n into Deeper; every n divisible by 3 has no title, 80 of the 240
  // (0, 3, up to 237).
  for (int n = 0; n < 240; ++n) {
    const QString address = server_.url(QStringLiteral("/feed?n=%1").arg(n)).toString();
    // Every third entry has no title and takes the feed's own.
    (n % 2 ? news : nested) += outline(n % 3 ? QStringLiteral("Feed %1").arg(n) : QString(), address);
    expected.insert(address);
  }
  // None of these appears in expected: a 404, a repeat of n=1 already listed, and addresses that
  // name no web feed.
  const QString duplicate = server_.url(QStringLiteral("/feed?n=1")).toString();
  const QString unsafe = outline("Gone", server_.url("/gone").toString()) + outline("Twice", duplicate) +
                         outline("File", "file:///etc/passwd") +
                         outline("Script", "javascript:alert(1)//0123456789012345678901234567890") +
                         outline("Long", "https://example.com/" + QString(32000, QLatin1Char('a')));
  // Deeper sits inside News, while the refused entries hang at the top level.
  const QString opml = document(QStringLiteral("<outline text=\"News\">\n") + news +
                                QStringLiteral("<outline text=\"Deeper\">\n") + nested +
                                QStringLiteral("</outline></outline>\n") + unsafe);

  auto operation = import(opml);
  EXPECT_FALSE(operation->error());
  EXPECT_EQ(storedAddresses(), expected);
  // Announced as feeds are saved along the way, last with everything saved.
  EXPECT_GE(announced_.load(), 1);
  EXPECT_TRUE(savedWhenAnnounced_.load());
  // The handler's peak shows the import never had more fetches open than its limit.
  EXPECT_LE(maximumRunning_.load(), FeedIntegrationOperation::kMaximumConcurrentFetches);
  // The 80 untitled entries take the title found in the served feed.
  const qsizetype untitled = read<qsizetype>([] {
    return static_cast<qsizetype>(
        fetchAll(Channel::entity(), QStringLiteral("title == %@"), {"RSS feed"}).size());
  });
  EXPECT_EQ(untitled, 80);
  const std::set<QString> folders = read<std::set<QString>>([] {
    std::set<QString> titles;
    for (ManagedObject* object : fetchAll(Category::entity()))
      titles.insert(qobject_cast<Category*>(object)->title().value_or(QString()));
    return titles;
  });
  EXPECT_TRUE(folders.count("News") && folders.count("Deeper"));

  // Exported again, the list names the same feeds.
  const QString path = test::makeTempFolder() + QStringLiteral("/export.opml");
  std::atomic<bool> written{false};
  StorageCommon::exportOPML(QUrl::fromLocalFile(path), [&](bool success, const std::optional<Error>&) {
    EXPECT_TRUE(success);
    written = true;
  });
  ASSERT_TRUE(waitUntil([&] { return written.load(); }));
  Error error;
  const std::optional<QString> exported = FeedIntegration::readFile(path, &error);
  ASSERT_TRUE(exported);
  std::set<QString> roundTrip;
  OPMLParser(*exported)
      .withCallback([&](const std::vector<std::shared_ptr<OPMLItem>>& items) {
        for (const auto& item : items) roundTrip.insert(item->xmlURL.value_or(QString()));
      })
      .main();
  EXPECT_EQ(roundTrip, expected);
}

TEST_F(OpmlImportTest, ADocumentThatIsNotOPMLAddsNothing) {
  // Text that is not XML, a document declaring an external entity, and 10000 unclosed outline
  // tags; none may store a feed.
  const std::vector<QString> documents = {
      QStringLiteral("not xml at all"),
      QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                     "<opml><body><outline text=\"&x;\" xmlUrl=\"https://example.com/&x;\"/></body></opml>"),
      QString(10000, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("<outline>")),
  };
  for (const QString& opml : documents) {
    auto operation = import(opml);
    EXPECT_TRUE(storedAddresses().empty());
  }
  // Only the plain non-XML input is checked for an operation error.
  EXPECT_TRUE(import(QStringLiteral("not xml at all"))->error());
}

TEST_F(OpmlImportTest, EntriesThatNameNoWebFeedAreSkippedAndTheUserIsTold) {
  const QString feed = server_.url(QStringLiteral("/feed?n=feed-scheme")).toString();
  const QString feedColon = server_.url(QStringLiteral("/feed?n=feed-colon")).toString();
  // Skipped entries are checked in this order, which is their order in the document.
  const QStringList refused = {
      QStringLiteral("javascript:alert(1)//0123456789012345678901234567890"),
      QStringLiteral("file:///etc/passwd"),
      QStringLiteral("data:application/rss+xml;base64,PHJzcz48L3Jzcz4="),
      QStringLiteral("etc/passwd/and/a/path/longer/than/any/folder/name"),
      QStringLiteral("#hashtag-that-names-no-feed"),
      QStringLiteral("@someone"),
      QStringLiteral("https://example.com/") + QString(10000, QLatin1Char('a')),
  };
  QString body = outline(QStringLiteral("Feed link"),
                         QString(feed).replace(QStringLiteral("http://"), QStringLiteral("feed://"))) +
                 outline(QStringLiteral("Feed colon"), QStringLiteral("feed:") + feedColon);
  for (const QString& address : refused) body += outline(QStringLiteral("Refused"), address);

  auto operation = import(document(body));
  EXPECT_FALSE(operation->error());
  // "feed:" links name the web address they wrap, which is stored.
  EXPECT_EQ(storedAddresses(), (std::set<QString>{feed, feedColon}));
  const auto skipped = operation->skippedEntries();
  ASSERT_EQ(skipped.size(), static_cast<size_t>(refused.size()));
  for (size_t index = 0; index < skipped.size(); ++index)
    EXPECT_EQ(skipped[index].address, refused[static_cast<qsizetype>(index)]);

  // Seven entries with "and 2 more" means five are listed by address.
  const auto summary = FeedIntegration::skippedSummary(skipped);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->text, QStringLiteral("7 entries were skipped"));
  EXPECT_TRUE(summary->informativeText.contains(QStringLiteral("javascript:alert(1)")));
  EXPECT_TRUE(summary->informativeText.contains(QStringLiteral("and 2 more")));
  // A pathological address is cut short on screen.
  EXPECT_LT(summary->informativeText.size(), 1000);
  // No skipped entries gives no summary; a single one gets the singular wording.
  EXPECT_FALSE(FeedIntegration::skippedSummary({}));
  EXPECT_EQ(FeedIntegration::skippedSummary({skipped.front()})->text, QStringLiteral("1 entry was skipped"));
}

TEST_F(OpmlImportTest, AnImportFromTheMenuEndsWithTheSkippedEntriesOnTheWindow) {
  const QString path = test::makeTempFolder() + QStringLiteral("/list.opml");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(document(outline("Good", server_.url("/feed").toString()) + outline("Bad", "file:///etc/passwd"))
                 .toUtf8());
  file.close();
  QWidget window;
  window.show();
  // The import runs from a file with the window as parent; its summary appears as a QMessageBox
  // child, awaited for thirty seconds.
  FeedIntegration::importFile(path, &window);
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (alert = window.findChild<QMessageBox*>()) != nullptr; }, 30000));
  EXPECT_EQ(alert->text(), QStringLiteral("1 entry was skipped"));
  EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Bad: file:///etc/passwd")));
  EXPECT_EQ(storedAddresses(), std::set<QString>{server_.url("/feed").toString()});
}

TEST_F(OpmlImportTest, AFileThatIsNoXMLIsExplainedInWords) {
  Error error;
  EXPECT_FALSE(FeedIntegration::countEntries(QStringLiteral("not xml at all"), &error));
  EXPECT_EQ(error.localizedDescription, QStringLiteral("Could not import the selected file"));
  EXPECT_TRUE(error.userInfo.value("recoverySuggestion").toString().contains("not well-formed XML"));
  EXPECT_FALSE(error.userInfo.value("detail").toString().isEmpty());

  // Well-formed XML that is no OPML keeps the reader's own words.
  Error notOpml;
  EXPECT_FALSE(FeedIntegration::countEntries(QStringLiteral("<rss><channel/></rss>"), &notOpml));
  EXPECT_EQ(notOpml.code, 977);
  EXPECT_EQ(notOpml.localizedDescription, QStringLiteral("Could not import the selected file"));
  EXPECT_EQ(notOpml.userInfo.value("recoverySuggestion").toString(),
            QStringLiteral("Only files that comply to the official OPML standards are importable"));
}

TEST_F(OpmlImportTest, KnownAddressesAreLookedUpThroughAnIndex) {
  // Without one, each entry of a long list reads every stored feed, and an import
  // slows down as it goes.
  QString plan;
  // Column 3 of SQLite's EXPLAIN QUERY PLAN rows is the detail text, which names an index when the
  // lookup uses one.
  CoreDataStackManager::shared().persistentContainer()->withConnection([&](SqliteConnection* connection) {
    ASSERT_TRUE(connection);
    SqliteStatement statement =
        connection->prepare(QStringLiteral("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM Channel WHERE url IS ?"));
    statement.bind(1, QStringLiteral("https://example.com/feed"));
    while (statement.step()) plan += statement.text(3) + QLatin1Char('\n');
  });
  EXPECT_TRUE(plan.contains(QStringLiteral("INDEX"))) << plan.toStdString();
}

TEST_F(OpmlImportTest, LargeImportsAskFirstAndVeryLargeOnesWarn) {
  // 20 feeds import without asking and 21 ask; the icon turns from Warning at 100 to Critical at
  // 101.
  EXPECT_FALSE(FeedIntegration::confirmation(20));
  ASSERT_TRUE(FeedIntegration::confirmation(21));
  EXPECT_EQ(FeedIntegration::confirmation(21)->text, "The selected OPML file contains 21 feeds");
  EXPECT_EQ(FeedIntegration::confirmation(21)->importButton, "Import 21 Feeds");
  EXPECT_EQ(FeedIntegration::confirmation(100)->icon, QMessageBox::Warning);
  EXPECT_EQ(FeedIntegration::confirmation(101)->icon, QMessageBox::Critical);
}

TEST_F(OpmlImportTest, AMastodonEntryJoinsItsFolderByTitle) {
  test::FakeMastodon mastodon;
  context().performAndWait([] {
    // A folder titled Fediverse already exists under a known guid before the import.
    Category* folder = insertFolder(QStringLiteral("fedi-guid"));
    folder->setTitle(QStringLiteral("Fediverse"));
    save();
  });

  auto operation = std::make_shared<FeedIntegrationOperation>(
      document(QStringLiteral("<outline text=\"Fediverse\">") + outline("Dan", "@dan@elsewhere.example") +
               QStringLiteral("</outline>")));
  operation->setMastodon(&mastodon.client);
  SyncManager::shared().serviceQueue().addOperation(operation);
  ASSERT_TRUE(waitUntil(
      [] {
        return read<qsizetype>([] {
                 return static_cast<qsizetype>(fetchAll(Channel::entity(), "type == 'mastodon'").size());
               }) == 1;
      },
      20000));
  // Lists the Mastodon feed's folder guid, then the guid of every folder titled Fediverse; two
  // equal entries show the feed joined the existing folder and no second Fediverse folder was
  // made.
  const QStringList folders = read<QStringList>([] {
    QStringList found;
    for (ManagedObject* object : fetchAll(Channel::entity(), "type == 'mastodon'"))
      found << qobject_cast<Channel*>(object)->channelCategory()->guid().value_or(QString());
    for (ManagedObject* object : fetchAll(Category::entity(), "title == 'Fediverse'"))
      found << qobject_cast<Category*>(object)->guid().value_or(QString());
    return found;
  });
  EXPECT_EQ(folders, (QStringList{"fedi-guid", "fedi-guid"}));
}

TEST_F(OpmlImportTest, FailedFeedsAreLoggedWithoutTheirCredentials) {
  // Logging is on only for the import, so just its lines are in the file.
  Settings::shared().setDefaultEnableLogging(true);
  // The user name and password travel in the address, and the log must name the feed without them.
  QUrl gone = server_.url("/gone");
  gone.setUserName(QStringLiteral("reader"));
  gone.setPassword(QStringLiteral("s3cret"));
  import(document(outline("Gone", gone.toString())));
  Settings::shared().setDefaultEnableLogging(false);
  const std::optional<QUrl> logFile = StorageCommon::logFileURL();
  ASSERT_TRUE(logFile);
  // The log may be written after the import ends, so the file is polled until it has content.
  ASSERT_TRUE(waitUntil([&] { return QFile(logFile->toLocalFile()).size() > 0; }));
  QFile file(logFile->toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray log = file.readAll();
  EXPECT_TRUE(log.contains("Received statuscode 404 for feed Gone")) << log.toStdString();
  EXPECT_FALSE(log.contains("s3cret"));
}

TEST(OpmlTitleTest, TheFeedsOwnTitleIsFound) {
  // Titles come from RSS, Atom and, with true, JSON documents; a feed without a title gives
  // nullopt.
  EXPECT_EQ(FeedIntegrationOperation::extractTitle(
                "<rss><channel><title><![CDATA[Tides &amp; Ferries]]></title>", false),
            "Tides & Ferries");
  EXPECT_EQ(FeedIntegrationOperation::extractTitle("<feed><title type=\"text\">Harbour</title>", false),
            "Harbour");
  EXPECT_EQ(FeedIntegrationOperation::extractTitle("{\"version\": \"x\", \"title\": \"Quay\"}", true),
            "Quay");
  EXPECT_EQ(FeedIntegrationOperation::extractTitle("<rss><channel></channel></rss>", false), std::nullopt);
}

}  // namespace
}  // namespace tidewell
