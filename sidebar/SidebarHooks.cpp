/*
 * Keeps the process-wide hook table as a function-local static made on first use. installSidebar
 * clears the source viewer's old files and registers the pane maker that builds
 * FeedsViewController.
 */
#include "sidebar/SidebarHooks.h"

#include "sidebar/FeedsViewController.h"
#include "sidebar/RawSourceFile.h"

#include "window/PaneFactory.h"

namespace tidewell {

SidebarHooks& SidebarHooks::shared() {
  static SidebarHooks hooks;
  return hooks;
}

void installSidebar() {
  RawSourceFile::removeOldFiles();
  PaneFactory::shared().sources = [](QWidget* parent) -> SourcesPane* { return new FeedsViewController(parent); };
}

}  // namespace tidewell
