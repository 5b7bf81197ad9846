#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace tidewell {

// One choosable source of "Sources.plist": "id" is the identifier under which the
// source's container is exported.
struct WidgetSource {
  QString id;
  QString title;
  // A symbol name: "clock", "largecircle.fill.circle", "star" or "folder"; none for feeds.
  std::optional<QString> icon;

  friend bool operator==(const WidgetSource&, const WidgetSource&) = default;
};

// One section of the source list: "Filters", "Folders" or "Feeds".
struct WidgetSection {
  QString title;
  std::vector<WidgetSource> items;

  QVariantMap toPropertyList() const;
  // Nothing when a required key is missing or of another type.
  static std::optional<WidgetSection> fromPropertyList(const QVariant& value);

  friend bool operator==(const WidgetSection&, const WidgetSection&) = default;
};

}  // namespace tidewell
