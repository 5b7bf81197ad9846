#include "app/wiring/InstallSubsystems.h"

#include "integrations/Integrations.h"
#include "reader/ReaderArticlePane.h"
#include "sidebar/SidebarHooks.h"

namespace tidewell {

void installSubsystems() {
  ReaderArticlePane::install();
  installSidebar();
  installIntegrations();
}

}  // namespace tidewell
