/*
 * Drives the Sharing settings pane end to end against a loopback HTTP server that fakes the
 * Instapaper and Pocket token endpoints, with a keyring that can be told to refuse the token.
 * SetUp installs both services as the pane's destinations and shows the pane. Each test clicks a
 * row's account button and either fills the login sheet or calls the Pocket redirect handler. It
 * then waits for the button text, the feedback label, the success alert and the stored token.
 * TearDown drops the pane, clears the destination provider and unsets the consumer keys.
 */
#include "app/wiring/SharingSettings.h"
#include "integrations/AccessTokenManager.h"
#include "integrations/IntegrationInstapaper.h"
#include "integrations/IntegrationPocket.h"
#include "integrations/SettingsSharingLoginViewController.h"
#include "settings/SettingsSharingViewController.h"
#include "tests/integrations/RefusingSecretStore.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Wraps a fixture-owned service in a shared_ptr whose deleter does nothing, so the destination
// list can hold it without owning it; the service must outlive every copy of that pointer.
template <typename Service>
std::shared_ptr<IntegrationService> referTo(Service& service) {
  return std::shared_ptr<IntegrationService>(&service, [](IntegrationService*) {});
}

// The Sharing pane as the program wires it, on loopback fakes of both services.
class SharingSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TIDEWELL_INSTAPAPER_CONSUMER_KEY", "dummy-key");
    qputenv("TIDEWELL_INSTAPAPER_CONSUMER_SECRET", "dummy-secret");
    qputenv("TIDEWELL_POCKET_CONSUMER_KEY", "12345-dummydummydummydummydummy");
    // Instapaper's token exchange: only a form value x_auth_password equal to right gets a 200
    // with oauth_token T1 and oauth_token_secret S, and anything else gets a 401, which the sheet
    // reports as a bad account and password combination.
    server_.setHandler("/api/1/oauth/access_token", [](const LoopbackHttpRequest& request) {
      const QUrlQuery form(QString::fromUtf8(request.body));
      if (form.queryItemValue("x_auth_password", QUrl::FullyDecoded) != "right")
        return LoopbackHttpReply{401, {}, {}};
      return LoopbackHttpReply{200, {}, "oauth_token_secret=S&oauth_token=T1"};
    });
    // Pocket's request-token reply is read from codeReply_ on each call, so a test can swap it
    // between clicks.
    server_.setHandler("/v3/oauth/request", [this](const LoopbackHttpRequest&) { return codeReply_; });
    server_.setHandler("/v3/oauth/authorize", [](const LoopbackHttpRequest&) {
      return LoopbackHttpReply{200, {}, R"({"access_token":"user-token","username":"ann"})"};
    });
    IntegrationPocket::Environment environment;
    environment.apiBase = server_.url("/");
    environment.store = &keyring_;
    // No delay before the code exchange, and an openURL that reports success without opening
    // anything, so the whole Pocket login runs against the loopback server.
    environment.exchangeDelayMs = 0;
    environment.openURL = [](const QUrl&) { return true; };
    pocket_ = std::make_unique<IntegrationPocket>(environment);
    installSharingSettings([this] {
      return SharingDestinations::List{referTo(instapaper_), referTo(*pocket_)};
    });
    pane_ = std::make_unique<SettingsSharingViewController>();
    pane_->show();
  }
  void TearDown() override {
    pane_.reset();
    // Cleared so that later tests cannot reach this fixture's services through the non-owning
    // pointers from referTo.
    SettingsSharingViewController::setDestinationProvider({});
    for (const char* name : {"TIDEWELL_INSTAPAPER_CONSUMER_KEY", "TIDEWELL_INSTAPAPER_CONSUMER_SECRET",
                             "TIDEWELL_POCKET_CONSUMER_KEY"})
      qunsetenv(name);
  }

  bool buttonReads(int row, const QString& title) {
    // Polls until the row's button exists and shows title; accountButton can return null while the
    // pane is still building its rows.
    return waitUntil([&] { return pane_->accountButton(row) && pane_->accountButton(row)->text() == title; });
  }
  QMessageBox* loginAlert() { return pane_->findChild<QMessageBox*>(QStringLiteral("loginSuccessAlert")); }

  LoopbackHttpServer server_;
  LoopbackHttpReply codeReply_{200, {}, R"({"code":"c1"})"};
  RefusingSecretStore keyring_;
  // Built from server_ and keyring_, which are declared above it and so are constructed first; the
  // last argument is the name the token is stored under, which the AccessTokenManager::load calls
  // below use.
  IntegrationInstapaper instapaper_{server_.url("/"), &keyring_, QStringLiteral("Instapaper-settings-test")};
  std::unique_ptr<IntegrationPocket> pocket_;
  std::unique_ptr<SettingsSharingViewController> pane_;
};

