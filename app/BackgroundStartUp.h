#pragma once

namespace tidewell {

// Brings up everything a refresh needs, in launch order, for a run without windows:
// the store, the preferences, the mutation and sync managers, the downloads of
// every feed kind, the system-data check, and the first refresh shortly after
// start (which re-arms the refresh timer when it ends).
class BackgroundStartUp {
 public:
  // Seconds between start-up and the first refresh.
  static constexpr int kFirstRefreshDelayMilliseconds = 4000;

  static void start();
  // Stops the timer and lets queued work finish; before the event loop ends.
  static void stop();
};

}  // namespace tidewell
