#include "app/wiring/InstallSubsystems.h"

#include "reader/ReaderArticlePane.h"
#include "sidebar/SidebarHooks.h"
#include "timeline/TimelineViewController.h"

namespace tidewell {

void installSubsystems() {
  ReaderArticlePane::install();
  installSidebar();
  installTimeline();
}

}  // namespace tidewell
