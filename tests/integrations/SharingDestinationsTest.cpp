/*
 * Tests how SharingDestinations builds the sharing list and the share menu. The list holds the
 * given services, then copy link and mail, then browsers found in desktop entries. SetUp points
 * XDG_DATA_DIRS at a temporary folder that install() fills with desktop files. It also clears the
 * stored hidden and shortcut preferences that the test sets. Each browser's hidden flag and each
 * shortcut live in UserDefaults, so separate objects for one destination see the same settings.
 * The mail service is checked for how it builds a mailto URL.
 */
#include "integrations/IntegrationBrowserService.h"
#include "integrations/IntegrationCopyLink.h"
#include "integrations/IntegrationInstapaper.h"
#include "integrations/IntegrationTwitter.h"
#include "integrations/SharingDestinations.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/MemorySecretStore.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Browsers come from the desktop entries of the XDG data folders, here temporary ones.
class SharingDestinationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDirs_ = qgetenv("XDG_DATA_DIRS");
    const QString folder = makeTempFolder();
    qputenv("XDG_DATA_DIRS", folder.toUtf8());
    applications_ = folder + QStringLiteral("/applications");
    QDir().mkpath(applications_);
    // Earlier runs may have left these preferences set, which would change which entries the menu
    // shows.
    for (const char* key :
         {"com.google.Chrome_hiddenkey", "Copy_link_shortcutkey", "Twitter_built_in_hiddenkey"})
      UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
  }
  // The original value is restored so that other tests see the real data folders.
  void TearDown() override { qputenv("XDG_DATA_DIRS", savedDirs_); }

  void install(const QString& desktopId, const QString& entry) {
    QFile file(applications_ + u'/' + desktopId);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(entry.toUtf8());
  }

  QByteArray savedDirs_;
  QString applications_;
};

TEST_F(SharingDestinationsTest, ListsTheBuiltInOnesCopyLinkMailAndTheInstalledBrowsersInOrder) {
  install("firefox-esr.desktop",
          "[Desktop Entry]\nType=Application\nName=Firefox ESR\nIcon=firefox-esr\n"
          "Exec=firefox-esr %u\n");
  install("google-chrome.desktop", "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=chrome %U\n");
  // This entry has no Name, and the test expects it to be left out of the list.
  install("vivaldi-stable.desktop", "[Desktop Entry]\nType=Application\nExec=vivaldi %U\n");  // no name
  MemorySecretStore keyring;
  IntegrationInstapaper instapaper(QUrl("https://example.invalid"), &keyring);
  const auto list = SharingDestinations::after(
      {std::shared_ptr<IntegrationService>(&instapaper, [](IntegrationService*) {}),
       std::shared_ptr<IntegrationService>(&IntegrationTwitter::shared(), [](IntegrationService*) {})});
  QStringList identifiers;
  for (const auto& destination : list) identifiers << destination->identifier();
  // The browsers appear under reverse-domain identifiers, not their desktop file names.
  EXPECT_EQ(identifiers, (QStringList{"Instapaper", "Twitter", "CopyLink", "Email Link", "com.google.Chrome",
                                      "org.mozilla.firefox"}));

  const auto* firefox = qobject_cast<IntegrationBrowserService*>(list.back().get());
  ASSERT_TRUE(firefox);
  // The title, summary and action all come from the entry's Name.
  EXPECT_EQ(firefox->title(), QStringLiteral("Open in Firefox ESR"));
  EXPECT_EQ(firefox->summary(), QStringLiteral("Open article in Firefox ESR"));
  EXPECT_EQ(firefox->action(), QStringLiteral("Firefox ESR"));
  EXPECT_EQ(firefox->desktopId(), QStringLiteral("firefox-esr.desktop"));
  // make returns nothing for a known identifier whose entry lacks a Name, and for an identifier it
  // does not know.
  EXPECT_FALSE(IntegrationBrowserService::make(QStringLiteral("com.vivaldi.Vivaldi")));
  EXPECT_FALSE(IntegrationBrowserService::make(QStringLiteral("com.example.NotABrowser")));

  // Two objects of one browser share its preferences; hidden ones leave the menu.
  IntegrationBrowserService::make(QStringLiteral("com.google.Chrome"))->setHidden(true);
  IntegrationTwitter::shared().setHidden(true);
  // A temporary object sets the shortcut, which the menu still shows through the shared
  // preferences.
  IntegrationCopyLink().setShortcut(QStringLiteral("⇧⌘C"));
  const auto menu = SharingDestinations::shareMenu(list);
  QStringList shown;
  for (const ShareDestination& entry : menu) shown << entry.identifier;
  // The browser hidden through a separate object and the hidden Twitter are both left out of the
  // menu.
  EXPECT_EQ(shown, (QStringList{"Instapaper", "CopyLink", "Email Link", "org.mozilla.firefox"}));
  using Kind = ShareDestination::Kind;
  EXPECT_EQ(menu[0].kind, Kind::ReadLater);
  EXPECT_TRUE(menu[0].upload);
  EXPECT_EQ(menu[1].kind, Kind::CopyLink);
  EXPECT_EQ(menu[1].shortcut, QStringLiteral("⇧⌘C"));
  EXPECT_EQ(menu[2].kind, Kind::SharingService);
  ASSERT_TRUE(menu[2].service);
  EXPECT_EQ(menu[3].kind, Kind::Browser);
  EXPECT_EQ(menu[3].desktopId, QStringLiteral("firefox-esr.desktop"));
  // Both preferences are reset here because they are shared with the rest of the program's tests.
  IntegrationTwitter::shared().setHidden(false);
  UserDefaults::standard().removeObjectForKey(QStringLiteral("Copy_link_shortcutkey"));

  // The mail service hands the link on as one mailto address, whatever the subject holds.
  QUrl mailed;
  EXPECT_TRUE(menu[2].service->performWithItems(
      QUrl("https://example.org/a?b=1&c=2"), QStringLiteral("Tom & Jerry = fun"), [&mailed](const QUrl& url) {
        mailed = url;
        return true;
      }));
  EXPECT_EQ(mailed.scheme(), QStringLiteral("mailto"));
  const QUrlQuery query(mailed);
  // The '&' and '=' in the subject survive encoding, so the subject and body come back whole.
  EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QStringLiteral("Tom & Jerry = fun"));
  EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
            QStringLiteral("https://example.org/a?b=1&c=2"));
  // A file URL is refused rather than mailed.
  EXPECT_FALSE(menu[2].service->performWithItems(QUrl("file:///etc/passwd"), std::nullopt,
                                                 [](const QUrl&) { return true; }));
}

}  // namespace
}  // namespace tidewell::test
