#pragma once

#include <QString>

namespace tidewell {

// A user name and password answering an HTTP authentication challenge.
struct Credential {
  QString user;
  QString password;

  bool operator==(const Credential& other) const = default;
};

}  // namespace tidewell
