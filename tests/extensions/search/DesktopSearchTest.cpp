/*
 * Tests the desktop search bridge in two ways. In process, a DesktopSearch object reads the
 * article index written by writeIndex and records launch requests instead of starting programs.
 * Out of process, the provider program is started and waited for on the session bus, then queried
 * through the GNOME Shell and KRunner D-Bus interfaces. Every fixture rewrites the same three
 * articles in SetUp, so each test sees only kArticles. The program tests use a SingleInstance
 * listener to play the running application, and a shell script that logs its arguments as the
 * preview program.
 */
#include "app/SingleInstance.h"
#include "extensions/search/DesktopSearch.h"
#include "extensions/search/GnomeSearchProvider.h"
#include "extensions/search/KRunnerProvider.h"
#include "platform/searchindex/SearchableIndex.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

using extension::DesktopSearch;
using extension::GnomeSearchProvider;
using extension::KRunnerProvider;
using extension::RemoteMatch;

// The bus name the provider program must own. SetUp polls for it, and both interfaces are reached
// through it.
const QString kService = QStringLiteral("quorvik.Tidewell.SearchProvider");

// Every article shares the domain "feed-1" and one fixed creation date, so only the identifier,
// title, summary and feed title tell them apart. The URL is a fixed base plus the identifier,
// which the metas test reads back as the link.
SearchableItem article(const QString& identifier, const QString& title, const QString& summary,
                       const QString& feed = QStringLiteral("Harbour Log")) {
  SearchableItem item;
  item.uniqueIdentifier = identifier;
  item.domainIdentifier = QStringLiteral("feed-1");
  SearchableItemAttributeSet& attributes = item.attributeSet;
  attributes.identifier = identifier;
  attributes.title = title;
  attributes.contentDescription = summary;
  attributes.contentCreationDate = QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::UTC);
  attributes.containerTitle = feed;
  attributes.containerIdentifier = item.domainIdentifier;
  attributes.containerDisplayName = QStringLiteral("rss");
  attributes.url = QUrl(QStringLiteral("https://harbour.example/") + identifier);
  return item;
}

// The index as the application's indexer leaves it: one batch of articles.
void writeIndex(const std::vector<SearchableItem>& items) {
  SearchableIndex index;
  // Clearing first means nothing from an earlier test can match. The whole list then goes in as
  // one batch, closed with its size as text: "3" for kArticles.
  index.deleteAllSearchableItems();
  index.beginIndexBatch();
  index.indexSearchableItems(items);
  index.endIndexBatch(QByteArray::number(qsizetype(items.size())));
}

const std::vector<SearchableItem> kArticles = {
    article(QStringLiteral("a1"), QStringLiteral("Spring tide warning for the outer moorings"),
            QStringLiteral("Skippers should check their lines before Thursday.")),
    article(QStringLiteral("a2"), QStringLiteral("Ferry timetable changes"),
            QStringLiteral("The island ferry runs a reduced timetable over the holidays.")),
    article(QStringLiteral("a3"), QStringLiteral("Neap tides explained"), QStringLiteral("Twice a month."),
            QStringLiteral("Tide Tables")),
};

// One recorded launch request: the program path and its argument list.
struct Launch {
  QString program;
  QStringList arguments;
};

class DesktopSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { writeIndex(kArticles); }

  // Declared before search, so the vector is constructed before the launcher lambda that fills it
  // is handed over.
  std::vector<Launch> launches;
  // activate() launches the first path and preview() the second, as the launch test checks. The
  // launcher only records the request and reports success, so nothing is started.
  DesktopSearch search{{QStringLiteral("/opt/tidewell"), QStringLiteral("/opt/tidewell-preview")},
                       SearchableIndex::defaultName(),
                       [this](const QString& program, const QStringList& arguments) {
                         launches.push_back({program, arguments});
                         return true;
                       }};
};

TEST_F(DesktopSearchTest, FindsTheNewestArticlesHoldingEveryTerm) {
  // Each case lists the identifiers results() must return, in order. "tide" finds a1 by its title
  // and a3 by its feed "Tide Tables". "harbour" finds a1 and a2 through the default feed title but
  // not a3, although a3's URL holds that word too, so URLs are not searched. All terms must match
  // one article, so "ferry moorings", split across two articles, finds nothing.
  const struct {
    QStringList terms;
    QStringList expected;
  } cases[] = {
      // Titles, summaries and feed titles are searched, newest article first.
      {{QStringLiteral("tide")}, {QStringLiteral("a3"), QStringLiteral("a1")}},
      {{QStringLiteral("tides")}, {QStringLiteral("a3")}},
      {{QStringLiteral("ferry"), QStringLiteral("holidays")}, {QStringLiteral("a2")}},
      {{QStringLiteral("ferry"), QStringLiteral("moorings")}, {}},
      {{QStringLiteral("harbour")}, {QStringLiteral("a2"), QStringLiteral("a1")}},
      // Too short to be worth an answer while typing.
      {{QStringLiteral("t")}, {}},
      // Search syntax typed into the shell is only text.
      {{QStringLiteral("tide*"), QStringLiteral("OR")}, {}},
      {{QStringLiteral("title:ferry")}, {}},
  };
  // Streaming the joined terms names the failing case in the failure message.
  for (const auto& test : cases)
    EXPECT_EQ(search.results(test.terms), test.expected) << test.terms.join(u' ').toStdString();
}

