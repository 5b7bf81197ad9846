/*
 * Runs one set of cases against both secret backends, the in-memory store and the keyring reached
 * over the D-Bus Secret Service, through the shared SecretStore interface. SetUp builds a fresh
 * store for every test. Each service or host value carries a per-test UUID suffix, so runs against
 * a live keyring stay apart. The cases cover raw secrets matched by attribute subsets, one token
 * per service, HTTP credentials keyed by an exact protection space with a default, and async
 * callbacks that must land on the main queue. A last case checks that an environment variable
 * makes the shared store the in-memory one.
 */
#include "platform/secrets/SecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include "platform/secrets/MemorySecretStore.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

// Either backend, through the same cases: the in-memory one must behave like the real one
// for the tests that use it in place of the keyring.
class SecretStoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The parameter is one of the two names given to INSTANTIATE_TEST_SUITE_P; any value other
    // than memory falls through to the keyring backend.
    if (QString(GetParam()) == "memory") {
      store_ = std::make_unique<MemorySecretStore>();
      return;
    }
    // Without a session bus the keyring backend cannot run at all, so the case is skipped rather
    // than failed; a bus that exists but yields no usable keyring is a failure.
    if (!QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "No D-Bus session bus: run the tests inside dbus-run-session (scripts/test does).";
    QString failure;
    // ensureKeyring fills failure with the reason whenever it returns false, and that text becomes
    // the failure message.
    if (!test::ensureKeyring(failure)) FAIL() << failure.toStdString();
    store_ = std::make_unique<SecretServiceStore>();
  }

  // Unique per test, so a run against a real keyring neither sees nor leaves other items.
  QString unique(const QString& name) const { return name + "-" + runId_; }

  // Owned by the fixture and rebuilt for every test, so no state carries from one in-memory case
  // to the next.
  std::unique_ptr<SecretStore> store_;
  // Generated once per fixture instance, that is once per test, and appended by unique().
  const QString runId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_P(SecretStoreTest, StoresLooksUpAndRemovesBinarySecrets) {
  const SecretAttributes attributes = {{"service", unique("Reader")}, {"account", "ann"}};
  // The explicit length of 17 keeps the embedded zero byte and high bytes; built from the literal
  // alone, the array would stop at the first zero byte.
  const QByteArray secret("bplist00\0\x01\xff token", 17);

  ASSERT_TRUE(store_->storeSecret(attributes, "quorvik.reader.oauth-token", secret));
  EXPECT_EQ(store_->lookupSecret(attributes), secret);
  EXPECT_EQ(store_->lookupSecret({{"service", unique("Reader")}}), secret);  // found by a subset
  // A query holding an attribute value the item lacks finds nothing, even though the service
  // matches.
  EXPECT_EQ(store_->lookupSecret({{"service", unique("Reader")}, {"account", "bob"}}), std::nullopt);

  EXPECT_TRUE(store_->removeSecret(attributes));
  EXPECT_EQ(store_->lookupSecret(attributes), std::nullopt);
  // A second removal reports false, so false means nothing matched, not only a failed call.
  EXPECT_FALSE(store_->removeSecret(attributes));

  // An empty query would match everything; unknown names are not part of the schema.
  EXPECT_FALSE(store_->storeSecret({{"colour", "blue"}}, "label", secret));
  EXPECT_FALSE(store_->removeSecret({}));
  EXPECT_EQ(store_->lookupSecret({}), std::nullopt);
}

TEST_P(SecretStoreTest, ServiceTokensAreOnePerServiceAndFoundByItsName) {
  const QString service = unique("Instapaper");
  // Before anything is stored, lookup gives nullopt and removal gives false.
  EXPECT_EQ(store_->serviceToken(service), std::nullopt);
  EXPECT_FALSE(store_->removeServiceToken(service));

  ASSERT_TRUE(store_->storeServiceToken(service, "first", "quorvik.instapaper.oauth-token", "token-1"));
  // The second store under the same service replaces the first: the lookup sees token-2, and a
  // search by service finds exactly one item.
  ASSERT_TRUE(store_->storeServiceToken(service, "second", "quorvik.instapaper.oauth-token", "token-2"));
  EXPECT_EQ(store_->serviceToken(service), QByteArray("token-2"));
  EXPECT_EQ(store_->searchSecrets({{"service", service}}).size(), 1u);
  // A different service name sees no token from this one.
  EXPECT_EQ(store_->serviceToken(unique("Pocket")), std::nullopt);

  EXPECT_TRUE(store_->removeServiceToken(service));
  EXPECT_EQ(store_->serviceToken(service), std::nullopt);
}

