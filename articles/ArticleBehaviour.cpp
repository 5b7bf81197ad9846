#include "articles/ArticleBehaviour.h"

#include <iterator>

namespace tidewell {

namespace ArticleBehaviour {

namespace {

// The settings list the double-click choices in another order than the behaviours.
constexpr int kDoubleClickBehaviours[] = {floatWindow, openLinkInBackground, feedArticle, toggleReader,
                                          openLink,    floatFullScreen};

}  // namespace

std::optional<int> forDoubleClick(qint64 choice) {
  if (choice < 0 || choice >= qint64(std::size(kDoubleClickBehaviours))) return std::nullopt;
  return kDoubleClickBehaviours[choice];
}

bool focusesArticle(qint64 behaviour) {
  return behaviour == toggleReader || behaviour == feedArticle;
}

}  // namespace ArticleBehaviour

}  // namespace tidewell
