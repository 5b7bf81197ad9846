/*
 * Tests the Instapaper integration against a loopback HTTP server. The tests cover OAuth signing,
 * login, storing the token, uploading articles and turning each reply into an error code. Login
 * and upload finish on the network thread, so Outcome records the single completion and the tests
 * wait on it. SetUp installs consumer keys through environment variables and an access-token
 * handler that checks the signature and the password. Each test can change loginReply_ or install
 * new handlers before it calls login or upload. The last tests cover a missing key file and the
 * login sheet widgets.
 */
#include "integrations/AccessTokenManager.h"
#include "integrations/IntegrationInstapaper.h"
#include "integrations/OAuthSigner.h"
#include "integrations/ServiceKeys.h"
#include "integrations/SettingsSharingLoginViewController.h"
#include "platform/secrets/MemorySecretStore.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tidewell::test {
namespace {

TEST(OAuthSigner, SignsTheWellKnownExampleRequest) {
  // The nonce and timestamp are fixed, so the signature is deterministic and can be compared with
  // a known value.
  const OAuthSigner signer("xvz1evFS4wEEPTGEFPHBog", "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
                           "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb",
                           "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE");
  const QByteArray header = signer.authorization(
      "POST", QUrl("https://api.twitter.com/1.1/statuses/update.json?include_entities=true"),
      {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}},
      "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", 1318622958);
  EXPECT_TRUE(header.startsWith("OAuth "));
  EXPECT_TRUE(header.contains("oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\""))
      << header.toStdString();
  // Spaces become %20 rather than '+', and '~' stays unescaped as an unreserved character.
  EXPECT_EQ(OAuthSigner::percentEncoded("a&b=c+d#e ~"), "a%26b%3Dc%2Bd%23e%20~");
  // A file URL is not something the signer will build a request for.
  EXPECT_FALSE(signer.request(QUrl("file:///etc/passwd"), {}));
}

// A waitable slot for a completion that arrives on the network thread.
template <typename Value>
struct Outcome {
  // The mutex guards value and calls. arrived is atomic, so wait can poll it without taking the
  // lock.
  std::mutex mutex;
  std::optional<Value> value;
  std::atomic<bool> arrived{false};
  // Counts completions so a test can check that the handler ran exactly once.
  int calls = 0;
  void set(Value v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
    ++calls;
    arrived = true;
  }
  bool wait() {
    return waitUntil([&] { return arrived.load(); }, 30000);
  }
};

using LoginOutcome = Outcome<std::optional<Error>>;
using UploadOutcome = Outcome<std::pair<std::optional<Error>, std::optional<QString>>>;

class InstapaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TIDEWELL_INSTAPAPER_CONSUMER_KEY", "dummy-key");
    qputenv("TIDEWELL_INSTAPAPER_CONSUMER_SECRET", "dummy-secret");
    // The handler captures this and returns loginReply_ on every call, so a test can change the
    // reply between logins. Requests not signed with the dummy consumer key, or sent with any
    // password but "right", get 401.
    server_.setHandler("/api/1/oauth/access_token", [this](const LoopbackHttpRequest& request) {
      const QUrlQuery form(QString::fromUtf8(request.body));
      const bool signedByUs = request.header("Authorization").contains("oauth_consumer_key=\"dummy-key\"");
      if (!signedByUs || form.queryItemValue("x_auth_password", QUrl::FullyDecoded) != "right")
        return LoopbackHttpReply{401, {}, {}};
      return loginReply_;
    });
  }
  void TearDown() override {
    qunsetenv("TIDEWELL_INSTAPAPER_CONSUMER_KEY");
    qunsetenv("TIDEWELL_INSTAPAPER_CONSUMER_SECRET");
  }

  std::optional<Error> login(IntegrationInstapaper& service, const QString& password) {
    LoginOutcome outcome;
    service.loginWithAccount("ann", password, [&](const std::optional<Error>& error) { outcome.set(error); });
    EXPECT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.calls, 1);
    // If the wait timed out, value is empty and this returns no error; the EXPECT on wait is what
    // reports the timeout.
    return outcome.value.value_or(std::nullopt);
  }

  std::pair<std::optional<Error>, std::optional<QString>> upload(IntegrationInstapaper& service,
                                                                 const QUrl& url) {
    UploadOutcome outcome;
    service.uploadWithUrl(url, [&](const std::optional<Error>& error, const std::optional<QString>& title) {
      outcome.set({error, title});
    });
    EXPECT_TRUE(outcome.wait());
    return outcome.value.value_or(std::pair<std::optional<Error>, std::optional<QString>>{});
  }

  LoopbackHttpServer server_;
  // The secret is percent-encoded ("S%26x"), so a correct login must decode it to "S&x".
  LoopbackHttpReply loginReply_{200, {}, "oauth_token_secret=S%26x&oauth_token=T1"};
};

