#pragma once

#include <QString>

#include <optional>

namespace tidewell {

// What the machine says about itself, for records that name the machine they
// came from (snapshot file records) and for the model line of a log report.
class DeviceInfo {
 public:
  // A stable, app-specific identifier of this machine: an HMAC-SHA-256 of the
  // machine id, upper-case hex. The machine id itself never leaves this class,
  // since it is a secret shared by every program on the machine.
  // None when the machine has no readable machine id.
  static std::optional<QString> serialNumber();

  // The DMI product name of the machine; "Unknown" when it cannot be read.
  static QString model();
};

}  // namespace tidewell
