#pragma once

#include "platform/runtime/NotificationCenter.h"
#include "settings/SettingsViewController.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class SettingsGeneralViewController;
}

namespace tidewell {

// The General tab: sync, refresh, badge, tray item and app icon, the last sync
// date with its two maintenance buttons, and emptying the search index.
class SettingsGeneralViewController : public SettingsViewController {
  Q_OBJECT

 public:
  // Empties the application's search index; answers what went wrong, nothing
  // when it succeeded. Runs on a worker thread. Installed by the search index.
  using SearchIndexEraser = std::function<std::optional<QString>()>;
  static void setSearchIndexEraser(SearchIndexEraser eraser);

  explicit SettingsGeneralViewController(QWidget* parent = nullptr);
  ~SettingsGeneralViewController() override;

  // "Unknown", or the date in words relative to `now` ("Today, 14:05:09").
  static QString lastSyncText(const std::optional<QDateTime>& date, const QDateTime& now);
  // What the field under the sync switch reads: the last sync, or that sync is
  // off and when the feeds were last refreshed.
  static QString lastSyncLine(bool syncOn, const std::optional<QDateTime>& lastSync,
                              const std::optional<QDateTime>& lastRefresh, const QDateTime& now);

  Ui::SettingsGeneralViewController& form() const { return *ui_; }

  void showLastSyncDate();
  void iCloudSyncPreferenceClicked();
  void deleteSpotlightIndex();
  void handleAppIconChange();
  void changeLastSyncDate();
  void changeNextSyncDate();
  void changeReactivation();

 signals:
  // The search index was emptied (or the attempt failed); the button is usable again.
  void spotlightIndexDeleted(bool succeeded);

 private:
  void flashLastSyncDate(const QColor& colour, std::function<void()> afterwards = {});

  std::unique_ptr<Ui::SettingsGeneralViewController> ui_;
  NotificationCenter::ObserverToken itemsObserver_ = 0;
  quint64 syncSwitchObserver_ = 0;
};

}  // namespace tidewell
