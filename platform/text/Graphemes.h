#pragma once

#include <QString>

namespace tidewell {

// A user-visible character is an extended grapheme cluster: an emoji with
// joiners or skin tones, a flag, or a letter with combining marks counts as one.
qsizetype graphemeCount(const QString& text);

// The first `count` grapheme clusters of the text (all of it when it has fewer).
// Work is proportional to the prefix, not to the whole text.
QString graphemePrefix(const QString& text, qsizetype count);

// The longest start of the text that is at most `length` code units long and
// ends between two grapheme clusters, so no character (a surrogate pair, a
// letter with its marks, an emoji sequence) is cut in two. Work is proportional
// to the clusters around the cut, not to the whole text.
QString graphemePrefixWithinLength(const QString& text, qsizetype length);

}  // namespace tidewell
