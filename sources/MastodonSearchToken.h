#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tidewell {

// Reads the user's Mastodon search token from the keyring off the GUI thread and
// hands it, or none, to `done` on the main queue.
void loadMastodonSearchToken(std::function<void(std::optional<QString>)> done);

}  // namespace tidewell