TEST_F(SharingSettingsTest, LogsInToInstapaperThroughTheSheetAndOutAgain) {
  ASSERT_TRUE(buttonReads(0, "Login to Instapaper"));
  EXPECT_EQ(pane_->shortcutField(0)->parentWidget(), pane_->accountButton(0)->parentWidget());
  pane_->accountButton(0)->click();
  auto* sheet = pane_->findChild<SettingsSharingLoginViewController*>();
  ASSERT_TRUE(sheet);
  // A QPointer, because the sheet may be deleted after a successful login; the wait below accepts
  // it either deleted or hidden.
  QPointer<SettingsSharingLoginViewController> open(sheet);
  auto* account = sheet->findChild<QLineEdit*>(QStringLiteral("accountField"));
  auto* password = sheet->findChild<QLineEdit*>(QStringLiteral("passwordField"));
  auto* login = sheet->findChild<QPushButton*>(QStringLiteral("loginButton"));
  ASSERT_TRUE(account && password && login);

  account->setText(QStringLiteral("ann"));
  password->setText(QStringLiteral("wrong"));
  login->click();
  auto* feedback = sheet->findChild<QLabel*>(QStringLiteral("feedbackField"));
  ASSERT_TRUE(waitUntil([&] { return !feedback->text().isEmpty(); }));
  EXPECT_EQ(feedback->text(), QStringLiteral("Could not login with this account and password combination"));
  EXPECT_FALSE(loginAlert());

  password->setText(QStringLiteral("right"));
  login->click();
  ASSERT_TRUE(buttonReads(0, "Remove access token"));
  ASSERT_TRUE(waitUntil([&] { return open.isNull() || !open->isVisible(); }));
  // The stored pair matches the fake reply: T1 from oauth_token and S from oauth_token_secret.
  EXPECT_EQ(AccessTokenManager::load(QStringLiteral("Instapaper-settings-test"), &keyring_),
            AccessToken("T1", "S"));
  ASSERT_TRUE(waitUntil([&] { return loginAlert() != nullptr; }));
  EXPECT_EQ(loginAlert()->text(), QStringLiteral("Login successful"));
  EXPECT_EQ(loginAlert()->informativeText(),
            QStringLiteral("You can now use the integration with Instapaper"));
  loginAlert()->accept();

  pane_->accountButton(0)->click();
  EXPECT_TRUE(buttonReads(0, "Login to Instapaper"));
  EXPECT_FALSE(AccessTokenManager::load(QStringLiteral("Instapaper-settings-test"), &keyring_));
}

// A keyring that refuses the token: the login holds for this run and the sheet says
// so; nothing claims a plain success.
TEST_F(SharingSettingsTest, ALoginWhoseTokenTheKeyringRefusedIsNoPlainSuccess) {
  // With refuse set, the keyring does not keep the token, so the exchange succeeds but the save
  // fails.
  keyring_.refuse = true;
  ASSERT_TRUE(buttonReads(0, "Login to Instapaper"));
  pane_->accountButton(0)->click();
  auto* sheet = pane_->findChild<SettingsSharingLoginViewController*>();
  ASSERT_TRUE(sheet);
  sheet->findChild<QLineEdit*>(QStringLiteral("accountField"))->setText(QStringLiteral("ann"));
  sheet->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("right"));
  sheet->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
  auto* feedback = sheet->findChild<QLabel*>(QStringLiteral("feedbackField"));
  ASSERT_TRUE(waitUntil([&] { return feedback->text().contains(QLatin1String("could not be saved")); }));
  EXPECT_TRUE(buttonReads(0, "Remove access token"));
  // The token is still held in memory for this run, while the keyring load below finds nothing.
  EXPECT_EQ(instapaper_.token(), AccessToken("T1", "S"));
  EXPECT_FALSE(loginAlert());
  EXPECT_FALSE(AccessTokenManager::load(QStringLiteral("Instapaper-settings-test"), &keyring_));
}

TEST_F(SharingSettingsTest, LogsInToPocketThroughTheBrowserAndSaysWhyALoginFailed) {
  ASSERT_TRUE(buttonReads(1, "Login to Pocket"));
  // A reply without a code field makes the Pocket login fail; the reason appears in a feedback
  // label on the pane itself, since Pocket has no sheet.
  codeReply_ = LoopbackHttpReply{200, {}, R"({"no":"code"})"};
  pane_->accountButton(1)->click();
  auto* feedback = pane_->findChild<QLabel*>(QStringLiteral("feedbackField"));
  ASSERT_TRUE(feedback);
  ASSERT_TRUE(waitUntil([&] { return feedback->text().contains(QLatin1String("valid request token")); }));
  EXPECT_EQ(pane_->accountButton(1)->text(), QStringLiteral("Login to Pocket"));

  codeReply_ = LoopbackHttpReply{200, {}, R"({"code":"c1"})"};
  pane_->accountButton(1)->click();
  ASSERT_TRUE(waitUntil([&] { return pocket_->isLoginPending(); }));
  // Calls the redirect handler the way the browser would after approval, which lets the login go
  // on to the authorize request and its access token.
  pocket_->redirectWithUrl(QUrl(IntegrationPocket::redirectUrl));
  ASSERT_TRUE(buttonReads(1, "Remove access token"));
  ASSERT_TRUE(waitUntil([&] { return loginAlert() != nullptr; }));
  EXPECT_EQ(loginAlert()->informativeText(), QStringLiteral("You can now use the integration with Pocket"));
  loginAlert()->accept();

  pane_->accountButton(1)->click();
  EXPECT_TRUE(buttonReads(1, "Login to Pocket"));
  EXPECT_FALSE(AccessTokenManager::load(QStringLiteral("Pocket"), &keyring_));
}

}  // namespace
}  // namespace tidewell::test
