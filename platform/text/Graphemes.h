#pragma once

#include <QString>

namespace tidewell {

// A user-visible character is an extended grapheme cluster: an emoji with
// joiners or skin tones, a flag, or a letter with combining marks counts as one.
qsizetype graphemeCount(const QString& text);

// The first `count` grapheme clusters of the text (all of it when it has fewer).
// Work is proportional to the prefix, not to the whole text.
QString graphemePrefix(const QString& text, qsizetype count);

}  // namespace tidewell
