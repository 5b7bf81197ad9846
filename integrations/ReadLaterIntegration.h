#pragma once

#include "integrations/AccessToken.h"
#include "integrations/IntegrationService.h"
#include "window/UploadFailure.h"

#include <QMutex>

#include <memory>

namespace tidewell {

class SecretStore;
class UrlResponse;

// What Instapaper and Pocket share: the token held for this run and kept in the
// keyring, the button title that follows it, and how an upload's reply reads.
// Replies arrive on the network thread, so the held state is read and written
// under one lock.
class ReadLaterIntegration : public IntegrationService {
  Q_OBJECT

 public:
  // Errors of the "IntegrationService" domain beyond the shared table.
  enum { NotLoggedIn = 790, TokenNotSaved = 791, NotConfigured = 792 };

  bool system() const override { return false; }
  QString action() const override;
  QString label() const { return tokenLabel_; }

  std::optional<AccessToken> token();
  void setToken(const std::optional<AccessToken>& token);
  // Loads the stored token when one is there and sets the button title.
  void update();
  void logout();
  virtual void uploadWithUrl(const QUrl& url, const UploadCompletion& completion) = 0;
  // An upload's error as the share menu and the link menu tell it.
  static UploadFailure uploadFailure(const Error& error);
  // Told after a login has stored a new token in the keyring (not when the keyring
  // refused it: that login ends with an error).
  void setDelegate(std::shared_ptr<IntegrationServiceDelegate> delegate);

 protected:
  ReadLaterIntegration(QString keyringService, QString tokenLabel, SecretStore* store);

  static Error error(int code, const QString& text);
  Error notLoggedIn() const;
  Error notConfigured() const;
  // Keeps the token for this run and in the keyring; an error when the keyring refused it.
  std::optional<Error> keep(const AccessToken& token, const QString& account);
  // The error of an upload reply other than 200, with the service's own text for 5xx when given.
  std::optional<Error> uploadError(const UrlResponse& response, const QString& serverText = QString()) const;
  virtual void afterLogout() {}

 private:
  const QString keyringService_;
  const QString tokenLabel_;
  SecretStore* store_;
  mutable QMutex mutex_;
  std::optional<AccessToken> token_;
  std::shared_ptr<IntegrationServiceDelegate> delegate_;
  QString action_ = QStringLiteral("Wait…");
};

}  // namespace tidewell
