#pragma once

#include "integrations/SharingDestinations.h"

#include <functional>

namespace tidewell {

// The Sharing settings list the sharing destinations, and the button of a
// read-later service's row logs in (the login sheet, or the browser for Pocket)
// or out. `destinations` makes the list afresh at each build of the pane.
void installSharingSettings(
    std::function<SharingDestinations::List()> destinations = &SharingDestinations::all);

}  // namespace tidewell
