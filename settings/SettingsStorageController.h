#pragma once

#include "settings/SettingsViewController.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class SettingsStorageController;
}

namespace tidewell {

// The Storage tab: storage periods, the snapshot preferences with the date of
// the newest snapshot, the Snapshots sheet, and the next clean-up.
class SettingsStorageController : public SettingsViewController {
  Q_OBJECT

 public:
  // The newest snapshot's creation date, or an error text ("iCloud not
  // available", "No snapshots available"); the answer may come on any thread.
  using SnapshotReply =
      std::function<void(std::optional<QDateTime> created, std::optional<QString> errorText)>;
  using SnapshotFetcher = std::function<void(SnapshotReply reply)>;
  // Installed by the snapshot manager; until then the pane says there is none.
  static void setSnapshotFetcher(SnapshotFetcher fetcher);
  static SnapshotFetcher snapshotFetcher();

  explicit SettingsStorageController(QWidget* parent = nullptr);
  ~SettingsStorageController() override;

  Ui::SettingsStorageController& form() const { return *ui_; }

  void loadSnapshotDate();
  void showSnapshotDate(const std::optional<QDateTime>& created, const std::optional<QString>& errorText);
  void deleteLastCleaningDate();
  void openSnapshots();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::SettingsStorageController> ui_;
};

}  // namespace tidewell
