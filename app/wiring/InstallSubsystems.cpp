#include "app/wiring/InstallSubsystems.h"

#include "articles/ArticleListInstall.h"
#include "reader/ReaderArticlePane.h"
#include "sidebar/SidebarHooks.h"

namespace tidewell {

void installSubsystems() {
  ReaderArticlePane::install();
  installSidebar();
  installArticleList();
}

}  // namespace tidewell
