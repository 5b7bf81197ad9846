#pragma once

#include "platform/runtime/NotificationCenter.h"
#include "settings/SettingsViewController.h"

#include <QVariant>

#include <memory>

namespace Ui {
class SettingsDisplayViewController;
}

namespace tidewell {

// The Display tab: how the article list and the sidebar look.
class SettingsDisplayViewController : public SettingsViewController {
  Q_OBJECT

 public:
  explicit SettingsDisplayViewController(QWidget* parent = nullptr);
  ~SettingsDisplayViewController() override;

  // The stored fraction "defaultReadTransparency" as whole percent. A value
  // that is not a finite number reads 0, and anything outside 0…100 is held
  // to that range, so a damaged preference never becomes a wild integer.
  static int readTransparencyPercent(const QVariant& stored);
  int readTransparency() const;
  // Stores percent / 100 and posts "listChanged".
  void setReadTransparency(int percent);

  Ui::SettingsDisplayViewController& form() const { return *ui_; }

  void listTypeChanged(int listType);
  void updateListTypeControls();

 private:
  void updateThumbnailSizeControls();
  void showReadTransparency();

  std::unique_ptr<Ui::SettingsDisplayViewController> ui_;
  NotificationCenter::ObserverToken listObserver_ = 0;
};

}  // namespace tidewell
