/*
 * Holds the title check and the warning prefix that the subscription sheets share.
 */
#include "subscriptions/SheetText.h"

namespace tidewell {

bool SheetText::isUsableTitle(const QString& title) {
  // An empty title is blank too, since all_of holds over no characters.
  const bool blank = std::all_of(title.begin(), title.end(),
                                 [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
  // UTF-8 bytes are counted: 127 "é" are 254 bytes and pass, 128 fail.
  return !blank && title.toUtf8().size() <= kMaximumTitleBytes;
}

QString SheetText::warning(const QString& text) {
  return QStringLiteral("\u26A0\uFE0F ") + text;
}

}  // namespace tidewell
