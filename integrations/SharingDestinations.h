#pragma once

#include "integrations/IntegrationService.h"
#include "window/ShareDestination.h"

#include <memory>
#include <vector>

namespace tidewell {

// Every destination of the share menu and the Sharing settings, in their order:
// Instapaper, Pocket and Twitter; copy link and the desktop's services; the
// installed browsers of the candidate list. Both build the list afresh each time,
// so a browser installed meanwhile shows up at the next build.
class SharingDestinations {
 public:
  using List = std::vector<std::shared_ptr<IntegrationService>>;

  static List all();
  // The list after the given first destinations (tests give their own services).
  static List after(List first);
  // The window's share menu: the destinations the user has not hidden.
  static std::vector<ShareDestination> shareMenu(const List& destinations);
};

}  // namespace tidewell
