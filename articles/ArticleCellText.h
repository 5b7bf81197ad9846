#pragma once

#include <QString>

namespace tidewell {

class Item;

// The title and preview text an article row shows.
struct ArticleCellText {
  QString title;
  QString preview;  // empty: the preview area closes
  bool rightToLeft = false;

  // From the article's title; a missing title, or "No title", falls back to its summary.
  static ArticleCellText forItem(const Item& item);
  // A headline cut from the summary at the first ". ", "! " or "? " that ends at
  // least ten code units in and is followed by more text; else the whole summary.
  // Offsets are UTF-16 code units throughout, so emoji and combining marks before
  // the mark do not shift the cut.
  static ArticleCellText fromSummary(const QString& summary);
  // Hebrew or Arabic (U+05D0 to U+06FF) in the first, else the last, character.
  static bool isRightToLeft(const QString& title);
};

}  // namespace tidewell
