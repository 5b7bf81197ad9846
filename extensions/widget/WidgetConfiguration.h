#pragma once

#include "extensions/shared/SourceSelectionIntent.h"
#include "extensions/widget/WidgetFamily.h"

#include <QPoint>
#include <QSize>

#include <optional>

namespace tidewell::extension {

// One widget on the desktop: what it shows, its size and where it stands.
struct WidgetConfiguration {
  SourceSelectionIntent intent;
  WidgetFamily family = WidgetFamily::systemMedium;
  // Where the desktop honours it (X11): the widget's place.
  std::optional<QPoint> position;
  // Where the widget is an ordinary window (Wayland): the size the user gave it.
  std::optional<QSize> windowSize;

  friend bool operator==(const WidgetConfiguration&, const WidgetConfiguration&) = default;
};

}  // namespace tidewell::extension
