/*
 * Checks that the Instapaper and Pocket integrations keep their shortcut and hidden flag in the
 * standard user defaults, under keys that begin with the service name. It also checks that every
 * write posts the sharing-changed notification, a repeated identical write included. Last, it
 * checks the account action text before and after an update when no token is stored.
 */
#include "integrations/IntegrationInstapaper.h"
#include "integrations/IntegrationPocket.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/secrets/MemorySecretStore.h"

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

TEST(SharingPreferences, ShortcutAndHiddenLiveUnderTheStemAndEveryWriteIsAnnounced) {
  MemorySecretStore keyring;
  IntegrationInstapaper instapaper(QUrl("https://example.invalid"), &keyring);
  IntegrationPocket::Environment environment;
  environment.store = &keyring;
  IntegrationPocket pocket(environment);
  // Counted by an observer on the default center; each of the four writes below adds one, the
  // duplicate setHidden(true) included.
  int announcements = 0;
  const auto token = NotificationCenter::defaultCenter().addObserver(
      IntegrationService::sharingChangedNotification, QVariant(),
      [&](const Notification&) { ++announcements; });

  EXPECT_FALSE(instapaper.shortcut());
  instapaper.setShortcut(QStringLiteral("cmd+I"));
  EXPECT_EQ(UserDefaults::standard().stringForKey("Instapaper_built_in_shortcutkey"),
            QStringLiteral("cmd+I"));
  instapaper.setShortcut(std::nullopt);
  EXPECT_FALSE(UserDefaults::standard().objectForKey("Instapaper_built_in_shortcutkey").isValid());
  pocket.setHidden(true);
  pocket.setHidden(true);
  EXPECT_TRUE(UserDefaults::standard().boolForKey("Pocket_built_in_hiddenkey"));
  EXPECT_FALSE(instapaper.hidden());
  EXPECT_EQ(announcements, 4);
  NotificationCenter::defaultCenter().removeObserver(token);
  // Sent after the observer is removed, so it is not counted; it sets the shared Pocket hidden
  // flag back to false.
  pocket.setHidden(false);

  EXPECT_EQ(instapaper.action(), QStringLiteral("Wait…"));
  instapaper.update();
  EXPECT_EQ(instapaper.action(), "Login to Instapaper");
  EXPECT_FALSE(instapaper.token());
}

}  // namespace
}  // namespace tidewell::test