TEST_F(DesktopSearchTest, MetasNameTheArticleItsFeedAndDateInTheOrderAsked) {
  // "gone" is not indexed and is dropped rather than answered with an empty entry. The other two
  // keep the order asked for.
  const auto metas = search.metas({QStringLiteral("a3"), QStringLiteral("gone"), QStringLiteral("a1")});
  ASSERT_EQ(metas.size(), 2u);
  EXPECT_EQ(metas[0].identifier, QStringLiteral("a3"));
  EXPECT_EQ(metas[0].name, QStringLiteral("Neap tides explained"));
  // The description joins the feed title, the date and the summary with " · ".
  EXPECT_TRUE(metas[0].description.startsWith(QStringLiteral("Tide Tables · ")));
  EXPECT_TRUE(metas[0].description.endsWith(QStringLiteral(" · Twice a month.")));
  EXPECT_EQ(metas[1].link, QStringLiteral("https://harbour.example/a1"));

  // A 500-character summary must be cut. The bound leaves room for the feed and date prefixes plus
  // at most kDescriptionLength characters of summary.
  SearchableItemAttributeSet longSummary = kArticles[0].attributeSet;
  longSummary.contentDescription = QString(500, QChar('w'));
  EXPECT_LE(DesktopSearch::description(longSummary).size(), QStringLiteral("Harbour Log · ").size() +
                                                                QStringLiteral("05/04/2023 · ").size() +
                                                                DesktopSearch::kDescriptionLength);
}

TEST_F(DesktopSearchTest, OnlyIndexedArticlesAreOpenedAndEachAsOneArgument) {
  // Launches happen only for identifiers found in the index, so "--help" can never reach a program
  // as an option. Refused calls return false and record nothing, which is why exactly two launches
  // remain.
  EXPECT_TRUE(search.activate(QStringLiteral("a1")));
  EXPECT_TRUE(search.preview(QStringLiteral("a2")));
  EXPECT_FALSE(search.activate(QStringLiteral("not indexed")));
  EXPECT_FALSE(search.preview(QStringLiteral("--help")));
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].program, QStringLiteral("/opt/tidewell"));
  // The identifier travels inside a single argument: prefixed for the application, bare for the
  // preview program.
  EXPECT_EQ(launches[0].arguments, QStringList{QStringLiteral("--search-result=a1")});
  EXPECT_EQ(launches[1].program, QStringLiteral("/opt/tidewell-preview"));
  EXPECT_EQ(launches[1].arguments, QStringList{QStringLiteral("a2")});
}

// The provider program on the session bus, as the bus would start it.
class SearchProviderProgramTest : public ::testing::Test {
 protected:
  // KRunner's types are registered before any reply is read. The preview script writes each
  // argument it gets on its own line to previewLog_, so the test can tell one argument from
  // several. The script is made executable before the provider could run it.
  void SetUp() override {
    writeIndex(kArticles);
    KRunnerProvider::registerTypes();
    previewLog_ = makeTempFolder(QStringLiteral("preview")) + QStringLiteral("/arguments");
    previewProgram_ = makeTempFolder(QStringLiteral("preview-program")) + QStringLiteral("/preview");
    QFile script(previewProgram_);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + previewLog_.toUtf8() + "\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Forwarded channels put the provider's own output into the test log.
    provider_.setProcessChannelMode(QProcess::ForwardedChannels);
    provider_.start(QStringLiteral(TIDEWELL_SEARCH_PROVIDER_PROGRAM),
                    {QStringLiteral("--application"), QStringLiteral(TIDEWELL_PROGRAM),
                     QStringLiteral("--preview"), previewProgram_});
    ASSERT_TRUE(provider_.waitForStarted());
    // Calls made before the provider owns its name would fail, so SetUp waits for the
    // registration.
    ASSERT_TRUE(waitUntil([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
    })) << "the provider never took its name on the bus";
  }

  void TearDown() override {
    // Killing the provider and waiting for it releases the bus name before the next test starts
    // another provider.
    provider_.kill();
    provider_.waitForFinished();
  }

  // Both interfaces live on the same service, under separate object paths.
  QDBusInterface gnome() const {
    return QDBusInterface(kService, QStringLiteral("/quorvik/Tidewell/SearchProvider"),
                          QStringLiteral("org.gnome.Shell.SearchProvider2"));
  }
  QDBusInterface krunner() const {
    return QDBusInterface(kService, QStringLiteral("/quorvik/Tidewell/KRunner"),
                          QStringLiteral("org.kde.krunner1"));
  }

