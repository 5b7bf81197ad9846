#pragma once

#include <QString>

namespace tidewell {

// Where an HTTP credential applies. Scheme and host are compared without regard to case;
// the port and the realm must match exactly (an empty realm is a realm of its own).
struct ProtectionSpace {
  QString scheme;
  QString host;
  int port = 0;
  QString realm;

  friend bool operator==(const ProtectionSpace&, const ProtectionSpace&) = default;
};

}  // namespace tidewell
