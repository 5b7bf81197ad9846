/*
 * Tests the Pocket integration: browser login, token storage, uploads and the mapping of each
 * failed step to an error. The browser login has three steps. A request for a code goes to
 * /v3/oauth/request. An authorization page is opened through the injected openURL. A redirect then
 * triggers the code exchange at /v3/oauth/authorize. Environment replaces the API base, the store,
 * the browser and the redirect registration, so the whole flow runs against a loopback server.
 * logIn plays the browser's part by sending the redirect to whichever object the integration
 * registered as active.
 */
#include "integrations/AccessTokenManager.h"
#include "integrations/IntegrationPocket.h"
#include "platform/secrets/MemorySecretStore.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tidewell::test {
namespace {

class PocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TIDEWELL_POCKET_CONSUMER_KEY", "12345-dummydummydummydummydummy");
    // The code request is refused with 400 unless it carries the integration's own redirect URL.
    server_.setHandler("/v3/oauth/request", [this](const LoopbackHttpRequest& request) {
      const QJsonObject body = QJsonDocument::fromJson(request.body).object();
      if (body.value("redirect_uri") != IntegrationPocket::redirectUrl) return LoopbackHttpReply{400, {}, {}};
      return codeReply_;
    });
    server_.setHandler("/v3/oauth/authorize", [this](const LoopbackHttpRequest& request) {
      const QJsonObject body = QJsonDocument::fromJson(request.body).object();
      // The code contains '&' and a space, so the exchange only succeeds if the code travels
      // through the JSON body and the page URL unaltered.
      if (body.value("code") != "c&d e") return LoopbackHttpReply{403, {}, R"({"error":"bad code"})"};
      return tokenReply_;
    });
  }
  void TearDown() override { qunsetenv("TIDEWELL_POCKET_CONSUMER_KEY"); }

  IntegrationPocket::Environment environment(SecretStore* store, const QString& item = "Pocket") {
    IntegrationPocket::Environment result;
    result.apiBase = server_.url("/");
    result.store = store;
    result.keyringService = item;
    // A delay of 0 lets the exchange start as soon as the redirect arrives.
    result.exchangeDelayMs = 0;
    // Records each URL instead of opening a browser. The mutex guards opened_ in case the call
    // comes from another thread.
    result.openURL = [this](const QUrl& url) {
      std::lock_guard lock(mutex_);
      opened_ << url;
      return true;
    };
    // active_ is a QPointer, so it becomes null if the registered object is destroyed or when the
    // integration registers nullptr.
    result.setActiveService = [this](QObject* service) { active_ = service; };
    return result;
  }

  // Starts a login and answers the authorization page as the browser would.
  std::optional<Error> logIn(IntegrationPocket& pocket, const QString& redirect) {
    std::atomic<bool> ended{false};
    std::optional<Error> result;
    pocket.loginWithCompletionHandler([&](const std::optional<Error>& error) {
      result = error;
      ended = true;
    });
    // The login either ends early, when a step before the page fails, or waits for a redirect;
    // anything else within the limit counts as no page.
    if (!waitUntil([&] { return ended.load() || pocket.isLoginPending(); }, 30000))
      return Error("test", 0, "no page");
    if (ended) return result;
    // The program hands the redirect on by name, as its URL forwarding does.
    QMetaObject::invokeMethod(active_.data(), "redirectWithUrl", Q_ARG(QUrl, QUrl(redirect)));
    EXPECT_TRUE(waitUntil([&] { return ended.load(); }));
    return result;
  }

  LoopbackHttpServer server_;
  LoopbackHttpReply codeReply_{200, {}, R"({"code":"c&d e"})"};
  LoopbackHttpReply tokenReply_{200, {}, R"({"access_token":"user-token","username":"ann"})"};
  std::mutex mutex_;
  QList<QUrl> opened_;
  QPointer<QObject> active_;
};

TEST_F(PocketTest, LogsInThroughTheBrowserIntoTheKeyringAndSendsAnArticle) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "No D-Bus session bus.";
  QString failure;
  if (!ensureKeyring(failure)) FAIL() << failure.toStdString();
  SecretServiceStore keyring;
  const QString item = "Pocket-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  IntegrationPocket pocket(environment(&keyring, item));

  EXPECT_FALSE(logIn(pocket, IntegrationPocket::redirectUrl + "?approved=1"));
  ASSERT_EQ(opened_.size(), 1);
  // The authorization page carries the code as request_token and the same redirect URL as the code
  // request.
  const QUrlQuery page(opened_.front());
  EXPECT_EQ(page.queryItemValue("request_token", QUrl::FullyDecoded), "c&d e");
  EXPECT_EQ(page.queryItemValue("redirect_uri", QUrl::FullyDecoded), IntegrationPocket::redirectUrl);
  EXPECT_TRUE(active_.isNull()) << "the login lets go of the redirects once it has one";
  // The stored pair is the consumer key together with the user's access token.
  EXPECT_EQ(AccessTokenManager::load(item, &keyring),
            AccessToken("12345-dummydummydummydummydummy", "user-token"));

  server_.setHandler("/v3/add", [](const LoopbackHttpRequest& request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Uploads are accepted only when the body carries both the consumer key and the user token;
    // otherwise the reply is 401.
    if (body.value("consumer_key") != "12345-dummydummydummydummydummy" ||
        body.value("access_token") != "user-token")
      return LoopbackHttpReply{401, {}, {}};
    return LoopbackHttpReply{
        200, {}, R"({"item":{"title":"Saved )" + body.value("url").toString().toUtf8() + "\"}}"};
  });
  std::atomic<bool> sent{false};
  std::optional<QString> title;
  pocket.uploadWithUrl(QUrl("https://example.org/a"),
                       [&](const std::optional<Error>& error, const std::optional<QString>& saved) {
                         EXPECT_FALSE(error);
                         title = saved;
                         sent = true;
                       });
  ASSERT_TRUE(waitUntil([&] { return sent.load(); }));
  EXPECT_EQ(title, QStringLiteral("Saved https://example.org/a"));

  pocket.logout();
  EXPECT_FALSE(AccessTokenManager::load(item, &keyring));
  // Logout also opens the server's connected-accounts page on the same scheme as the API base.
  EXPECT_EQ(opened_.back().scheme(), server_.url("/").scheme());
  EXPECT_EQ(opened_.back().path(), "/connected_accounts");
}

