#pragma once

#include "integrations/ReadLaterIntegration.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlRequest.h"

#include <QJsonObject>
#include <QUrl>

#include <functional>

namespace tidewell {

// Saves links to the user's Pocket list. The login runs in the browser: a request
// code, the service's authorization page, and the approval coming back as an
// "oauth-tidewell://oauth-callback/pocket" address, traded for the user's token.
class IntegrationPocket : public ReadLaterIntegration {
  Q_OBJECT

 public:
  static inline const QString serviceName = QStringLiteral("Pocket");
  static inline const QString tokenLabel = QStringLiteral("quorvik.pocket.oauth-token");
  static inline const QString redirectUrl = QStringLiteral("oauth-tidewell://oauth-callback/pocket");

  struct Environment {
    QUrl apiBase = defaultApiBase();
    SecretStore* store = nullptr;
    QString keyringService = serviceName;
    // Opens an address in the user's browser; the desktop's by default.
    std::function<bool(const QUrl&)> openURL;
    // Becomes (or, with null, stops being) the login the program's redirects go to.
    std::function<void(QObject*)> setActiveService;
    int exchangeDelayMs = 1000;
  };

  static IntegrationPocket& shared();
  IntegrationPocket();
  explicit IntegrationPocket(Environment environment);
  static QUrl defaultApiBase();

  QString title() const override { return serviceName; }
  QIcon icon() const override;
  QString summary() const override;
  QString identifier() const override { return serviceName; }
  bool login() const override { return false; }
  QString keyStem() const override { return QStringLiteral("Pocket_built_in"); }

  bool isConfigured() const;
  // The completion runs once the login has ended, perhaps long after, on any thread.
  void loginWithCompletionHandler(const Completion& completion);
  void uploadWithUrl(const QUrl& url, const UploadCompletion& completion) override;
  bool isLoginPending() const;

 public slots:
  // The approval, handed on by the program; ignored unless a login waits for it.
  void redirectWithUrl(const QUrl& url);

 protected:
  void afterLogout() override;

 private:
  void openAuthorizationPage(const QString& code);
  void exchangeCode();
  void finishExchange(const QByteArray& body, const std::optional<NetError>& failure);
  void endLogin(const std::optional<Error>& error);
  static std::optional<UrlRequest> jsonRequest(const QUrl& url, const QJsonObject& body);

  Environment environment_;
  mutable QMutex loginMutex_;
  Completion completion_;
  std::optional<QString> code_;
  bool awaitingApproval_ = false;
};

}  // namespace tidewell
