/*
 * Maps the stored grid behaviour codes and the Space key to an action with pane details, and turns
 * those details into the form the article pane opens in.
 */
#include "timeline/TimelineOpening.h"

namespace tidewell::TimelineOpening {

Behaviour behaviour(qint64 code) {
  switch (code) {
    case 0:
      return {Action::openDetails, {.asConfigured = true}};
    case 1:
      return {Action::openDetailsInReader, {.reader = true}};
    case 2:
      return {Action::openLink, {}};
    case 3:
      return {Action::openLinkInBackground, {}};
    case 4:
      return {Action::floating, {}};
    case 5:
      return {Action::floatingFullScreen, {}};
    case 6:
      return {Action::openDetails, {.feedArticle = true}};
    case 7:
      return {Action::openDetails, {}};
    default:
      return {};
  }
}

Behaviour spaceKey(bool shift) {
  return shift ? Behaviour{Action::openDetailsInReader, {.reader = true}}
               : Behaviour{Action::openDetails, {}};
}

ArticleView viewFor(const Details& details, std::optional<qint64> itemType) {
  // The checks run in priority order: restore wins over asConfigured, which wins over reader, and
  // website is the fallback when neither reader nor feedArticle applies.
  if (details.restore) return ArticleView::restore;
  if (details.asConfigured) return ArticleView::asConfigured;
  if (details.reader && !(itemType && *itemType > 9)) return ArticleView::reader;
  return details.feedArticle ? ArticleView::feedArticle : ArticleView::website;
}

}  // namespace tidewell::TimelineOpening
