#pragma once

#include "extensions/widget/WidgetConfiguration.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell::extension {

// The files the widget and the application tell each other through, in the
// app group's "Widgets" folder (out of reach of the daily cleaning of the data
// files): the widget writes the configured widgets, whose sources the
// application exports; the application writes the reload stamp.
class WidgetRegistry {
 public:
  struct ReloadStamp {
    QDateTime date;
    qint64 count = 0;
    friend bool operator==(const ReloadStamp&, const ReloadStamp&) = default;
  };

  static QString folder();
  static QString configurationsPath();
  static QString reloadStampPath();

  // None when there is no file or it is damaged: the widgets start afresh.
  static std::vector<WidgetConfiguration> configurations();
  static bool writeConfigurations(const std::vector<WidgetConfiguration>& configurations);
  // Nothing while the application has not asked for a reload yet.
  static std::optional<ReloadStamp> reloadStamp();
};

}  // namespace tidewell::extension
