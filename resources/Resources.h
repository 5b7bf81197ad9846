#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tidewell {

// The files the application carries inside itself, found by name and type
// ("defaultPreferences", "plist").
class Resources {
 public:
  // None when no such resource exists.
  static std::optional<QByteArray> data(const QString& name, const QString& type);
  // Where the resource can be opened as a file (QFile, QIcon); none when missing.
  static std::optional<QString> path(const QString& name, const QString& type);
};

}  // namespace tidewell
