#pragma once

#include "platform/runtime/Error.h"

#include <optional>

namespace tidewell {

class CloudSyncDevice;

// Makes sure sync can work at all: an available account (else "showCloudKitWarning"),
// the six push subscriptions once per installation, and, when asked, the four record
// zones of the program, made when missing. The first making of the zones on an
// account is recorded in the "Status" record.
class CloudAccountCheck {
 public:
  static constexpr int kSubscriptionCount = 6;

  explicit CloudAccountCheck(CloudSyncDevice& device) : device_(device) {}

  std::optional<Error> run(bool checkZones);

  // Whether the zones were confirmed or made since the program started.
  static bool zonesChecked();

 private:
  void subscribe();
  std::optional<Error> checkZones();

  CloudSyncDevice& device_;
};

}  // namespace tidewell
