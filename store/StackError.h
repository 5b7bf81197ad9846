#pragma once

#include <QString>

namespace tidewell {

struct ArchiveError;
struct StoreError;

// A failure of the store stack: opening, the start-up checks or a store copy.
struct StackError {
  QString domain;
  int code = 0;
  QString localizedDescription;    // for the user
  QString localizedFailureReason;  // for the user, may be empty

  static StackError fromStoreError(const StoreError& error);
  static StackError fromArchiveError(const ArchiveError& error);

  // Domain, code and texts on one line, for logs and fatal messages.
  QString description() const;
};

}  // namespace tidewell
