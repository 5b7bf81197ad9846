/*
 * Exercises DiagnosticsClient's crash detection and reporting on temporary folders. start writes a
 * marker file and stop removes it, so a marker found at start means the last run crashed and
 * yields a pending report. The tests also cover how the marker's contents are read, how the client
 * gates tracked events on the analytics setting, and what the user's send or don't-send choice
 * does to pending reports and written files.
 */
#include "platform/diagnostics/DiagnosticsClient.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using test::makeTempFolder;

// Plants a marker as if an earlier run had left it, so the client's next start sees it.
void writeMarker(const DiagnosticsClient& client, const QByteArray& text) {
  QFile marker(client.markerPath());
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.write(text);
}

TEST(DiagnosticsClientTest, ARunThatEndsWithoutStoppingIsACrashAtTheNextStart) {
  // The Diagnostics subfolder does not exist yet, so start must create it, and the checks below
  // look at the permissions it gets.
  const QString folder = makeTempFolder(QStringLiteral("diagnostics")) + QStringLiteral("/Diagnostics");
  {
    DiagnosticsClient first(folder);
    first.start(QStringLiteral("0.1"));
    EXPECT_FALSE(first.didCrashInLastSession());
    EXPECT_EQ(QFileInfo(first.markerPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ExeOther), 0);
  }  // no stop(): the process died
  DiagnosticsClient second(folder);
  second.start(QStringLiteral("0.1"));
  ASSERT_TRUE(second.didCrashInLastSession());
  EXPECT_EQ(second.pendingReports().front().version, QStringLiteral("0.1"));
  second.stop();

  DiagnosticsClient third(folder);
  third.start(QStringLiteral("0.1"));
  EXPECT_FALSE(third.didCrashInLastSession()) << "a clean stop leaves no marker";
  // A test crash followed by stop still leaves a crash to report at the next start.
  third.generateTestCrash();
  third.stop();
  DiagnosticsClient fourth(folder);
  fourth.start(QStringLiteral("0.1"));
  EXPECT_TRUE(fourth.didCrashInLastSession()) << "a test crash is reported at the next start";
}

TEST(DiagnosticsClientTest, AMarkerOfANewerVersionIsLoggedAndADamagedOneStillCounts) {
  const QString folder = makeTempFolder(QStringLiteral("diagnostics"));
  DiagnosticsClient newer(folder);
  QStringList logged;
  newer.setLogger([&](const QString& message) { logged.append(message); });
  // A marker from a newer version is logged once, with its version, and is not treated as a crash.
  writeMarker(newer, "version=7.0\nstarted=2030-01-01T00:00:00Z\n");
  newer.start(QStringLiteral("0.1"));
  EXPECT_FALSE(newer.didCrashInLastSession());
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].contains(QStringLiteral("7.0")));

  DiagnosticsClient damaged(folder);
  // 100000 bytes that form no readable marker still count as a crash, with an empty version in the
  // report.
  writeMarker(damaged, QByteArray(100000, '\xff'));
  damaged.start(QStringLiteral("0.1"));
  EXPECT_TRUE(damaged.didCrashInLastSession());
  EXPECT_TRUE(damaged.pendingReports().front().version.isEmpty());
}

TEST(DiagnosticsClientTest, EventsAreKeptOnlyWhileAnalyticsIsOn) {
  DiagnosticsClient client(makeTempFolder(QStringLiteral("diagnostics")));
  // Events are kept only while analytics is on, so only the middle one is recorded.
  client.trackEvent(QStringLiteral("before the choice is read"));
  client.setAnalyticsEnabled(true);
  client.trackEvent(QStringLiteral("orderFeeds(_:)"));
  client.setAnalyticsEnabled(false);
  client.trackEvent(QStringLiteral("after switching off"));
  EXPECT_EQ(client.recordedEvents(), QStringList({"orderFeeds(_:)"}));
}

TEST(DiagnosticsClientTest, TheDecisionSavesOrDropsTheReportAndNothingElseHappens) {
  const QString folder = makeTempFolder(QStringLiteral("diagnostics"));
  const auto crashedClient = [&] {
    auto client = std::make_unique<DiagnosticsClient>(folder);
    writeMarker(*client, "version=0.1\n");
    client->start(QStringLiteral("0.1"));
    return client;
  };
  auto declined = crashedClient();
  int asked = 0;
  // The handler counts the reports it is shown: one, for the single marker.
  declined->setUserConfirmationHandler([&](const std::vector<CrashReport>& reports) {
    asked += int(reports.size());
    return true;
  });
  declined->processPendingReports();
  EXPECT_EQ(asked, 1);
  int composed = 0;
  declined->setReportComposer([&](const QString&, const QStringList&) { ++composed; });
  // DontSend clears the pending reports without calling the composer.
  declined->notifyWithUserConfirmation(UserConfirmation::DontSend);
  EXPECT_EQ(composed, 0);
  EXPECT_TRUE(declined->pendingReports().empty());

  auto sent = crashedClient();
  sent->setAttachmentProvider([](const CrashReport&) {
    // One attachment has no name or type; the other has a name that tries to climb out of the
    // report folder.
    return std::vector<CrashAttachment>{
        {QString(), QString(), "It crashed."},
        {QStringLiteral("../../escape.plist"), QStringLiteral("application/x-plist"), "<plist/>"}};
  });
  QString reportFolder;
  QStringList files;
  sent->setReportComposer([&](const QString& where, const QStringList& written) {
    reportFolder = where;
    files = written;
  });
  sent->notifyWithUserConfirmation(UserConfirmation::Send);
  // Two files: report.txt, and the named attachment, which is written inside the report folder.
  ASSERT_EQ(files.size(), 2);
  EXPECT_TRUE(files[0].endsWith(QStringLiteral("/report.txt")));
  EXPECT_EQ(QFileInfo(files[1]).absolutePath(), reportFolder)
      << "an attachment's name stays inside the report";
  EXPECT_EQ(QFileInfo(files[1]).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  QFile report(files[0]);
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  // The nameless attachment's text ends up in report.txt rather than in a file of its own.
  EXPECT_TRUE(report.readAll().contains("It crashed."));
}

}  // namespace
}  // namespace tidewell
