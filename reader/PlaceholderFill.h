#pragma once

#include <QHash>
#include <QString>

namespace tidewell {

// Fills the upper-case placeholder words of a page ("QUORVIKFEEDTITLE", …) in
// one pass over the page text: every value goes in verbatim, and a placeholder
// word that a value itself contains (a title that reads "QUORVIKFEEDCONTENT")
// stays as text. Words without a value stay as they are.
class PlaceholderFill {
 public:
  static QString fill(const QString& page, const QHash<QString, QString>& values);
};

}  // namespace tidewell
