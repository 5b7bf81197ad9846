#pragma once

#include <QtGlobal>

#include <optional>

namespace tidewell {

// The article list's behaviours by number, as Return, a double click and the
// menus start them, and how the stored settings choose them.
namespace ArticleBehaviour {

inline constexpr int floatWindow = 0;
inline constexpr int toggleReader = 1;
inline constexpr int openLink = 2;
inline constexpr int openLinkInBackground = 3;
inline constexpr int feedArticle = 4;
inline constexpr int floatFullScreen = 5;

// The behaviour a double click runs for the stored choice ("itemDoubleClickAction");
// none for a choice out of range.
std::optional<int> forDoubleClick(qint64 choice);

// Whether Return hands the keyboard to the article pane after the behaviour.
bool focusesArticle(qint64 behaviour);

}  // namespace ArticleBehaviour

}  // namespace tidewell
