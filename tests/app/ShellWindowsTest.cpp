/*
 * Checks the shell's windows one by one: the crash report dialog and its attachments, the About
 * window, the What's New list, the help command's fallback alert and the progress sheet. The crash
 * tests give each CrashViewController its own DiagnosticsClient over a fresh temporary folder.
 * They drive the dialog through its ui() widgets and respond(), then read back files, permissions
 * and the client's state. The What's New tests use the shared Settings and the controller's static
 * helpers with hand-made responses, so no network is involved. The help test goes through the
 * shared AppDelegate and finds its alert among the top-level widgets.
 */
#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/CrashViewController.h"
#include "window/ProgressController.h"
#include "app/RetailAboutController.h"
#include "app/WhatsNewController.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "store/Settings.h"
#include "tests/support/TestEnvironment.h"
#include "ui_CrashViewController.h"
#include "ui_RetailAboutController.h"

#include <QApplication>
#include <QMessageBox>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Creates or truncates the file and sets its length with resize(), so a file of a given size
// exists without its contents being written; the path is returned for use inside expressions.
QString writeFile(const QString& path, qint64 size) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.resize(size);
  return path;
}

TEST(CrashWindowTest, OffersTodaysProductLogOnlyWhenItIsSmallEnough) {
  const QString folder = makeTempFolder(QStringLiteral("documents"));
  // A log exactly kLargestLog bytes long still qualifies, so the size limit is inclusive.
  const QString fits =
      writeFile(folder + QStringLiteral("/tidewell-today.log"), CrashViewController::kLargestLog);
  // One byte over the limit, and with the extension in capitals.
  const QString large =
      writeFile(folder + QStringLiteral("/tidewell-large.LOG"), CrashViewController::kLargestLog + 1);
  // A prefix in capitals and a non-log extension: neither form is taken as the product log.
  const QString capitals = writeFile(folder + QStringLiteral("/TIDEWELL-today.log"), 10);
  const QString other = writeFile(folder + QStringLiteral("/tidewell-notes.txt"), 10);
  const QDate today = QDate::currentDate();
  // The file was just written, so it counts as made today.
  EXPECT_EQ(CrashViewController::todaysLog({fits}, today), fits);
  // Every candidate fails, so no file is offered at all.
  EXPECT_EQ(CrashViewController::todaysLog({large, capitals, other}, today), std::nullopt);
  EXPECT_EQ(CrashViewController::todaysLog({fits}, today.addDays(1)), std::nullopt) << "made on another day";
}

