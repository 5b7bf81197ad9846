#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>
#include <vector>

namespace tidewell {

// One article row of a widget container.
struct WidgetItem {
  // The article's object URI.
  QUrl url;
  QString title;
  QDateTime date;
  // The title of the article's feed.
  QString source;
  std::optional<QString> poster;
  // Filled in memory by a reader only; never written.
  std::optional<QByteArray> image;

  friend bool operator==(const WidgetItem&, const WidgetItem&) = default;
};

// The newest articles of one source, as the widget reads them.
struct WidgetContainer {
  QDateTime date;
  QString identifier;
  QUrl url;
  QString title;
  qint64 unread = 0;
  bool feed = false;
  std::vector<WidgetItem> items;

  QVariantMap toPropertyList() const;
  static std::optional<WidgetContainer> fromPropertyList(const QVariant& value);

  // A URL as the property-list encoder stores one: "relative", and "base" in the
  // same form when the URL has a base.
  static QVariantMap urlPropertyList(const QUrl& url, const std::optional<QUrl>& base = std::nullopt);
  static std::optional<QUrl> urlFromPropertyList(const QVariant& value);

  friend bool operator==(const WidgetContainer&, const WidgetContainer&) = default;
};

}  // namespace tidewell
