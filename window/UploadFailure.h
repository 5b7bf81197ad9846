#pragma once

#include <QString>

class QMessageBox;

namespace tidewell {

// Why a read-later service did not save an address.
struct UploadFailure {
  // What the user reads.
  QString text;
  // The service has no account on this computer yet: the text says where to
  // log in, and nothing has gone wrong.
  bool needsLogin = false;

  // Words and style of the alert that tells it: an error, or a note on where
  // to log in to the destination.
  void describe(QMessageBox& alert, const QString& destination) const;
};

}  // namespace tidewell
