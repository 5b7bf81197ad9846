#pragma once

#include "integrations/ReadLaterIntegration.h"

#include <QUrl>

namespace tidewell {

// Saves links as Instapaper bookmarks. The account name and password are traded
// once for an OAuth token pair (xAuth), which the keyring keeps.
class IntegrationInstapaper : public ReadLaterIntegration {
  Q_OBJECT

 public:
  static inline const QString serviceName = QStringLiteral("Instapaper");
  static inline const QString tokenLabel = QStringLiteral("quorvik.instapaper.oauth-token");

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
  bool login() const override { return true; }
  QString keyStem() const override { return QStringLiteral("Instapaper_built_in"); }

  // Whether this copy has the application keys the service asks for.
  bool isConfigured() const;

  // The completion runs once, on the network thread or at once.
  void loginWithAccount(const QString& account, const QString& password, const Completion& completion);
  void uploadWithUrl(const QUrl& url, const UploadCompletion& completion) override;

 private:
  void finishLogin(const QByteArray& body, const QString& account, const Completion& completion);

  const QUrl apiBase_;
};

}  // namespace tidewell
