#pragma once

namespace tidewell {

// Whether this device can use the user's iCloud account.
enum class CloudAccountStatus : int {
  CouldNotDetermine = 0,
  Available = 1,
  Restricted = 2,
  NoAccount = 3,
  TemporarilyUnavailable = 4,
};

}  // namespace tidewell
