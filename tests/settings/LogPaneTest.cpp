/*
 * Tests LogReport's listing of log files, its private settings dump and the Log pane that mails a
 * report. logFiles scans a folder for the program's own logs and marks recent ones as selected.
 * writeSettingsDump writes a owner-only file with account data left out, and removeStaleDumps
 * deletes it again. The pane shows the chosen attachments in a question box and hands a message to
 * an injected composer only after the user agrees.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Paths.h"
#include "settings/LogReport.h"
#include "settings/SettingsLogViewController.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"
#include "ui_SettingsLogViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Returns void so ASSERT_TRUE can be used; if the open fails, the assertion ends the test.
void writeFile(const QString& path, const QByteArray& text = "RETAIL line\n") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// Only names with the lowercase "tidewell-" prefix and a ".log" ending in any case are kept.
// Another prefix, a ".txt" ending, an uppercase prefix and a folder named like a log are all left
// out.
TEST(LogReportTest, ListsOnlyTheProgramsOwnLogsNewestFirst) {
  const QString folder = makeTempFolder(QStringLiteral("logs"));
  for (const char* name : {"tidewell-2026-12-11.log", "tidewell-2026-12-12.LOG", "other-2026-12-12.log",
                           "tidewell-notes.txt", "TIDEWELL-2026-12-12.log"})
    writeFile(folder + QLatin1Char('/') + QString::fromLatin1(name));
  QDir(folder).mkdir(QStringLiteral("tidewell-folder.log"));
  const LogReport::Listing listing = LogReport::logFiles(folder);
  ASSERT_FALSE(listing.errorText);
  QStringList names;
  for (const LogFile& file : listing.files) names.append(file.name());
  // Names are sorted before comparing because files written in the same instant may tie on
  // creation time; order is checked separately below.
  names.sort();
  EXPECT_EQ(names, QStringList({"tidewell-2026-12-11.log", "tidewell-2026-12-12.LOG"}));
  // Listing order must be newest first, so each file's creation time is at least that of the one
  // after it.
  for (std::size_t index = 1; index < listing.files.size(); ++index)
    EXPECT_GE(listing.files[index - 1].created(), listing.files[index].created());
}

TEST(LogReportTest, MarksTodaysAndYesterdaysFiles) {
  const QString folder = makeTempFolder(QStringLiteral("logs"));
  writeFile(folder + QStringLiteral("/tidewell-new.log"));
  const QDate today = QDate::currentDate();
  // The second argument acts as today. A file made today is selected with today or the next day as
  // that date, and not selected two days on.
  EXPECT_TRUE(LogReport::logFiles(folder, today).files.at(0).selected());
  EXPECT_TRUE(LogReport::logFiles(folder, today.addDays(1)).files.at(0).selected());
  EXPECT_FALSE(LogReport::logFiles(folder, today.addDays(2)).files.at(0).selected());
}

TEST(LogReportTest, AFolderThatCannotBeReadGivesAMessage) {
  const QString folder = makeTempFolder(QStringLiteral("locked logs"));
  // With only write permission the folder cannot be listed, unless the user can read every folder
  // anyway.
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::WriteOwner));
  const bool readable = QFileInfo(folder).isReadable();
  const LogReport::Listing listing = LogReport::logFiles(folder);
  // Permissions are restored before any skip so the temporary folder can still be cleaned up.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (readable) GTEST_SKIP() << "this user reads every folder";
  EXPECT_TRUE(listing.files.empty());
  ASSERT_TRUE(listing.errorText);
  EXPECT_TRUE(listing.errorText->contains(QLatin1String("cannot be read")));
}

TEST(LogReportTest, AFolderNotMadeYetMeansNoLogWasWritten) {
  // A missing folder yields an empty listing with no error text, unlike an unreadable one.
  const LogReport::Listing listing = LogReport::logFiles(testHome() + QStringLiteral("/no such folder"));
  EXPECT_TRUE(listing.files.empty());
  EXPECT_FALSE(listing.errorText);
}

TEST(LogReportTest, TheSettingsDumpIsPrivateAndHoldsNoAccountOrToken) {
  UserDefaults::standard().setObject(QStringLiteral("someone@example.com"), QStringLiteral("pocketUsername"));
  UserDefaults::standard().setObject(QStringLiteral("abc123"), QStringLiteral("instapaperAccessToken"));
  UserDefaults::standard().setInteger(30, QStringLiteral("defaultRefreshInterval"));
  // The dump folder does not exist yet, so writeSettingsDump must create it.
  const QString folder = makeTempFolder(QStringLiteral("report")) + QStringLiteral("/dump");
  const std::optional<QString> dump = LogReport::writeSettingsDump(folder);
  ASSERT_TRUE(dump);
  // 0x0077 masks the group and other permission bits, so a zero result means only the owner has
  // access.
  EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << "folder only for the user";
  EXPECT_EQ(QFile(*dump).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  QFile file(*dump);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("defaultRefreshInterval"));
  // The stored account name and access token must be absent from the dump, while an ordinary key
  // is present.
  EXPECT_FALSE(text.contains("someone@example.com"));
  EXPECT_FALSE(text.contains("abc123"));

  LogReport::removeStaleDumps(folder);
  EXPECT_FALSE(QFile::exists(*dump));
  // A folder others could read is made private before the dump goes in.
  const QString open = makeTempFolder(QStringLiteral("open"));
  // The folder starts open to everyone; after the dump, its group and other bits must be cleared.
  QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                  QFile::WriteOther | QFile::ExeOther);
  EXPECT_TRUE(LogReport::writeSettingsDump(open));
  EXPECT_EQ(QFileInfo(open).permissions() & 0x0077, 0);
  UserDefaults::standard().removeObjectForKey(QStringLiteral("pocketUsername"));
  UserDefaults::standard().removeObjectForKey(QStringLiteral("instapaperAccessToken"));
}

// The composer hook records messages instead of sending them.
TEST(LogPaneTest, ComposesAReportWithTheTickedLogsAfterShowingThem) {
  QDir().mkpath(Paths::documents());
  const QString log = Paths::documents() + QStringLiteral("/tidewell-today.log");
  writeFile(log);
  std::vector<LogReport::MailMessage> sent;
  LogReport::setMailComposer([&sent](const LogReport::MailMessage& message) { sent.push_back(message); });

  SettingsLogViewController pane;
  // The only log is today's, so it is selected and the send button is enabled.
  ASSERT_EQ(pane.files().size(), 1u);
  EXPECT_TRUE(pane.files()[0].selected());
  EXPECT_TRUE(pane.form().sendButton->isEnabled());
  QWidget* shown = nullptr;
  // attachmentsShown passes out the question widget so the test can read and answer it.
  QObject::connect(&pane, &SettingsLogViewController::attachmentsShown,
                   [&shown](QWidget* question) { shown = question; });
  pane.sendLogFiles();
  auto* question = qobject_cast<QMessageBox*>(shown);
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->informativeText().contains(QLatin1String("tidewell-today.log")));
  EXPECT_TRUE(sent.empty()) << "nothing is composed before the user agrees";
  QAbstractButton* compose = nullptr;
  for (QAbstractButton* button : question->buttons())
    if (button->text() == QStringLiteral("Compose Mail")) compose = button;
  ASSERT_NE(compose, nullptr);
  compose->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].recipient, QStringLiteral("support@quorvik.com"));
  EXPECT_EQ(sent[0].subject, QStringLiteral("Tidewell Log Files"));
  EXPECT_TRUE(sent[0].body.startsWith(QLatin1String("Description of your problem:")));
  EXPECT_TRUE(sent[0].body.contains(QLatin1String("\nSync: ")));
  // The ticked log comes first and the settings dump second, taken from LogReport's dump folder.
  ASSERT_EQ(sent[0].attachments.size(), 2);
  EXPECT_EQ(sent[0].attachments[0], log);
  EXPECT_TRUE(sent[0].attachments[1].startsWith(LogReport::dumpFolder()));

  // Unticking the only file leaves nothing to send.
  pane.form().tableView->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  // With no file ticked, filesSelected is false and the send button turns off.
  EXPECT_FALSE(pane.filesSelected());
  EXPECT_FALSE(pane.form().sendButton->isEnabled());
  // Resets the composer hook, deletes the dump and the log so later tests start clean.
  LogReport::setMailComposer({});
  LogReport::removeStaleDumps();
  QFile::remove(log);
}

}  // namespace
}  // namespace tidewell::test
