/*
 * Stores each service's shortcut and hidden flag in the standard user defaults, keyed by the
 * subclass's keyStem, and posts sharingChanged after every write.
 */
#include "integrations/IntegrationService.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"

namespace tidewell {

QString IntegrationService::errorDomain() {
  return QStringLiteral("IntegrationService");
}

std::optional<QString> IntegrationService::shortcut() const {
  const QVariant value = UserDefaults::standard().objectForKey(keyStem() + QStringLiteral("_shortcutkey"));
  // A stored value that is not a string reads as no shortcut.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

void IntegrationService::setShortcut(const std::optional<QString>& shortcut) {
  const QString key = keyStem() + QStringLiteral("_shortcutkey");
  // No shortcut removes the key instead of storing an empty value.
  if (shortcut)
    UserDefaults::standard().setObject(*shortcut, key);
  else
    UserDefaults::standard().removeObjectForKey(key);
  NotificationCenter::defaultCenter().post(sharingChangedNotification);
}

bool IntegrationService::hidden() const {
  return UserDefaults::standard().boolForKey(keyStem() + QStringLiteral("_hiddenkey"));
}

void IntegrationService::setHidden(bool hidden) {
  UserDefaults::standard().setObject(hidden, keyStem() + QStringLiteral("_hiddenkey"));
  // Posted even when the flag is unchanged.
  NotificationCenter::defaultCenter().post(sharingChangedNotification);
}

}  // namespace tidewell
