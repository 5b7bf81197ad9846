#pragma once

#include "platform/desktop/UserNotification.h"

namespace tidewell {

// Told about the notifications of a UserNotificationCenter, on the main thread.
class UserNotificationCenterDelegate {
 public:
  virtual ~UserNotificationCenterDelegate() = default;

  // Asked before a notification is shown; a notification that should not be
  // presented (its news is already on screen) is not shown at all.
  virtual bool shouldPresent(const UserNotification& notification) {
    Q_UNUSED(notification);
    return true;
  }

  // The user clicked the notification.
  virtual void didActivate(const UserNotification& notification) = 0;
};

}  // namespace tidewell
