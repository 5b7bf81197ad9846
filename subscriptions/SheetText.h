#pragma once

#include <QString>

namespace tidewell {

// The rules the subscription sheets share for what the user types and for how a
// warning reads.
class SheetText {
 public:
  SheetText() = delete;

  // Titles of 255 bytes and more do not fit the store's records in iCloud.
  static constexpr qsizetype kMaximumTitleBytes = 254;

  // Not blank after trimming spaces and tabs, and short enough in UTF-8; the title
  // itself is passed on untrimmed.
  static bool isUsableTitle(const QString& title);
  // The warning sign, a blank and the text.
  static QString warning(const QString& text);
};

}  // namespace tidewell
