#pragma once

#include "integrations/AccessToken.h"
#include "integrations/IntegrationService.h"

#include <QMutex>

namespace tidewell {

class SecretStore;

// Saves links as Instapaper bookmarks. The account name and password are traded
// once for an OAuth token pair (xAuth), which the keyring keeps.
class IntegrationInstapaper : public IntegrationService {
  Q_OBJECT

 public:
  static inline const QString serviceName = QStringLiteral("Instapaper");
  static inline const QString tokenLabel = QStringLiteral("quorvik.instapaper.oauth-token");
  // Errors of the "IntegrationService" domain beyond the shared table.
  enum { TokenNotSaved = 791, NotConfigured = 792 };

  static IntegrationInstapaper& shared();
  // `apiBase`: the service's address (tests point it at a loopback fake); `store`:
  // the keyring, the process's one unless given; `keyringService`: the name of the
  // keyring item.
  explicit IntegrationInstapaper(QUrl apiBase = defaultApiBase(), SecretStore* store = nullptr,
                                 QString keyringService = serviceName);
  static QUrl defaultApiBase();

  QString title() const override { return serviceName; }
  QIcon icon() const override;
  QString summary() const override;
  QString identifier() const override { return serviceName; }
  bool system() const override { return false; }
  bool login() const override { return true; }
  QString action() const override;
  QString keyStem() const override { return QStringLiteral("Instapaper_built_in"); }
  QString label() const { return tokenLabel; }

  // Whether this copy has the application keys the service asks for.
  bool isConfigured() const;
  std::optional<AccessToken> token();
  void setToken(const std::optional<AccessToken>& token);

  // The completion runs on the network thread, exactly once.
  void loginWithAccount(const QString& account, const QString& password, const Completion& completion);
  void logout();
  void update();
  void uploadWithUrl(const QUrl& url, const UploadCompletion& completion);

 private:
  void finishLogin(const QByteArray& body, const QString& account, const Completion& completion);
  static Error error(int code, const QString& text);

  const QUrl apiBase_;
  SecretStore* store_;
  const QString keyringService_;
  mutable QMutex mutex_;
  std::optional<AccessToken> token_;
  QString action_ = QStringLiteral("Wait…");
};

}  // namespace tidewell
