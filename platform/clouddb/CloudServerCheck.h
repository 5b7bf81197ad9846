#pragma once

#include "platform/clouddb/PostgresConnection.h"

#include <QString>

namespace tidewell {

// Tries a PostgreSQL server the user entered before the sync moves there, and
// says in plain words what it found.
class CloudServerCheck {
 public:
  enum class Answer {
    Reachable,
    LoginRefused,
    NoSuchDatabase,
    NewerSchema,
    NoEncryption,
    CertificateNotTrusted,
    Unreachable
  };
  struct Result {
    Answer answer = Answer::Unreachable;
    QString text;  // a sentence for the user
  };

  // Connects, logs in and reads the sync database's version; changes nothing on
  // the server. Blocks for up to the connection time-out: never on the GUI thread.
  static Result check(const PostgresServerAddress& address);
};

}  // namespace tidewell
