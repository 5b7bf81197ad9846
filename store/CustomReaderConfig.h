#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace tidewell {

// One site rule of the site-rule reader: where a site's article text, its
// alternative text and its poster begin and end, what to cut out, and which
// agent to fetch the page as.
struct CustomReaderConfig {
  QString domain;
  QString agent;
  QString contentStart;
  QString contentEnd;
  QStringList contentGarbage;
  std::optional<QString> alternateStart;
  std::optional<QString> alternateEnd;
  std::optional<QStringList> alternateGarbage;
  QString posterStart;
  QString posterEnd;
  std::optional<bool> handleCookies;

  // The property-list form: a dictionary keyed by the field names. None when
  // a required field is missing or a field has the wrong type.
  static std::optional<CustomReaderConfig> fromPropertyList(const QVariant& value);
  // A list decodes only as a whole: one bad rule fails all of them.
  static std::optional<std::vector<CustomReaderConfig>> listFromPropertyList(const QVariant& value);

  friend bool operator==(const CustomReaderConfig&, const CustomReaderConfig&) = default;
};

}  // namespace tidewell
