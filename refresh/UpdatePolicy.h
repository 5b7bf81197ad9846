#pragma once

namespace tidewell {

// How much saving and notifying a feed download does itself.
enum class UpdatePolicy {
  // The regular refresh: saves, posts and asks for the smart-list recount only when it
  // stored an article worth showing.
  standard,
  // One feed refreshed on demand: ignores the feed's previous date, counts every stored
  // article as showable, always saves and posts, then asks for the smart-list recount.
  always,
  // A run whose download manager saves and posts once at its end: only writes the
  // unread count.
  never,
};

}  // namespace tidewell
