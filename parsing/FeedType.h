#pragma once

namespace tidewell {

// The kind of a feed source. The order is part of the contract: stored kinds are
// ordinals, and code that asks whether a kind is Mastodon tests for the last case.
enum class FeedType { rss, twitter, json, mastodon };

}  // namespace tidewell
