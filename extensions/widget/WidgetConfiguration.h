#pragma once

#include "extensions/shared/SourceSelectionIntent.h"
#include "extensions/widget/WidgetFamily.h"

#include <QPoint>

#include <optional>

namespace tidewell::extension {

// One widget on the desktop: what it shows, its size and where it stands.
struct WidgetConfiguration {
  SourceSelectionIntent intent;
  WidgetFamily family = WidgetFamily::systemMedium;
  std::optional<QPoint> position;

  friend bool operator==(const WidgetConfiguration&, const WidgetConfiguration&) = default;
};

}  // namespace tidewell::extension
