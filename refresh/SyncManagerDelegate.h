#pragma once

namespace tidewell {

// The main window, told when a refresh chain starts and ends so that it can show
// the running refresh. Both calls arrive on the main queue, except the end of the
// upload after a restore, which arrives on the thread that ends that chain.
class SyncManagerDelegate {
 public:
  virtual ~SyncManagerDelegate() = default;
  virtual void syncStarted() = 0;
  // True at the end of a chain started by sync(), false after the upload that
  // follows a restore.
  virtual void syncEnded(bool regularSync) = 0;
};

}  // namespace tidewell
