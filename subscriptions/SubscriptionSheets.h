#pragma once

namespace tidewell {

// Registers the subscription sheets with the main window's and the application
// delegate's hooks; called once at launch, after the window hooks exist.
void installSubscriptionSheets();

}  // namespace tidewell
