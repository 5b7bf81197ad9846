#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

namespace tidewell {

class Category;

// Creates a folder, refusing empty and taken names, tells the sheet that asked and
// writes the folder to iCloud at once. The folder's guid is its first title.
class MutationAddGroupOperation : public SyncOperation {
 public:
  // `interactive`: a sheet waits for the outcome; the default-data check's folder
  // reports nothing.
  explicit MutationAddGroupOperation(QString title, bool interactive = true);
  ~MutationAddGroupOperation() override;

  void start() override;

  const QString& title() const { return title_; }
  bool interactive() const { return interactive_; }

  // Writes a folder's record to iCloud and marks the folder in step when that
  // worked (or the record existed already); finishes `operation` on every path.
  // Shared with the folder restore of a deletion replay.
  static void uploadFolder(SyncOperation& operation, const QString& guid);

 private:
  void insertFolder();

  const QString title_;
  const bool interactive_;
};

}  // namespace tidewell
