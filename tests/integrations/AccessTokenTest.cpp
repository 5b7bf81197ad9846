/*
 * Tests how access tokens are stored in a secret store and archived. AccessTokenManager saves,
 * loads, replaces and removes one item per service name. The first test uses a real keyring over
 * D-Bus. The second uses a store that can be told to refuse writes. The last test checks that
 * AccessToken::unarchive accepts only the keyed-archive layout that archive() produces.
 */
#include "integrations/AccessToken.h"
#include "integrations/AccessTokenManager.h"
#include "platform/defaults/PropertyList.h"
#include "platform/secrets/MemorySecretStore.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/integrations/RefusingSecretStore.h"
#include "tests/support/KeyringSession.h"

#include <QDBusConnection>
#include <QUuid>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Each test object gets its own service name, so repeated or parallel runs never touch each
// other's keyring items or real ones.
class AccessTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a session bus the keyring cannot be reached, so the test is skipped rather than
    // failed.
    if (!QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "No D-Bus session bus: run the tests inside dbus-run-session (scripts/test does).";
    QString failure;
    if (!ensureKeyring(failure)) FAIL() << failure.toStdString();
    keyring_ = std::make_unique<SecretServiceStore>();
  }
  void TearDown() override {
    // keyring_ stays null when SetUp skipped or failed before creating it, so cleanup runs only
    // when a store exists.
    if (keyring_) AccessTokenManager::remove(service_, keyring_.get());
  }

  std::unique_ptr<SecretServiceStore> keyring_;
  const QString service_ = "Instapaper-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(AccessTokenTest, SavesLoadsReplacesAndRemovesTheServiceItemInTheKeyring) {
  // Both load and remove report failure for a service that has no item yet.
  EXPECT_FALSE(AccessTokenManager::load(service_, keyring_.get()));
  EXPECT_FALSE(AccessTokenManager::remove(service_, keyring_.get()));

  ASSERT_TRUE(AccessTokenManager::save({"token-1", "secret-1"}, service_, "ann",
                                       "quorvik.instapaper.oauth-token", keyring_.get()));
  EXPECT_EQ(AccessTokenManager::load(service_, keyring_.get()), AccessToken("token-1", "secret-1"));

  ASSERT_TRUE(AccessTokenManager::save({"token-2", "secret-2"}, service_, "bob",
                                       "quorvik.instapaper.oauth-token", keyring_.get()));
  // Searching by kind and service after the second save finds exactly one item, whose account is
  // now "bob": a save replaces the item rather than adding another.
  const auto items = keyring_->searchSecrets({{"kind", "service-token"}, {"service", service_}});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].attributes.value("account"), "bob");
  EXPECT_EQ(AccessTokenManager::load(service_, keyring_.get()), AccessToken("token-2", "secret-2"));

  EXPECT_TRUE(AccessTokenManager::remove(service_, keyring_.get()));
  EXPECT_FALSE(AccessTokenManager::load(service_, keyring_.get()));
}

TEST(AccessTokenStore, ARefusedStoreKeepsThePreviousToken) {
  RefusingSecretStore keyring;
  // The first save goes through because refuse starts out false.
  ASSERT_TRUE(AccessTokenManager::save({"old", "old-secret"}, "Pocket", "ann", "quorvik.pocket.oauth-token",
                                       &keyring));
  keyring.refuse = true;
  EXPECT_FALSE(AccessTokenManager::save({"new", "new-secret"}, "Pocket", "bob", "quorvik.pocket.oauth-token",
                                        &keyring));
  // A refused save must leave the old item in place, so the manager must not delete before the new
  // write succeeds.
  EXPECT_EQ(AccessTokenManager::load("Pocket", &keyring), AccessToken("old", "old-secret"));
}

TEST(AccessTokenArchive, ReadsOnlyAKeyedArchiveOfItsClassWithTwoTexts) {
  const QByteArray archive = AccessToken("t", "s").archive();
  // "bplist00" is the header every binary property list begins with.
  ASSERT_TRUE(archive.startsWith("bplist00"));
  EXPECT_EQ(AccessToken::unarchive(archive), AccessToken("t", "s"));

  // The same structure with one thing changed at a time.
  const QVariantMap good = PropertyList::read(archive).toMap();
  // Copies the valid archive, lets one case edit the $objects array, and writes the result back as
  // a binary property list.
  auto changed = [&](const std::function<void(QVariantMap&, QVariantList&)>& change) {
    QVariantMap root = good;
    QVariantList objects = root.value("$objects").toList();
    change(root, objects);
    root.insert("$objects", objects);
    return PropertyList::writeBinary(root);
  };
  const std::vector<QByteArray> refused = {
      QByteArray(),
      QByteArray("not a property list"),
      PropertyList::writeBinary(QVariantMap{{"accessToken", "t"}, {"accessTokenSecret", "s"}}),
      changed([](QVariantMap&, QVariantList& objects) {
        // Index 4 is taken to be the class description, after $null, the token and its two
        // strings; renaming the class must be refused.
        QVariantMap classInfo = objects[4].toMap();
        classInfo.insert("$classname", "Other.AccessToken");
        objects[4] = classInfo;
      }),
      changed([](QVariantMap&, QVariantList& objects) {
        // Index 1 is the token dictionary; dropping the secret key leaves only one of the two
        // texts.
        QVariantMap token = objects[1].toMap();
        token.remove("accessTokenSecret");
        objects[1] = token;
      }),
      changed([](QVariantMap&, QVariantList& objects) { objects[3] = qint64(7); }),
      changed([](QVariantMap&, QVariantList& objects) {
        QVariantMap token = objects[1].toMap();
        // A reference to object 99 points past the end of $objects, so it must be refused rather
        // than read.
        token.insert("accessToken", QVariantMap{{"CF$UID", 99}});
        objects[1] = token;
      }),
  };
  // The case index is printed so that a failing entry can be found in the list.
  for (size_t i = 0; i < refused.size(); ++i)
    EXPECT_FALSE(AccessToken::unarchive(refused[i])) << "case " << i;
}

}  // namespace
}  // namespace tidewell::test
