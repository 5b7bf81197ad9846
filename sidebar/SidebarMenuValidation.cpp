/*
 * Settles an item's enabled state by checking rules in a fixed order, so an earlier rule wins. A
 * smart-list selection disables every item, and a feed with `twitterFeed` loses "Raw Source" and
 * "View Options". Resync needs cloud sync on and idle, the "Credentials" identifier needs a feed
 * that needs them, and anything else is enabled.
 */
#include "sidebar/SidebarMenuValidation.h"

namespace tidewell::SidebarMenuValidation {

bool isEnabled(const QString& title, const QString& identifier, const Facts& facts) {
  if (facts.selection == Selection::smartList) return false;
  if (facts.selection == Selection::feed && facts.twitterFeed &&
      (title == QLatin1String("Raw Source") || title == QLatin1String("View Options")))
    return false;
  if (title == QLatin1String("Resync")) return facts.cloudSyncOn && !facts.syncing;
  if (identifier == QLatin1String("Credentials")) return facts.selection == Selection::feed && facts.feedNeedsCredentials;
  return true;
}

}  // namespace tidewell::SidebarMenuValidation
