#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace tidewell::extension {

// The kind of a widget's source.
enum class WidgetType : qint64 { unknown = 0, folder = 1, filter = 2, feed = 3 };
// The typeface of a widget's texts.
enum class WidgetFont : qint64 { unknown = 0, standard = 1, serif = 2, rounded = 3, din = 4 };

// Only the listed raw values name a case.
std::optional<WidgetType> widgetTypeFromRawValue(qint64 rawValue);
std::optional<WidgetFont> widgetFontFromRawValue(qint64 rawValue);

// What a person reads for the smart list of the newest articles, the default
// source. Its identifier stays "Latest Zivi", and source lists, data files and
// widget settings written earlier carry that as its name too.
inline const QString kLatestSourceName = QStringLiteral("Latest");
// The name shown for a source's stored name: "Latest Zivi" reads "Latest".
QString shownSourceName(const QString& name);

// A source a widget can show: a smart list's, folder's or feed's identifier from
// the source list, and its title.
struct Source {
  std::optional<QString> identifier;
  QString displayString;
  WidgetType type = WidgetType::unknown;

  // The form the widget configurations and the source chooser's answer carry:
  // "identifier" (absent for none), "displayString" and "type".
  QVariantMap toMap() const;
  // Nothing unless the value is a dictionary with a text "displayString".
  static std::optional<Source> fromMap(const QVariantMap& map);

  friend bool operator==(const Source&, const Source&) = default;
};

// What one widget is configured with.
struct SourceSelectionIntent {
  std::optional<Source> source;
  WidgetFont font = WidgetFont::unknown;
  std::optional<bool> thumbnails;

  // The identifier of the chosen source; empty for none, the default container.
  QString configuredIdentifier() const;

  friend bool operator==(const SourceSelectionIntent&, const SourceSelectionIntent&) = default;
};

}  // namespace tidewell::extension