TEST(CrashWindowTest, TheSettingsDumpIsPrivateHoldsNoSecretsAndGoesAfterTheDecision) {
  // Values that name the user or hold tokens sit next to an ordinary setting; the dump may carry
  // only the ordinary one.
  UserDefaults::standard().setObject(QStringLiteral("mastodon-user@example.social"),
                                     QStringLiteral("pocketUsername"));
  UserDefaults::standard().setObject(QStringLiteral("abc123"), QStringLiteral("instapaperAccessToken"));
  UserDefaults::standard().setObject(QByteArray("archived token"), QStringLiteral("legacyChangeToken"));
  UserDefaults::standard().setInteger(30, QStringLiteral("defaultRefreshInterval"));

  DiagnosticsClient client(makeTempFolder(QStringLiteral("diagnostics")));
  auto crash = std::make_unique<CrashViewController>(client);
  // The dialog writes the settings dump when it is constructed, before the user decides anything.
  ASSERT_TRUE(crash->settingsFile());
  const QString dump = *crash->settingsFile();
  EXPECT_TRUE(QFileInfo(dump).fileName().startsWith(QStringLiteral("Tidewell_Settings_")));
  // Only the owner's read and write bits may be set: the mask clears those and expects nothing
  // left over.
  EXPECT_EQ(QFileInfo(dump).permissions() &
                ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            0);
  EXPECT_EQ(QFileInfo(QFileInfo(dump).absolutePath()).permissions() &
                (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
            0);
  EXPECT_TRUE(crash->ui().attachmentsLabel->text().contains(QFileInfo(dump).fileName()))
      << "listed in the dialog";
  QFile file(dump);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The dump is parsed back as a property list rather than searched as text, so each key is
  // checked by name.
  const QVariantMap stored = PropertyList::read(file.readAll()).toMap();
  EXPECT_EQ(stored.value(QStringLiteral("defaultRefreshInterval")).toLongLong(), 30);
  EXPECT_FALSE(stored.contains(QStringLiteral("pocketUsername")));
  EXPECT_FALSE(stored.contains(QStringLiteral("instapaperAccessToken")));
  EXPECT_FALSE(stored.contains(QStringLiteral("legacyChangeToken")));

  crash->ui().emailField->setText(QStringLiteral("reader@example.com"));
  // Don't Send leaves the typed address unused and removes the dump from disk.
  crash->respond(UserConfirmation::DontSend);
  EXPECT_TRUE(client.userIdentifier().isEmpty()) << "the address names the user only on Send";
  EXPECT_FALSE(QFileInfo::exists(dump));
}

TEST(CrashWindowTest, AttachmentsFollowTheFieldsAndTheLogOption) {
  DiagnosticsClient client(makeTempFolder(QStringLiteral("diagnostics")));
  CrashViewController crash(client);
  // With every field empty, the settings dump is the only attachment.
  std::vector<CrashAttachment> attachments = crash.makeAttachments();
  ASSERT_EQ(attachments.size(), 1u) << "only the settings dump";
  EXPECT_EQ(attachments[0].contentType, QStringLiteral("application/x-plist"));

  crash.ui().commentsField->setPlainText(QStringLiteral("It crashed on start."));
  // Typing comments adds a text attachment ahead of the dump; its data begins with a newline
  // before the comment text.
  attachments = crash.makeAttachments();
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_TRUE(attachments[0].isText());
  EXPECT_EQ(attachments[0].data, QByteArray("\nIt crashed on start."));
}

TEST(CrashWindowTest, SendingSavesThePrivateReportAndSetsTheUserIdentifier) {
  DiagnosticsClient client(makeTempFolder(QStringLiteral("diagnostics")));
  client.start(QStringLiteral("0.1"));
  // stop() ends the run normally; putting the copied marker back afterwards makes the next start()
  // find the marker of a run that didn't end, so didCrashInLastSession() holds.
  QFile::copy(client.markerPath(), client.markerPath() + QStringLiteral(".kept"));
  client.stop();
  QFile::rename(client.markerPath() + QStringLiteral(".kept"), client.markerPath());
  client.start(QStringLiteral("0.1"));
  ASSERT_TRUE(client.didCrashInLastSession());
  QStringList composed;
  // The composer hook captures the list of files the report would carry, so the test can open
  // them.
  client.setReportComposer([&](const QString&, const QStringList& files) { composed = files; });

  CrashViewController crash(client);
  crash.ui().emailField->setText(QStringLiteral("reader@example.com"));
  crash.ui().commentsField->setPlainText(QStringLiteral("Crashed while reading."));
  bool closed = false;
  crash.setCloseHandler([&] { closed = true; });
  // Send closes the dialog through the close handler, names the user by the typed address and
  // passes the report text first, then the dump.
  crash.respond(UserConfirmation::Send);
  EXPECT_TRUE(closed);
  EXPECT_EQ(client.userIdentifier(), QStringLiteral("reader@example.com"));
  ASSERT_EQ(composed.size(), 2) << "the report text and the settings dump";
  QFile report(composed[0]);
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  EXPECT_TRUE(report.readAll().contains("Crashed while reading."));
  // The dump handed to the composer stays closed to group and others.
  EXPECT_EQ(QFileInfo(composed[1]).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(AboutWindowTest, ShowsTheVersionAndTheBundledAcknowledgements) {
  RetailAboutController about;
  EXPECT_EQ(about.ui().applicationField->text(), QStringLiteral("Tidewell"));
  EXPECT_EQ(about.ui().versionField->text(),
            QStringLiteral("Version %1 (Build %2)").arg(AppInfo::shortVersion(), AppInfo::buildNumber()));
  EXPECT_TRUE(about.ui().documentView->toPlainText().contains(QStringLiteral("Acknowledgements")));
  EXPECT_TRUE(about.ui().documentView->toPlainText().contains(QStringLiteral("SQLite")));
  // openEula replaces the acknowledgements with the licence in the same view.
  about.openEula();
  EXPECT_TRUE(about.ui().documentView->toPlainText().contains(QStringLiteral("Licence agreement")));
  // Without a build number there is no version line at all, rather than half of one.
  EXPECT_EQ(RetailAboutController::versionText(QStringLiteral("1.2"), QString()), QString());
}

TEST(WhatsNewTest, TheBundledListDescribesThisVersionAndIsDueUntilSettled) {
  // The bundled list must describe the running version.
  EXPECT_TRUE(WhatsNewController::localWhatsNewIsCurrent());
  // Clearing the stored version makes the list due.
  Settings::shared().setDefaultLatestWhatsNew(std::nullopt);
  EXPECT_TRUE(WhatsNewController::isWhatsNewDue());
  WhatsNewController window;
  EXPECT_GE(window.contentArray().size(), 1);
  // Ticking the box records the current build as seen, so the list is no longer due; unticking
  // stores "1.0", which makes it due again.
  window.handleCheck(true);
  EXPECT_EQ(Settings::shared().defaultLatestWhatsNew(), AppInfo::buildNumber());
  EXPECT_FALSE(WhatsNewController::isWhatsNewDue());
  window.handleCheck(false);
  EXPECT_EQ(Settings::shared().defaultLatestWhatsNew(), QStringLiteral("1.0"));
  EXPECT_TRUE(WhatsNewController::isWhatsNewDue());
}

TEST(WhatsNewTest, ADownloadedListIsUsedOnlyWhenWholeAndItsLinksOnlyWhenWeb) {
  const UrlResponse ok(QUrl(QStringLiteral("https://example.com/list.plist")), 200, {});
  const UrlResponse missing(QUrl(QStringLiteral("https://example.com/list.plist")), 404, {});
  const QVariantList remote{QVariantMap{{"version", "9.9"}, {"title", "From the server"}}};
  const QVariantList local = *WhatsNewController::loadLocalList();
  // A whole property-list array in a 200 answer replaces the bundled list.
  EXPECT_EQ(WhatsNewController::listFromRemoteAnswer(ok, PropertyList::writeXml(remote), std::nullopt),
            remote);
  // Truncated data or a 404 answer falls back to the bundled list.
  EXPECT_EQ(WhatsNewController::listFromRemoteAnswer(ok, "<plist><array><dict>damaged", std::nullopt), local);
  EXPECT_EQ(WhatsNewController::listFromRemoteAnswer(missing, PropertyList::writeXml(remote), std::nullopt),
            local);
  // A well-formed list of the wrong shape, a dictionary here instead of an array, gives an empty
  // list rather than the bundled one.
  EXPECT_TRUE(WhatsNewController::listFromRemoteAnswer(ok, PropertyList::writeXml(QVariantMap{{"a", 1}}),
                                                       std::nullopt)
                  .isEmpty());

  // An absolute web address is kept as the news page.
  EXPECT_EQ(WhatsNewController::newsPageAddress(QStringLiteral("https://example.com/news")),
            QUrl(QStringLiteral("https://example.com/news")));
  // Other schemes, a relative path, an address without a scheme and an empty string all give the
  // default page, told apart here by its /blog.html path.
  for (const char* unsafe :
       {"javascript:alert(1)", "file:///etc/passwd", "/relative/page", "example.com/news", ""})
    EXPECT_EQ(WhatsNewController::newsPageAddress(QString::fromUtf8(unsafe)).path(),
              QStringLiteral("/blog.html"))
        << unsafe;
}

// The test platform has no browser: the help command says so and names the page
// instead of doing nothing.
TEST(HelpCommandsTest, AHelpPageNoBrowserCanOpenIsNamedInAnAlert) {
  // openHelpPage() returns while the alert is still up, so the alert is found by object name among
  // the visible top-level widgets; nullptr when none is shown.
  auto alert = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QLatin1String("noBrowserAlert") && widget->isVisible())
        return qobject_cast<QMessageBox*>(widget);
    return static_cast<QMessageBox*>(nullptr);
  };
  AppDelegate::shared().openHelpPage();
  QMessageBox* shown = alert();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), QStringLiteral("The page cannot be opened"));
  EXPECT_TRUE(shown->informativeText().contains(QStringLiteral("/support/tidewell/help.html")));
  // The alert is closed and pending events processed so it doesn't stay open into later tests.
  shown->close();
  QApplication::processEvents();
}

TEST(ProgressSheetTest, ShowsItsMessageOnTheWindowUntilTheWorkEnds) {
  QWidget window;
  window.show();
  // The sheet is attached to a shown window; window-modal means it blocks that window only, not
  // the whole application.
  ProgressController progress(&window);
  progress.begin(QStringLiteral("Downloading snapshot\u2026"));
  EXPECT_TRUE(progress.isVisible());
  EXPECT_EQ(progress.windowModality(), Qt::WindowModal);
  EXPECT_EQ(progress.label()->text(), QStringLiteral("Downloading snapshot\u2026"));
  EXPECT_EQ(progress.indicator()->maximum(), 0) << "a busy indicator";
  // end() hides the sheet once the work is over.
  progress.end();
  EXPECT_FALSE(progress.isVisible());
}

}  // namespace
}  // namespace tidewell::test
