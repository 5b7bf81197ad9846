#pragma once

#include <QString>
#include <QVariantMap>

namespace tidewell {

// One notification as the application hands it to the notification centre.
// Notifications are shown on the user's screen: they never carry secrets.
struct UserNotification {
  // Names the notification for later removal and comes back on activation; a
  // new notification with the identifier of a shown one replaces it.
  QString identifier;
  QString title;
  QString informativeText;  // plain text; escaped where the server reads markup
  QVariantMap userInfo;     // kept in this process, never sent to the server
  bool playsSound = false;
  QString contentImagePath;  // a local picture file, or empty
};

}  // namespace tidewell
