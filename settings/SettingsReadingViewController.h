#pragma once

#include "platform/runtime/NotificationCenter.h"
#include "settings/Font.h"
#include "settings/SettingsViewController.h"

#include <QString>

#include <functional>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;

namespace Ui {
class SettingsReadingViewController;
}

namespace tidewell {

// The Reading tab: the default view mode with its options, the article font
// with its weights (a custom family through the picker), sizes and reading
// behaviour.
class SettingsReadingViewController : public SettingsViewController {
  Q_OBJECT

 public:
  using WeightItem = std::pair<QString, int>;  // title, weight
  struct WeightMenus {
    std::vector<WeightItem> body;
    std::vector<WeightItem> title;
  };

  explicit SettingsReadingViewController(QWidget* parent = nullptr);
  ~SettingsReadingViewController() override;

  // "Thin" 100 … "Black" 900.
  static const std::vector<WeightItem>& weightTable();
  // Body text offers the font's weights below 500; titles all of them, or,
  // with the system font for titles beside a serif font, the companion's (all
  // nine without one). Weights not in the table are left out.
  static WeightMenus weightMenus(const Font& font, bool systemTitle, const std::optional<Font>& companion);
  // The menu's weight nearest to the one wanted (itself when offered); none
  // for an empty menu.
  static std::optional<qint64> nearestWeight(const std::vector<WeightItem>& items, qint64 wanted);

  Ui::SettingsReadingViewController& form() const { return *ui_; }
  std::optional<Font> currentFont() const;
  // The entry of the application's font list with this name.
  std::optional<Font> bundledFont(const QString& name) const;

  // The font menu's choice (or, with `fromMenu` false, the stored font) is
  // applied: preferences, weight menus and the serif-only controls.
  void applyFontSelection(bool fromMenu);
  void defaultPrimaryViewChanged();
  void syncCustomFont(const Font& font);
  void syncFont();
  void selectCustomFont();
  // Whether the network can be used; the reachability monitor's answer unless set.
  void setConnectivity(std::function<bool()> isConnected);

 private:
  void fillFontMenu();
  void showPrimaryView();
  void updatePrimaryViewOptions();
  void updateCustomFontItem();
  void fillWeightMenu(QComboBox* menu, const std::vector<WeightItem>& items, qint64 selected);
  void selectStoredFont();
  bool isConnected() const;
  void warnWebFontOffline();

  std::unique_ptr<Ui::SettingsReadingViewController> ui_;
  std::vector<Font> fonts_;
  std::optional<Font> customFont_;
  std::function<bool()> connectivity_;
  std::vector<NotificationCenter::ObserverToken> observers_;
};

}  // namespace tidewell
