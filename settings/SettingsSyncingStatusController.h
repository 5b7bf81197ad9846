#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class SettingsSyncingStatusController;
}

namespace tidewell {

// The Syncing status tab: the sync statistics text, refreshed on request and
// copied as delivered.
class SettingsSyncingStatusController : public QWidget {
  Q_OBJECT

 public:
  // Builds the statistics text and hands it over on any thread. Installed by
  // the cloud sync; until then the tab says that there is none.
  using StatisticsProvider = std::function<void(std::function<void(QString text)> reply)>;
  static void setStatisticsProvider(StatisticsProvider provider);

  explicit SettingsSyncingStatusController(QWidget* parent = nullptr);
  ~SettingsSyncingStatusController() override;

  Ui::SettingsSyncingStatusController& form() const { return *ui_; }
  QString lastStatus() const { return lastStatus_; }

  void loadStatus();
  void copy();

 private:
  void showStatus(const QString& text);

  std::unique_ptr<Ui::SettingsSyncingStatusController> ui_;
  QString lastStatus_;
};

}  // namespace tidewell