TEST_F(PocketTest, ARedirectCountsOnlyWhileALoginWaitsForIt) {
  MemorySecretStore keyring;
  IntegrationPocket pocket(environment(&keyring));
  // A redirect with no login pending must not start an exchange; processEvents lets any queued
  // work run before the check.
  pocket.redirectWithUrl(QUrl(IntegrationPocket::redirectUrl));
  QCoreApplication::processEvents();
  EXPECT_TRUE(server_.requests("/v3/oauth/authorize").isEmpty());

  std::atomic<int> ends{0};
  pocket.loginWithCompletionHandler([&](const std::optional<Error>&) { ++ends; });
  ASSERT_TRUE(waitUntil([&] { return pocket.isLoginPending(); }));
  // A redirect with a different path is ignored and the login keeps waiting.
  pocket.redirectWithUrl(QUrl("oauth-tidewell://oauth-callback/other"));
  EXPECT_TRUE(pocket.isLoginPending());
  pocket.redirectWithUrl(QUrl(IntegrationPocket::redirectUrl));
  // A second matching redirect must not run a second exchange or a second completion.
  pocket.redirectWithUrl(QUrl(IntegrationPocket::redirectUrl));
  ASSERT_TRUE(waitUntil([&] { return ends.load() > 0; }));
  // Gives any queued second completion a chance to run before ends is counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(server_.requests("/v3/oauth/authorize").size(), 1);
}

TEST_F(PocketTest, EveryFailedStepEndsTheLoginWithItsError) {
  MemorySecretStore keyring;
  IntegrationPocket pocket(environment(&keyring));
  struct Case {
    const char* name;
    LoopbackHttpReply code;
    LoopbackHttpReply token;
  };
  const LoopbackHttpReply goodCode{200, {}, R"({"code":"c&d e"})"};
  const std::vector<Case> cases = {
      {"empty code", {200, {}, R"({"code":""})"}, tokenReply_},
      {"no body", {200, {}, {}}, tokenReply_},
      {"not json", {200, {}, "<html>"}, tokenReply_},
      {"no user name", goodCode, {200, {}, R"({"access_token":"t"})"}},
      {"token not text", goodCode, {200, {}, R"({"access_token":5,"username":"ann"})"}},
      {"empty token reply", goodCode, {200, {}, {}}},
  };
  // The bad-code cases end before any page opens, and logIn returns at its early exit; the
  // bad-token cases fail after the redirect. Every case is expected to end with code 780.
  for (const Case& c : cases) {
    codeReply_ = c.code;
    tokenReply_ = c.token;
    const std::optional<Error> error = logIn(pocket, IntegrationPocket::redirectUrl);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code, 780) << c.name;
    EXPECT_EQ(error->domain, "IntegrationService") << c.name;
  }
  // No failed login leaves a token behind.
  EXPECT_FALSE(pocket.token());

  pocket.setToken(AccessToken("k", "t"));
  struct Upload {
    const char* name;
    LoopbackHttpReply reply;
    std::optional<int> code;
    QString text;
  };
  const std::vector<Upload> uploads = {
      {"server says why", {503, {{"X-Error", "Pocket is down"}}, {}}, 784, "Pocket is down"},
      {"server trouble", {503, {}, {}}, 783, "Something went wrong. Please retry later."},
      {"rejected",
       {401, {}, {}},
       782,
       "The access token is no longer valid. Please reallow access to Pocket."},
      {"odd status", {302, {}, {}}, 781, "Something went wrong while uploading the URL to Pocket."},
      {"no title", {200, {}, "[]"}, std::nullopt, {}},
  };
  for (const Upload& u : uploads) {
    server_.setReply("/v3/add", u.reply);
    std::atomic<bool> done{false};
    std::optional<Error> result;
    pocket.uploadWithUrl(QUrl("https://example.org/a"), [&](const std::optional<Error>& error, const auto&) {
      result = error;
      done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); })) << u.name;
    EXPECT_EQ(result ? std::optional<int>(result->code) : std::nullopt, u.code) << u.name;
    if (result) {
      EXPECT_EQ(result->localizedDescription, u.text) << u.name;
    }
  }
}

}  // namespace
}  // namespace tidewell::test
