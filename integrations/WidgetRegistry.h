#pragma once

#include "integrations/SourceSelectionIntent.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// The configured widgets and the request to reload them, in the "Widgets" folder
// of the app group (out of reach of the daily cleaning of the widget files). The
// widget program records each configured widget in "Configurations.plist" and
// watches "Reload.plist"; the application only reads the one and writes the other.
class WidgetRegistry {
 public:
  static QString folder();
  static QString configurationsPath();
  static QString reloadStampPath();

  // The configurations, one per configured widget; an entry without a usable
  // source gives an intent without one. No file: none configured. A file that is
  // no registry: nothing, with the reason in `error`.
  static std::optional<std::vector<SourceSelectionIntent>> currentConfigurations(QString* error = nullptr);
  static bool writeConfigurations(const std::vector<SourceSelectionIntent>& configurations);

  // Asks every widget to read its file again: the stamp's date and count change.
  static void reloadAllTimelines();
  static std::optional<QDateTime> reloadStamp(qint64* count = nullptr);
};

}  // namespace tidewell
