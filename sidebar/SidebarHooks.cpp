#include "sidebar/SidebarHooks.h"

#include "sidebar/FeedsViewController.h"
#include "sidebar/RawSourceFile.h"

#include "window/PaneFactory.h"

#include "refresh/IconManager.h"
#include "store/Channel.h"

namespace tidewell {

SidebarHooks& SidebarHooks::shared() {
  static SidebarHooks hooks;
  return hooks;
}

void installSidebar() {
  RawSourceFile::removeOldFiles();
  SidebarHooks::shared().retrieveIcon = [](Channel& feed,
                                           std::function<void(std::optional<QByteArray>)> completion) {
    IconManager::shared().retrieveIcon(
        feed, [completion](const std::optional<QByteArray>& bytes, const auto&) { completion(bytes); });
  };
  PaneFactory::shared().sources = [](QWidget* parent) -> SourcesPane* {
    return new FeedsViewController(parent);
  };
}

}  // namespace tidewell
