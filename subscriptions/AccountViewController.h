#pragma once

#include "platform/net/ProtectionSpace.h"
#include "platform/runtime/NotificationCenter.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

namespace Ui {
class AccountViewController;
}

namespace tidewell {

class AddFeedViewController;
class UrlSession;

// What a test login's reply means.
enum class LoginOutcome {
  accepted,      // store the credential (when the server challenged) and hand it back
  rejected,      // wrong credentials or forbidden: shake, store nothing
  notFound,      // the address is gone
  failed,        // the transfer failed
  needsConsent,  // the server asks for Basic over plain http: the user decides first
  nothing,
};

// The sheet that takes the user name and password of a feed behind HTTP
// authentication: from the add-feed sheet for a new address, or for a feed the
// user already reads (standalone), where a stored credential can also be deleted.
class AccountViewController : public QDialog {
  Q_OBJECT
 public:
  explicit AccountViewController(QWidget* parentWindow);
  ~AccountViewController() override;

  void setUrl(const QUrl& url) { url_ = url; }
  void setParentController(AddFeedViewController* controller);
  // Standalone: the feed whose credential is shown, replaced or deleted.
  void setChannel(const QString& guid, const std::optional<QString>& title);

  // A 403 refuses the user like a 401 does: nothing is stored. An http address that
  // would send a Basic password in the clear needs the user's consent first.
  static LoginOutcome decide(int status, bool transportError, bool consentNeeded);
  // The credential goes only to the server being authenticated, never to another
  // host a redirect leads to.
  static bool answersChallenge(const ProtectionSpace& challenged, const QUrl& url);

  void login();
  void deleteCredential();

  // For the tests.
  void setCredentialTexts(const QString& user, const QString& password);
  QString passwordText() const;
  int shakes() const { return shakes_; }
  bool deleteButtonShown() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  struct Link;

  void handleLoginResponse(LoginOutcome outcome, const QString& errorText);
  void storeCredential();
  void shakeWindow();
  void askConsent();
  void showAlert(const QString& text, const QString& informativeText);

  std::unique_ptr<Ui::AccountViewController> ui_;
  std::shared_ptr<Link> link_;
  std::unique_ptr<UrlSession> session_;
  QPointer<QWidget> parentWindow_;
  QPointer<AddFeedViewController> parentController_;
  QUrl url_;
  QString channelGuid_;
  std::optional<QString> channelTitle_;
  bool standalone_ = false;
  bool appeared_ = false;
  bool invalidated_ = false;
  int shakes_ = 0;
  NotificationCenter::ObserverToken snapshotObserver_ = 0;
};

}  // namespace tidewell
