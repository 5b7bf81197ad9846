// Quitting and starting again in the same home: the feeds, the read marks and
// the selected source are where they were. Each run is a process of its own,
// as the program's runs are; this test runs them one after the other.
#include "tests/e2e/support/FeedFixtures.h"
#include "tests/e2e/support/MainWindowParts.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/StoreContents.h"
#include "tests/e2e/support/UserInput.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <QTreeView>

#include <optional>

namespace tidewell::e2e {
namespace {

const QString kPrefix = QStringLiteral("Buoy Report");
constexpr int kArticles = 3;

QString feedTitle(int number) {
  return QStringLiteral("%1 %2").arg(kPrefix).arg(number);
}

// Runs one phase in a process of its own, in the home given; answers its output when it fails.
std::optional<QString> runPhase(const QString& phase, const QString& home, const QString& opml) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TIDEWELL_E2E_HOME"), home);
  environment.insert(QStringLiteral("TIDEWELL_E2E_OPML"), opml);
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RestartPhases.DISABLED_") + phase,
                 QStringLiteral("--gtest_also_run_disabled_tests")});
  // Each phase waits on its own conditions; this only ends one that hangs.
  if (!process.waitForStarted() || !test::waitForExit(process, 8 * 60 * 1000)) {
    process.kill();
    return QStringLiteral("%1 did not end: %2").arg(phase, QString::fromLocal8Bit(process.readAll()));
  }
  const QString output = QString::fromLocal8Bit(process.readAll());
  const bool ran = output.contains(QStringLiteral("[  PASSED  ] 1 test")) ||
                   output.contains(QStringLiteral("[  SKIPPED ] 1 test"));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !ran)
    return QStringLiteral("%1 failed:\n%2").arg(phase, output);
  return std::nullopt;
}

TEST(Restart, FeedsReadMarksAndSelectionOutliveAQuit) {
  FeedFixtures feeds;
  const QString opml = feeds.serveOpml(kPrefix, 2, kArticles);
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  for (const QString& phase : {QStringLiteral("FirstRun"), QStringLiteral("SecondRun")}) {
    const std::optional<QString> failure = runPhase(phase, home, opml);
    ASSERT_FALSE(failure) << failure->toStdString();
  }
}

// The first run subscribes, reads the newest article, selects the second feed and quits with Ctrl+Q.
TEST(RestartPhases, DISABLED_FirstRun) {
  MainWindowParts parts;
  ASSERT_NO_FATAL_FAILURE(startWithSubscriptions(qEnvironmentVariable("TIDEWELL_E2E_OPML"), parts));
  ASSERT_TRUE(test::waitUntil(
      [] { return StoreContents::allArticleCount(QStringLiteral("read == nil")) == 2 * kArticles; }));

  ASSERT_TRUE(parts.clickSource(QStringLiteral("Latest")));
  ASSERT_TRUE(test::waitUntil([&] { return selectableRowTexts(parts.articleList).size() == 2 * kArticles; }));
  // The newest article is the first of the feed served first.
  clickRow(parts.articleList,
           findRow(parts.articleList->model(), QStringLiteral("%1 story 1").arg(feedTitle(1))));
  ASSERT_TRUE(test::waitUntil([] {
    return StoreContents::articleCount(feedTitle(1), QStringLiteral("read == nil")) == kArticles - 1;
  }));
  ASSERT_TRUE(parts.clickSource(feedTitle(2)));
  ASSERT_TRUE(
      test::waitUntil([&] { return parts.sidebar->currentIndex().data().toString() == feedTitle(2); }));
  // Its folder closed over it with a click on the folder's arrow: the next start
  // opens with the folder closed, and the feed must be found all the same.
  const QModelIndex folder = findRow(parts.sidebar->model(), feedTitle(2)).parent();
  ASSERT_TRUE(folder.isValid()) << "the imported feeds are in no folder: "
                                << describeRows(parts.sidebar->model());
  const QRect row = parts.sidebar->visualRect(folder);
  activate(parts.window);
  QTest::mouseClick(parts.sidebar->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(row.left() - parts.sidebar->indentation() / 2, row.center().y()));
  ASSERT_TRUE(test::waitUntil([&] { return !parts.sidebar->isExpanded(folder); }));
  ASSERT_TRUE(test::waitUntil([] { return StoreContents::collapsedFolderCount() == 1; }))
      << "the closed folder was never stored closed";

  pressKey(parts.window, Qt::Key_Q, Qt::ControlModifier);
}

// The second run, in the same home, shows them as they were left.
TEST(RestartPhases, DISABLED_SecondRun) {
  Program::start();
  const MainWindowParts parts = MainWindowParts::find();
  EXPECT_TRUE(test::waitUntil([&] {
    return parts.sidebarCounter(feedTitle(1)) == QString::number(kArticles - 1) &&
           parts.sidebarCounter(feedTitle(2)) == QString::number(kArticles);
  })) << describeRows(parts.sidebar->model());
  EXPECT_EQ(StoreContents::feedCount(), 2);
  EXPECT_EQ(StoreContents::articleCount(feedTitle(1), QStringLiteral("read == nil")), kArticles - 1);
  EXPECT_FALSE(QApplication::activeModalWidget())
      << "a window asks for something on the second start: " << describeWindows();

  EXPECT_TRUE(test::waitUntil([&] {
    return parts.sidebar->currentIndex().data().toString() == feedTitle(2);
  })) << "the sidebar selects "
      << parts.sidebar->currentIndex().data().toString().toStdString();
  EXPECT_EQ(StoreContents::collapsedFolderCount(), 1)
      << "showing the feed is no choice to keep its folder open";
  EXPECT_TRUE(parts.waitForArticles(FeedFixtures::titles(FeedFixtures::numbered(kPrefix, 2, kArticles))))
      << selectableRowTexts(parts.articleList).join(u'|').toStdString();
  EXPECT_TRUE(parts.waitForTitle(feedTitle(2))) << parts.window->windowTitle().toStdString();
}

}  // namespace
}  // namespace tidewell::e2e