  QProcess provider_;
  QString previewProgram_;
  QString previewLog_;
};

TEST_F(SearchProviderProgramTest, GnomeShellGetsResultsMetasAndOpensAPickedArticleInTheRunningProgram) {
  GnomeSearchProvider::registerTypes();
  QDBusInterface shell = gnome();
  const QDBusReply<QStringList> initial =
      shell.call(QStringLiteral("GetInitialResultSet"), QStringList{QStringLiteral("ferry")});
  ASSERT_TRUE(initial.isValid()) << initial.error().message().toStdString();
  EXPECT_EQ(initial.value(), QStringList{QStringLiteral("a2")});
  // The subsearch gets the previous results and the widened terms. Adding "moorings" must empty
  // it, just as in the in-process case.
  const QDBusReply<QStringList> narrowed =
      shell.call(QStringLiteral("GetSubsearchResultSet"), initial.value(),
                 QStringList{QStringLiteral("ferry"), QStringLiteral("moorings")});
  ASSERT_TRUE(narrowed.isValid());
  EXPECT_TRUE(narrowed.value().isEmpty());

  // Metas come back as one map per identifier, with the keys id, name and description.
  const QDBusReply<QList<QVariantMap>> metas =
      shell.call(QStringLiteral("GetResultMetas"), QStringList{QStringLiteral("a2")});
  ASSERT_TRUE(metas.isValid()) << metas.error().message().toStdString();
  ASSERT_EQ(metas.value().size(), 1);
  const QVariantMap meta = metas.value().first();
  EXPECT_EQ(meta.value(QStringLiteral("id")).toString(), QStringLiteral("a2"));
  EXPECT_EQ(meta.value(QStringLiteral("name")).toString(), QStringLiteral("Ferry timetable changes"));
  EXPECT_TRUE(meta.value(QStringLiteral("description")).toString().contains(QStringLiteral("island ferry")));

  // The running Tidewell: whatever a second start hands over reaches it.
  QStringList handedOver;
  // A SingleInstance listening on the default socket plays the running application. The arguments
  // of the program that ActivateResult starts are expected to arrive here.
  SingleInstance running(SingleInstance::defaultSocketPath());
  ASSERT_TRUE(running.listen([&handedOver](const QStringList& arguments) { handedOver = arguments; }));
  // The last argument is a timestamp, passed as 0u so it is sent as an unsigned integer, the type
  // the method takes.
  const QDBusMessage activated = shell.call(QStringLiteral("ActivateResult"), QStringLiteral("a2"),
                                            QStringList{QStringLiteral("ferry")}, 0u);
  ASSERT_NE(activated.type(), QDBusMessage::ErrorMessage) << activated.errorMessage().toStdString();
  EXPECT_TRUE(waitUntil([&handedOver] { return !handedOver.isEmpty(); }))
      << "the picked result never reached the running program";
  EXPECT_EQ(handedOver, QStringList{QStringLiteral("--search-result=a2")});
}

TEST_F(SearchProviderProgramTest, KRunnerMatchesTheSameArticlesAndPreviewsOne) {
  QDBusInterface runner = krunner();
  // Match takes the typed text as one string. "harbour" gives the same two articles as the
  // in-process search, with a2 first and a strictly higher relevance.
  const QDBusReply<QList<RemoteMatch>> matches =
      runner.call(QStringLiteral("Match"), QStringLiteral("harbour"));
  ASSERT_TRUE(matches.isValid()) << matches.error().message().toStdString();
  ASSERT_EQ(matches.value().size(), 2);
  EXPECT_EQ(matches.value()[0].id, QStringLiteral("a2"));
  EXPECT_EQ(matches.value()[0].text, QStringLiteral("Ferry timetable changes"));
  EXPECT_GT(matches.value()[0].relevance, matches.value()[1].relevance);
  EXPECT_TRUE(matches.value()[0]
                  .properties.value(QStringLiteral("subtext"))
                  .toString()
                  .startsWith(QStringLiteral("Harbour Log")));

  // Running a1 with the preview action must start the preview script with that identifier.
  const QDBusMessage run =
      runner.call(QStringLiteral("Run"), QStringLiteral("a1"), KRunnerProvider::previewAction());
  ASSERT_NE(run.type(), QDBusMessage::ErrorMessage) << run.errorMessage().toStdString();
  const auto written = [this] {
    QFile log(previewLog_);
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  };
  // The script's printf ends with the newline, so waiting for it avoids reading a half-written
  // log. The exact "a1\n" then shows one argument and nothing else.
  EXPECT_TRUE(waitUntil([&written] { return written().endsWith('\n'); })) << "the preview never started";
  EXPECT_EQ(written(), "a1\n");
}

}  // namespace
}  // namespace tidewell::test
