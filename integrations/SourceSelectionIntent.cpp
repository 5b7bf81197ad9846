/*
 * Converts raw integers into the widget enums by range alone, so each caller's upper bound has to
 * match its enum's highest case.
 */
#include "integrations/SourceSelectionIntent.h"

namespace tidewell {

namespace {

template <typename Enumeration>
std::optional<Enumeration> caseOf(qint64 rawValue, qint64 lastCase) {
  // Example: a font value of 4 gives din, while 5 or -1 gives nothing. This relies on the cases
  // running without gaps from 0.
  if (rawValue < 0 || rawValue > lastCase) return std::nullopt;
  return static_cast<Enumeration>(rawValue);
}

}  // namespace

std::optional<WidgetType> widgetTypeFromRawValue(qint64 rawValue) {
  return caseOf<WidgetType>(rawValue, 3);
}

std::optional<WidgetFont> widgetFontFromRawValue(qint64 rawValue) {
  return caseOf<WidgetFont>(rawValue, 4);
}

std::optional<SourceSelectionIntentResponseCode> responseCodeFromRawValue(qint64 rawValue) {
  return caseOf<SourceSelectionIntentResponseCode>(rawValue, 6);
}

}  // namespace tidewell
