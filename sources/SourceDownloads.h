#pragma once

namespace tidewell {

// Hands the download manager the downloads of Mastodon accounts and Reddit listings,
// which the refresh library cannot name itself. Called once at launch, before the
// first refresh; calling it again changes nothing.
void installSourceDownloads();

}  // namespace tidewell
