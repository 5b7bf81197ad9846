#pragma once

#include <QStringList>

namespace tidewell {

// What fills the main window's central stack.
enum class WindowContent { SplitView, Timeline, Pictures, Video, ArticleAlone };

// The toolbar's item identifiers for each content, in order; "FlexibleSpace"
// and "SidebarTrackingSeparator" stand for the spacers. The toolbar is rebuilt
// from these lists on every switch.
class ToolbarLayout {
 public:
  static QStringList identifiers(WindowContent content, int videoCount = 0);
  // The floating article window's lists: the article, or a viewer over it.
  static QStringList floatingIdentifiers(WindowContent content, int videoCount = 0);
};

}  // namespace tidewell
