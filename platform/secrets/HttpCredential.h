#pragma once

#include <QString>

namespace tidewell {

// A user name and password for a protection space. The password must never be logged.
struct HttpCredential {
  QString user;
  QString password;

  friend bool operator==(const HttpCredential&, const HttpCredential&) = default;
};

}  // namespace tidewell
