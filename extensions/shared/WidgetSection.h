#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace tidewell::extension {

// One choosable source of the source list "Sources.plist".
struct WidgetSource {
  // The identifier the application exports the source's container under.
  QString id;
  QString title;
  // A symbol name the application writes; no helper shows it.
  std::optional<QString> icon;
};

// One section of the source list: "Filters", "Folders" or "Feeds".
struct WidgetSection {
  // The source list is a few hundred entries at most; a file far larger is not one.
  static constexpr qint64 kMaximumFileBytes = 16 * 1024 * 1024;

  QString title;
  std::vector<WidgetSource> items;

  // The sections of the file, in its order. Nothing when the file holds no list
  // of sections; `problem` then says what is wrong.
  static std::optional<std::vector<WidgetSection>> listFromPropertyList(const QVariant& value,
                                                                        QString* problem);
};

}  // namespace tidewell::extension