TEST_P(SecretStoreTest, CredentialsMatchTheirProtectionSpaceExactly) {
  // The key is scheme, host, port and realm; the empty realm is part of it, as the Members variant
  // below shows.
  const ProtectionSpace space{"https", unique("feeds.example.org"), 443, ""};
  ASSERT_TRUE(store_->storeCredential(space, {"ann", "pw-ann"}));
  ASSERT_TRUE(store_->storeCredential(space, {"bob", "pw-bob"}));

  EXPECT_EQ(store_->credentials(space), (std::vector<HttpCredential>{{"ann", "pw-ann"}, {"bob", "pw-bob"}}));
  // Scheme and host compare without regard to case: the upper-cased forms still find both users.
  EXPECT_EQ(store_->credentials({"HTTPS", space.host.toUpper(), 443, ""}).size(), 2u);
  // Each variant differs from space in exactly one field (port, scheme, host or realm), and must
  // find neither credentials nor a default.
  for (const ProtectionSpace& other :
       {ProtectionSpace{"https", space.host, 8443, ""}, ProtectionSpace{"http", space.host, 443, ""},
        ProtectionSpace{"https", "other." + space.host, 443, ""},
        ProtectionSpace{"https", space.host, 443, "Members"}}) {
    EXPECT_TRUE(store_->credentials(other).empty()) << other.scheme.toStdString() << " " << other.port;
    EXPECT_EQ(store_->defaultCredential(other), std::nullopt);
  }

  EXPECT_EQ(store_->defaultCredential(space), std::nullopt);
  // Setting a default twice keeps only the last one, so ann replaces bob.
  ASSERT_TRUE(store_->setDefaultCredential(space, {"bob", "pw-bob"}));
  ASSERT_TRUE(store_->setDefaultCredential(space, {"ann", "pw-ann"}));
  EXPECT_EQ(store_->defaultCredential(space), (HttpCredential{"ann", "pw-ann"}));
  // A new password keeps the default, and replaces rather than adds.
  ASSERT_TRUE(store_->storeCredential(space, {"ann", "pw-new"}));
  EXPECT_EQ(store_->defaultCredential(space), (HttpCredential{"ann", "pw-new"}));
  EXPECT_EQ(store_->credentials(space).size(), 2u);

  // allCredentials spans every space. A shared keyring may hold other items, so the loop only
  // needs bob listed under this space.
  bool listed = false;
  for (const auto& [storedSpace, credential] : store_->allCredentials())
    listed |= storedSpace == space && credential.user == "bob";
  EXPECT_TRUE(listed);

  // Removal is by user name within the space; after both removals, neither a list entry nor the
  // default survives.
  EXPECT_TRUE(store_->removeCredential(space, "ann"));
  EXPECT_TRUE(store_->removeCredential(space, "bob"));
  EXPECT_TRUE(store_->credentials(space).empty());
  EXPECT_EQ(store_->defaultCredential(space), std::nullopt);
}

TEST_P(SecretStoreTest, AsyncCallsCompleteOnTheMainQueue) {
  const SecretAttributes attributes = {{"service", unique("Async")}};
  std::optional<bool> stored;
  // Completion is asynchronous: the callback records into an optional, and waitUntil polls until
  // it is set.
  store_->storeSecretAsync(attributes, "label", "secret", [&](bool ok) {
    EXPECT_TRUE(MainQueue::isCurrent());
    stored = ok;
  });
  ASSERT_TRUE(test::waitUntil([&] { return stored.has_value(); }));
  EXPECT_TRUE(*stored);

  // The outer optional says whether the callback ran, the inner one what the lookup found.
  std::optional<std::optional<QByteArray>> found;
  store_->lookupSecretAsync(attributes, [&](std::optional<QByteArray> secret) { found = secret; });
  ASSERT_TRUE(test::waitUntil([&] { return found.has_value(); }));
  EXPECT_EQ(*found, QByteArray("secret"));
  // Removed so that a keyring run leaves nothing behind.
  EXPECT_TRUE(store_->removeSecret(attributes));
}

// Each test runs twice. The name generator turns the parameter into the suffix shown in test
// names, Memory or SecretService.
INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreTest, ::testing::Values("memory", "secret-service"),
                         [](const auto& info) {
                           return std::string(info.param == std::string("memory") ? "Memory"
                                                                                  : "SecretService");
                         });

TEST(SecretStoreShared, EnvironmentChoosesTheInMemoryBackend) {
  ::setenv("TIDEWELL_SECRETS_BACKEND", "memory", 1);
  // The test expects shared() to follow TIDEWELL_SECRETS_BACKEND; the dynamic_cast checks the
  // concrete type behind the returned reference.
  EXPECT_NE(dynamic_cast<MemorySecretStore*>(&SecretStore::shared()), nullptr);
}

}  // namespace
}  // namespace tidewell