TEST_F(InstapaperTest, LogsInIntoTheKeyringAndSendsAnArticle) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "No D-Bus session bus.";
  QString failure;
  if (!ensureKeyring(failure)) FAIL() << failure.toStdString();
  SecretServiceStore keyring;
  // A unique item name keeps this test's keyring entry apart from real ones and from other runs.
  const QString item = "Instapaper-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  IntegrationInstapaper service(server_.url("/"), &keyring, item);
  service.update();
  EXPECT_EQ(service.action(), "Login to Instapaper");
  // A wrong password gets a 401 from the handler, which the service reports as code 779.
  EXPECT_EQ(login(service, "wrong")->code, 779);
  EXPECT_FALSE(login(service, "right"));
  EXPECT_EQ(AccessTokenManager::load(item, &keyring), AccessToken("T1", "S&x"));
  EXPECT_EQ(service.action(), "Remove access token");

  server_.setHandler("/api/1/bookmarks/add", [](const LoopbackHttpRequest& request) {
    const QUrlQuery form(QString::fromUtf8(request.body));
    // Only a request signed with the stored token T1 is accepted; anything else gets 403.
    const bool signedWithToken = request.header("Authorization").contains("oauth_token=\"T1\"");
    if (!signedWithToken) return LoopbackHttpReply{403, {}, {}};
    return LoopbackHttpReply{200,
                             {{"Content-Type", "application/json"}},
                             R"([{"type":"bookmark","title":"Saved: )" +
                                 form.queryItemValue("url", QUrl::FullyDecoded).toUtf8() + "\"}]"};
  });
  const auto [error, title] = upload(service, QUrl("https://example.org/a?b=1&c=d"));
  EXPECT_FALSE(error);
  EXPECT_EQ(title, QStringLiteral("Saved: https://example.org/a?b=1&c=d"));

  service.logout();
  EXPECT_FALSE(AccessTokenManager::load(item, &keyring));
  EXPECT_EQ(service.action(), "Login to Instapaper");
  // With the token gone, an upload fails with code 790 before any reply is mapped.
  EXPECT_EQ(upload(service, QUrl("https://example.org/a")).first->code, 790);
}

TEST_F(InstapaperTest, MapsEveryReplyToItsError) {
  MemorySecretStore keyring;
  IntegrationInstapaper service(server_.url("/"), &keyring);
  struct Case {
    const char* name;
    LoopbackHttpReply reply;
    std::optional<int> code;
    std::optional<QString> title;
  };
  // Only status 200 counts as success, even with an unusable body: no error and no title. 403, 503
  // and 201 each map to their own code.
  const std::vector<Case> uploads = {
      {"empty array", {200, {}, "[]"}, std::nullopt, std::nullopt},
      {"not json", {200, {}, "<html>"}, std::nullopt, std::nullopt},
      {"no title", {200, {}, R"([{"type":"bookmark"}])"}, std::nullopt, std::nullopt},
      {"rejected token", {403, {}, {}}, 782, std::nullopt},
      {"server trouble", {503, {}, {}}, 783, std::nullopt},
      {"created", {201, {}, {}}, 781, std::nullopt},
  };
  // Setting the token directly skips the login, so these uploads are signed without a stored item.
  service.setToken(AccessToken("T", "S"));
  for (const Case& c : uploads) {
    server_.setReply("/api/1/bookmarks/add", c.reply);
    const auto [error, title] = upload(service, QUrl("https://example.org/a"));
    EXPECT_EQ(error ? std::optional<int>(error->code) : std::nullopt, c.code) << c.name;
    if (error) {
      EXPECT_EQ(error->domain, "IntegrationService") << c.name;
    }
    EXPECT_EQ(title, c.title) << c.name;
  }

  // Each of these replies lacks a usable token or secret, so each login fails with 779 even though
  // the password is right.
  const std::vector<std::pair<const char*, QByteArray>> badLogins = {
      {"token only", "oauth_token=T"},
      {"empty secret", "oauth_token_secret=&oauth_token=T"},
      {"not utf-8", "oauth_token_secret=\xff\xfe&oauth_token=T"},
      {"json", R"({"oauth_token":"T"})"},
  };
  for (const auto& [name, body] : badLogins) {
    loginReply_ = {200, {}, body};
    const std::optional<Error> error = login(service, "right");
    ASSERT_TRUE(error) << name;
    EXPECT_EQ(error->code, 779) << name;
  }
  // The reply is read by key: the order of the fields does not matter.
  loginReply_ = {200, {}, "oauth_token=T2&oauth_token_secret=S2"};
  EXPECT_FALSE(login(service, "right"));
  // With no item name given, the service stores its token under "Instapaper".
  EXPECT_EQ(AccessTokenManager::load("Instapaper", &keyring), AccessToken("T2", "S2"));
}

