#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell::extension {

// One article of a widget container.
struct WidgetItem {
  // The article's object URI: what a tap hands back to the application.
  QUrl url;
  QString title;
  QDateTime date;
  // The title of the article's feed.
  QString source;
  // The address of the article's picture.
  std::optional<QString> poster;
  // Picture bytes, only ever filled in memory by the widget.
  std::optional<QByteArray> image;

  // What list views tell rows apart by.
  QString id() const { return url.toString(QUrl::FullyEncoded); }

  friend bool operator==(const WidgetItem&, const WidgetItem&) = default;
};

}  // namespace tidewell::extension
