#pragma once

#include <QString>

#include <optional>

namespace tidewell {

// The keys the read-later services issued to this application. They are not in
// the source: each comes from the environment ("TIDEWELL_" + name) or from the file
// "service-keys" in the program's configuration folder, lines of "name=value",
// which is read only while no one but its owner can read it (mode 0600).
class ServiceKeys {
 public:
  static inline const QString instapaperConsumerKey = QStringLiteral("INSTAPAPER_CONSUMER_KEY");
  static inline const QString instapaperConsumerSecret = QStringLiteral("INSTAPAPER_CONSUMER_SECRET");
  static inline const QString pocketConsumerKey = QStringLiteral("POCKET_CONSUMER_KEY");

  static QString filePath();
  static std::optional<QString> value(const QString& name);
  // Why a destination without its keys cannot log in, for its login.
  static QString missingKeysExplanation(const QString& serviceTitle);
};

}  // namespace tidewell