TEST_F(InstapaperTest, ATokenTheKeyringRefusesServesThisRunAndTheLoginSaysSo) {
  struct RefusingStore : MemorySecretStore {
   protected:
    // Every write to this store fails, while reads still work as in MemorySecretStore.
    bool storeItem(const SecretAttributes&, const QString&, const QByteArray&) override { return false; }
  } keyring;
  IntegrationInstapaper service(server_.url("/"), &keyring);
  const std::optional<Error> error = login(service, "right");
  ASSERT_TRUE(error);
  // The login succeeds on the server but reports that the token could not be saved.
  EXPECT_EQ(error->code, ReadLaterIntegration::TokenNotSaved);
  // The token is kept in memory for this run, so the following upload still succeeds.
  EXPECT_EQ(service.token(), AccessToken("T1", "S&x"));
  server_.setReply("/api/1/bookmarks/add", {200, {}, R"([{"title":"Kept"}])"});
  EXPECT_EQ(upload(service, QUrl("https://example.org/a")).second, QStringLiteral("Kept"));
  service.logout();
  // Logout clears the in-memory token even though the keyring never held it.
  EXPECT_FALSE(service.token());
}

TEST_F(InstapaperTest, WithoutKeysTheLoginExplainsAndNothingIsSent) {
  // Only the consumer key is removed. The secret from SetUp is still set, so the missing key alone
  // makes the service unconfigured.
  qunsetenv("TIDEWELL_INSTAPAPER_CONSUMER_KEY");
  // Points the key file lookup at an empty temporary folder, so no key file is found there.
  qputenv("TIDEWELL_CONFIG_DIR", makeTempFolder("config").toUtf8());
  MemorySecretStore keyring;
  IntegrationInstapaper service(server_.url("/"), &keyring);
  EXPECT_FALSE(service.isConfigured());
  const std::optional<Error> error = login(service, "right");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ReadLaterIntegration::NotConfigured);
  // The error names the key file path, so the user is told where to put the keys.
  EXPECT_TRUE(error->localizedDescription.contains(ServiceKeys::filePath()));
  // No request reaches the server without keys.
  EXPECT_TRUE(server_.requests().isEmpty());

  // A key file others may read is not used; one only its owner reads is.
  QFile file(ServiceKeys::filePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("INSTAPAPER_CONSUMER_KEY = from-file\n");
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  EXPECT_FALSE(ServiceKeys::value(ServiceKeys::instapaperConsumerKey));
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(ServiceKeys::value(ServiceKeys::instapaperConsumerKey), QStringLiteral("from-file"));
  // Cleared here so that later tests look for keys in the default place again.
  qunsetenv("TIDEWELL_CONFIG_DIR");
}

TEST_F(InstapaperTest, TheLoginSheetAsksForAnAccountShowsErrorsAndNeverKeepsThePassword) {
  MemorySecretStore keyring;
  IntegrationInstapaper service(server_.url("/"), &keyring);
  SettingsSharingLoginViewController sheet(&service);
  sheet.open();
  struct {
    QLabel* serviceField;
    QLineEdit* accountField;
    QLineEdit* passwordField;
    QLabel* feedbackField;
    QPushButton* loginButton;
  } ui{sheet.findChild<QLabel*>("serviceField"), sheet.findChild<QLineEdit*>("accountField"),
       sheet.findChild<QLineEdit*>("passwordField"), sheet.findChild<QLabel*>("feedbackField"),
       sheet.findChild<QPushButton*>("loginButton")};
  // The widgets are found by object name; a missing one would make every later step meaningless,
  // hence ASSERT.
  ASSERT_TRUE(ui.serviceField && ui.accountField && ui.passwordField && ui.feedbackField && ui.loginButton);
  EXPECT_EQ(ui.serviceField->text(), "Instapaper");
  EXPECT_EQ(ui.passwordField->echoMode(), QLineEdit::Password);

  ui.loginButton->click();
  // An empty account is caught in the sheet before any request is made.
  EXPECT_EQ(ui.feedbackField->text(), "Enter an account name");
  EXPECT_TRUE(server_.requests().isEmpty());

  ui.accountField->setText("ann");
  ui.passwordField->setText("wrong");
  ui.loginButton->click();
  // The password field is cleared as soon as the button is pressed, before the server answers.
  EXPECT_TRUE(ui.passwordField->text().isEmpty());
  // Feedback arrives asynchronously after the 401, so the test waits for it.
  ASSERT_TRUE(waitUntil([&] { return !ui.feedbackField->text().isEmpty(); }));
  EXPECT_EQ(ui.feedbackField->text(), "Could not login with this account and password combination");
  EXPECT_TRUE(sheet.isVisible());

  ui.passwordField->setText("right");
  ui.loginButton->click();
  // A successful login closes the sheet with Accepted and also clears the password.
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_TRUE(ui.passwordField->text().isEmpty());
  EXPECT_EQ(service.token(), AccessToken("T1", "S&x"));
}

}  // namespace
}  // namespace tidewell::test
