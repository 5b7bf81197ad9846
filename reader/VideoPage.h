#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// The small page the video view loads: the video service's embedded player
// for a watch, embed or playlist link, built from the link's parsed video key
// and list id rather than from the link's text; another site's player page as
// linked (http and https only).
class VideoPage {
 public:
  // The player address; none for a link of the service that names no video,
  // and for anything but an http or https address.
  static std::optional<QString> embedAddress(const QString& link);
  // The whole page; none when the link names no video.
  static std::optional<QString> html(const QString& link);
  static QUrl baseUrl();
};

}  // namespace tidewell
