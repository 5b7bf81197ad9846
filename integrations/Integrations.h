#pragma once

namespace tidewell {

// Plugs the sharing and system integrations into the window's and the refresh's
// hooks: the search index's runs and removals. The program calls it at launch.
void installIntegrations();

}  // namespace tidewell
