#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace tidewell {

// What lets reading an article go on elsewhere: the shell makes the activity of
// the article on screen current and hands it on; another window or machine
// opens the article it names.
struct UserActivity {
  QString activityType;
  QString title;
  QString targetContentIdentifier;
  QString persistentIdentifier;
  // Only http and https pages.
  QUrl webpageURL;
  QVariantMap userInfo;
};

}  // namespace tidewell
