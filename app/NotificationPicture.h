#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

class UrlSession;

// The picture of an article notification, fetched by the program itself and
// handed to the notification server as a local file, so that the server never
// learns (or fetches) the article's address.
class NotificationPicture {
 public:
  static constexpr double kTimeoutSeconds = 10.0;
  static constexpr qint64 kMaximumBytes = 5 * 1024 * 1024;
  // Checked from the picture's header before anything is decoded.
  static constexpr qint64 kMaximumPixels = 24 * 1000 * 1000;
  static constexpr int kLongestSide = 512;

  // <Caches>/Notification Pictures, private to the user.
  static QString defaultFolder();

  // Blocks until the download has ended; never call it on the store's queue or
  // the main thread. None for a non-web address, a failed download, a body that
  // is no picture or one too large to decode.
  static std::optional<QString> fetch(const QUrl& url, UrlSession& session, const QString& folder);
  // The decoding half, for bytes already at hand.
  static std::optional<QString> store(const QByteArray& bytes, const QUrl& url, const QString& folder);
  // Pictures older than a day are no longer needed by any shown notification.
  static void removeOldPictures(const QString& folder);
};

}  // namespace tidewell
