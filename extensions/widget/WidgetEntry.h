#pragma once

#include "extensions/shared/SourceSelectionIntent.h"
#include "extensions/shared/WidgetContainer.h"

#include <QDateTime>

namespace tidewell::extension {

// What the widget's views draw: one source's container, its articles possibly
// carrying picture bytes, and the chosen typeface.
struct WidgetEntry {
  QDateTime date;
  WidgetContainer container;
  WidgetFont font = WidgetFont::standard;

  // Five fixed articles, made once per process; shown as the placeholder and as
  // the preview of a source without data.
  static const WidgetEntry& sampleEntry();

  friend bool operator==(const WidgetEntry&, const WidgetEntry&) = default;
};

}  // namespace tidewell::extension
