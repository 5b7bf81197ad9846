#pragma once

#include <QString>

namespace tidewell {

// Which sidebar menu items are enabled, by the item's title or identifier,
// never by what it does: the context menus and the main window's menus share it.
namespace SidebarMenuValidation {

enum class Selection { nothing, smartList, feed, folder };

struct Facts {
  Selection selection = Selection::nothing;
  bool twitterFeed = false;
  // The feed's `authentication` is above 0.
  bool feedNeedsCredentials = false;
  bool cloudSyncOn = false;
  bool syncing = false;
};

bool isEnabled(const QString& title, const QString& identifier, const Facts& facts);

}  // namespace SidebarMenuValidation

}  // namespace tidewell
