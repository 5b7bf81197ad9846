#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// What a share action hands on: the article's or page's link, its title as
// subject, its summary as content, or a picture.
struct SharingObject {
  std::optional<QUrl> link;
  std::optional<QString> subject;
  std::optional<QString> content;
  std::optional<QImage> image;

  bool isEmpty() const { return !link && !image && !subject; }
};

}  // namespace tidewell
