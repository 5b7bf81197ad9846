#pragma once

#include "extensions/shared/WidgetItem.h"

#include <QVariant>

#include <optional>
#include <vector>

namespace tidewell::extension {

// The newest articles of one source as the application exports them into the
// app group, one file per source.
struct WidgetContainer {
  // A container file holds five articles; anything much larger is not one.
  static constexpr qint64 kMaximumFileBytes = 1024 * 1024;

  QDateTime date;
  QString identifier;
  QUrl url;
  QString title;
  // -1 only in the widget's own placeholders; a written file holds 0 to 5.
  qint64 unread = 0;
  bool feed = false;
  std::vector<WidgetItem> items;

  // "Container" + the identifier without any "x-coredata://" and with every "/"
  // made "-", + ".plist". Nothing for an identifier the application gives no
  // file (a NUL, or a name longer than a file system takes).
  static std::optional<QString> fileName(const QString& identifier);

  // Nothing when a required key is missing or of another type: such a file is
  // unreadable as a whole. `damage` then says what is wrong.
  static std::optional<WidgetContainer> fromPropertyList(const QVariant& value, QString* damage = nullptr);
  // The container file of the identifier in the app group; nothing when it is
  // missing or damaged (`damage` set for the latter).
  static std::optional<WidgetContainer> read(const QString& identifier, QString* damage = nullptr);

  // A URL in the form the property-list encoder gives it: "relative", and
  // "base" in the same form when there is one.
  static std::optional<QUrl> urlFromPropertyList(const QVariant& value);

  friend bool operator==(const WidgetContainer&, const WidgetContainer&) = default;
};

}  // namespace tidewell::extension
