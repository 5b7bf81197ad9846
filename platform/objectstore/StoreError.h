#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <vector>

namespace tidewell {

// Why an object-store call failed. Codes follow the numbering the application's
// callers and logs already know from the store they were written against.
enum class StoreErrorCode {
  // Opening a store file.
  NotAStore = 134000,      // not SQLite, or SQLite without our metadata
  Corrupt = 259,           // SQLite reports a damaged file
  NewerVersion = 134100,   // written by a newer schema than this program knows
  MigrationFailed = 134110,
  CannotOpen = 134080,
  // Saving.
  DeleteDenied = 1600,     // a deny rule still has destinations
  DanglingReference = 133000,  // a to-one relationship names a row that is gone
  MergeConflict = 133020,  // the row changed underneath (error merge policy)
  // Any other SQLite failure.
  SQLiteError = 134060,
  NoStore = 134070,
};

struct StoreError {
  static QString domain() { return QStringLiteral("ObjectStore"); }

  StoreErrorCode code = StoreErrorCode::SQLiteError;
  QString message;
  // The objects that made a save fail.
  std::vector<ObjectID> affectedObjects;

  int codeValue() const { return static_cast<int>(code); }
};

}  // namespace tidewell
