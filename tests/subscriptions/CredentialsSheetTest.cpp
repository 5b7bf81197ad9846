/*
 * Drives the account sheet against a loopback HTTP server and checks when a credential reaches the
 * secret store. The server accepts only one Basic user and password on one path, and answers 403
 * on another. Each test builds a fresh sheet through open(), which fills in the user and password
 * and calls login(). Over plain http the sheet then shows a QMessageBox asking for consent, which
 * consentQuestion() waits for and consent() answers. TearDown removes any credential stored under
 * the server's root address, so one test's result never reaches the next.
 */
#include "platform/secrets/SecretStore.h"
#include "store/AddressFunctions.h"
#include "subscriptions/AccountViewController.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpRequest;
using test::LoopbackHttpServer;
using test::waitUntil;

class CredentialsSheetTest : public ::testing::Test {
 protected:
  // Set before any test in the suite runs, so the secret store picks up the memory backend from
  // the environment.
  static void SetUpTestSuite() { qputenv("TIDEWELL_SECRETS_BACKEND", "memory"); }

  void SetUp() override {
    // Only the exact header built from reader:pa55 gets a feed back; any other header, or none,
    // gets a 401 with a Basic challenge, which is what leads the sheet into its consent and
    // rejection paths.
    server_.setHandler("/private.xml", [](const LoopbackHttpRequest& request) {
      if (request.header("Authorization") == "Basic " + QByteArray("reader:pa55").toBase64())
        return LoopbackHttpReply{200, {}, "<rss/>"};
      return LoopbackHttpReply{401, {{"WWW-Authenticate", "Basic realm=\"feeds\""}}, "who are you"};
    });
    // This path answers 403 whatever credentials arrive, so a login there can only end rejected.
    server_.setReply("/forbidden.xml", {403, {{"WWW-Authenticate", "Basic realm=\"feeds\""}}, "no"});
  }

  void TearDown() override {
    // Credentials are found and removed by the server's root URL, the same key the tests read
    // back.
    if (const auto stored = StorageCommon::credential(server_.url("/")))
      StorageCommon::removeCredentials(server_.url("/"), *stored);
  }

  AccountViewController& open(const QString& path, const QString& password) {
    // Each call replaces and destroys any earlier sheet; it is shown before login so that a hidden
    // sheet later means the login finished.
    sheet_ = std::make_unique<AccountViewController>(nullptr);
    sheet_->setUrl(server_.url(path));
    sheet_->show();
    sheet_->setCredentialTexts(QStringLiteral("reader"), password);
    sheet_->login();
    return *sheet_;
  }

  // The question before a password goes out over plain http.
  QMessageBox* consentQuestion() {
    QMessageBox* found = nullptr;
    // Polls up to 10000 ms for a message box owned by the sheet and returns null if none appears
    // in time.
    waitUntil([&] { return (found = sheet_->findChild<QMessageBox*>()) != nullptr; }, 10000);
    return found;
  }

  void consent() {
    QMessageBox* question = consentQuestion();
    ASSERT_TRUE(question);
    // Matches by label, so only a button reading exactly Send Anyway is clicked; if none matches,
    // the login stays waiting.
    for (QAbstractButton* button : question->buttons())
      if (button->text() == QLatin1String("Send Anyway")) button->click();
  }

  LoopbackHttpServer server_;
  std::unique_ptr<AccountViewController> sheet_;
};

TEST_F(CredentialsSheetTest, TheRightPasswordIsStoredOnlyAfterConsentOverPlainHttp) {
  AccountViewController& sheet = open("/private.xml", "pa55");
  // Before consent, any request the sheet has already made must carry no Authorization header, and
  // nothing may be stored.
  ASSERT_TRUE(consentQuestion());
  for (const LoopbackHttpRequest& request : server_.requests("/private.xml"))
    EXPECT_FALSE(request.hasHeader("Authorization"));
  EXPECT_FALSE(StorageCommon::credential(server_.url("/")));
  consent();
  // The sheet hiding itself marks an accepted login; only then is the credential read back, and
  // the password field must already be cleared.
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
  const auto stored = StorageCommon::credential(server_.url("/"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->user, "reader");
  EXPECT_EQ(stored->password, "pa55");
  EXPECT_TRUE(sheet.passwordText().isEmpty());
}

TEST_F(CredentialsSheetTest, AWrongPasswordOrAForbiddenReplyStoresNothing) {
  for (const QString& path : {QStringLiteral("/private.xml"), QStringLiteral("/forbidden.xml")}) {
    AccountViewController& sheet = open(path, "wrong");
    // Only the 401 path asks for consent; the 403 path must reach a rejection without a question.
    if (path == QLatin1String("/private.xml")) consent();
    // A rejection shakes the sheet once and keeps it open with the password field emptied.
    ASSERT_TRUE(waitUntil([&] { return sheet.shakes() == 1; })) << path.toStdString();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.passwordText().isEmpty());
    EXPECT_FALSE(StorageCommon::credential(server_.url("/")));
  }
}

TEST(CredentialsDecisionTest, OnlyTheAuthenticatedServerIsAnswered) {
  const QUrl url(QStringLiteral("http://feeds.example:8080/private.xml"));
  // A challenge is answered only when scheme, host and port all match the URL; changing any one of
  // them, as in the next three cases, refuses it.
  EXPECT_TRUE(AccountViewController::answersChallenge({"http", "feeds.example", 8080, "r", {}}, url));
  EXPECT_FALSE(AccountViewController::answersChallenge({"http", "elsewhere.example", 8080, "r", {}}, url));
  EXPECT_FALSE(AccountViewController::answersChallenge({"http", "feeds.example", 80, "r", {}}, url));
  EXPECT_FALSE(AccountViewController::answersChallenge({"https", "feeds.example", 8080, "r", {}}, url));
  // With both flags false, 403, 200 and 404 map straight to an outcome; a 401 with the third
  // argument true needs consent.
  EXPECT_EQ(AccountViewController::decide(403, false, false), LoginOutcome::rejected);
  EXPECT_EQ(AccountViewController::decide(200, false, false), LoginOutcome::accepted);
  EXPECT_EQ(AccountViewController::decide(404, false, false), LoginOutcome::notFound);
  EXPECT_EQ(AccountViewController::decide(401, false, true), LoginOutcome::needsConsent);
}

}  // namespace
}  // namespace tidewell
