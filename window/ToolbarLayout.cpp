/*
 * Returns, for each kind of window content, the ordered toolbar item identifiers of the main
 * window and of a floating window; the video lists depend on how many videos there are.
 */
#include "window/ToolbarLayout.h"

namespace tidewell {

QStringList ToolbarLayout::identifiers(WindowContent content, int videoCount) {
  switch (content) {
    case WindowContent::SplitView:
      return {"FlexibleSpace", "View",      "SidebarTrackingSeparator",
              "Progress",      "Check",     "Separator",
              "Reader",        "Slideshow", "Navigate",
              "FlexibleSpace", "Activity",  "Star",
              "Share",         "Search"};
    case WindowContent::Timeline:
      return {"Refresh",  "View",        "Check", "Reader", "Slideshow",
              "Progress", "ChannelList", "Star",  "Share",  "Search"};
    case WindowContent::ArticleAlone:
      // An article opened from the timeline: Done goes back to the grid.
      return {"Reader", "Slideshow", "Navigate", "Activity", "FlexibleSpace", "Star", "Share", "Done"};
    case WindowContent::Video:
      // Two or more videos add the channel list; with 0 or 1 the case falls through and a video
      // gets the pictures' toolbar.
      if (videoCount >= 2) return {"Navigate", "ChannelList", "Share", "Done"};
      [[fallthrough]];
    case WindowContent::Pictures:
      return {"Navigate", "FlexibleSpace", "Title", "FlexibleSpace", "Share", "Done"};
  }
  // Reached only for a value outside the enum's five names, which gets an empty toolbar.
  return {};
}

QStringList ToolbarLayout::floatingIdentifiers(WindowContent content, int videoCount) {
  switch (content) {
    case WindowContent::Video:
      if (videoCount >= 2) return {"Navigate", "ChannelList", "Share", "Done"};
      [[fallthrough]];
    case WindowContent::Pictures:
      return {"Navigate", "Title", "Share", "Done"};
    // SplitView, Timeline and ArticleAlone share this list, the only one with Unread.
    default:
      return {"Reader", "Slideshow", "Navigate", "Activity", "FlexibleSpace", "Unread", "Star", "Share"};
  }
}

}  // namespace tidewell
