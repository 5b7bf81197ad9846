#pragma once

#include <QString>

#include <optional>

namespace tidewell {

// One enclosure, picture or thumbnail of a parsed article.
class FeedMedia {
 public:
  // Stores the address as an address built from its UTF-8 bytes (bytes an
  // address may not hold escaped), or the text unchanged when none can be
  // built; an absent width or height is stored as 0.
  FeedMedia(QString url, std::optional<QString> title, std::optional<QString> type,
            std::optional<qint64> width, std::optional<qint64> height, bool embedded);

  std::optional<QString> title;
  QString url;
  std::optional<QString> type;
  qint64 width = 0;
  qint64 height = 0;
  bool embedded = false;
};

}  // namespace tidewell
