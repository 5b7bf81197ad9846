#include "platform/diagnostics/SettingsWithoutSecrets.h"

#include <QRegularExpression>

namespace tidewell {

namespace {

// Key names that may carry an account, a login or a token.
const QRegularExpression kPrivateKey(
    QStringLiteral("token|account|user|password|secret|credential|mail|login|"
                   "cookie|auth|session"),
    QRegularExpression::CaseInsensitiveOption);

}  // namespace

QVariantMap settingsWithoutSecrets(const QVariantMap& settings) {
  QVariantMap kept;
  for (auto entry = settings.cbegin(); entry != settings.cend(); ++entry) {
    if (kPrivateKey.match(entry.key()).hasMatch()) continue;
    // Archived values (change tokens, keyed archives) are opaque: none goes along.
    if (entry.value().typeId() == QMetaType::QByteArray) continue;
    kept.insert(entry.key(), entry.value());
  }
  return kept;
}

}  // namespace tidewell
