#pragma once

#include "extensions/shared/SourceSelectionIntent.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace tidewell::extension {

// One titled group of choosable sources.
struct ObjectSection {
  QString title;
  std::vector<Source> items;

  friend bool operator==(const ObjectSection&, const ObjectSection&) = default;
};

// The source chooser's answer: the sources a widget can show and the one it
// shows when none is chosen. `tidewell-intents --json` prints it; the widget's
// configure dialog reads it.
struct SourceOptions {
  // What the chooser may print; a longer answer is not one.
  static constexpr qsizetype kMaximumJsonBytes = 16 * 1024 * 1024;

  Source defaultSource;
  std::vector<ObjectSection> sections;

  QByteArray toJson() const;
  static std::optional<SourceOptions> fromJson(const QByteArray& json);

  friend bool operator==(const SourceOptions&, const SourceOptions&) = default;
};

}  // namespace tidewell::extension
