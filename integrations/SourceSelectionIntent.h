#pragma once

#include <QString>

#include <optional>

namespace tidewell {

// The kind of a widget's source.
enum class WidgetType : qint64 { unknown = 0, folder = 1, filter = 2, feed = 3 };
// The typeface of a widget's texts.
enum class WidgetFont : qint64 { unknown = 0, standard = 1, serif = 2, rounded = 3, din = 4 };
enum class SourceSelectionIntentResponseCode : qint64 {
  unspecified = 0,
  ready = 1,
  continueInApp = 2,
  inProgress = 3,
  success = 4,
  failure = 5,
  failureRequiringAppLaunch = 6,
};

// Only the listed raw values name a case; any other gives nothing.
std::optional<WidgetType> widgetTypeFromRawValue(qint64 rawValue);
std::optional<WidgetFont> widgetFontFromRawValue(qint64 rawValue);
std::optional<SourceSelectionIntentResponseCode> responseCodeFromRawValue(qint64 rawValue);

// The source a widget shows: `identifier` is a smart list's, folder's or feed's
// guid from "Sources.plist" (or an object URI), `displayString` its title.
struct Source {
  std::optional<QString> identifier;
  QString displayString;
  std::optional<QString> pronunciationHint;
  WidgetType type = WidgetType::unknown;
};

// What a widget was configured with.
struct SourceSelectionIntent {
  std::optional<Source> source;
  WidgetFont font = WidgetFont::unknown;
  std::optional<bool> thumbnails;
};

}  // namespace tidewell
