#include "integrations/Integrations.h"

#include "integrations/SpotlightIndex.h"
#include "window/WindowHooks.h"

namespace tidewell {

void installIntegrations() {
  static SpotlightIndex removal;
  SearchIndexRemoval::install(&removal);
  WindowHooks::shared().spotlightIndex = [] { SpotlightIndex::indexNewArticles(); };
}

}  // namespace tidewell
