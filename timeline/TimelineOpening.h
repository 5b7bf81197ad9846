#pragma once

#include "window/ArticlePane.h"

#include <QtGlobal>

#include <optional>

namespace tidewell {

// What the timeline does with its selected article when a key or a click opens
// it: the article pane in place of the grid in one of its forms, the link in
// the browser, or a floating window.
namespace TimelineOpening {

// How the article pane is asked to open.
struct Details {
  bool reader = false;
  bool feedArticle = false;
  bool asConfigured = false;
  bool restore = false;
};

enum class Action {
  none,
  openDetails,
  openDetailsInReader,
  openLink,
  openLinkInBackground,
  floating,
  floatingFullScreen
};

struct Behaviour {
  Action action = Action::none;
  Details details;
};

// The grid's own behaviour codes, stored under "itemEnterGridAction" (Return)
// and "itemDoubleClickGridAction" (double click): 0 as configured, 1 reader,
// 2 and 3 the link in front or behind, 4 and 5 a floating window (5 full
// screen), 6 the feed's text, 7 the web page; any other code does nothing.
Behaviour behaviour(qint64 code);

// Space opens the web page, Shift-Space the reader.
Behaviour spaceKey(bool shift);

// The form the pane shows. Mastodon statuses and other social posts (types
// above 9) have no reader extraction: asked for the reader, they open their page.
ArticleView viewFor(const Details& details, std::optional<qint64> itemType);

}  // namespace TimelineOpening

}  // namespace tidewell
