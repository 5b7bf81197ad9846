#pragma once

#include "settings/SettingsViewController.h"

#include <functional>
#include <memory>

namespace Ui {
class SettingsAdvancedViewController;
}

namespace tidewell {

// The Advanced tab: the in-app browser, feed handling, logging and the
// usage-events opt-out, and deleting the in-app browser's website data.
class SettingsAdvancedViewController : public SettingsViewController {
  Q_OBJECT

 public:
  // Removes the cache, cookies and visited links of the in-app browser's web
  // profiles and calls `done` on any thread. Installed by the article view.
  using WebDataRemover = std::function<void(std::function<void()> done)>;
  static void setWebDataRemover(WebDataRemover remover);

  explicit SettingsAdvancedViewController(QWidget* parent = nullptr);
  ~SettingsAdvancedViewController() override;

  Ui::SettingsAdvancedViewController& form() const { return *ui_; }

  void clickMetrics();
  void deleteWebViewCache();

 signals:
  void webViewCacheDeleted();

 private:
  void removeWebData();

  std::unique_ptr<Ui::SettingsAdvancedViewController> ui_;
};

}  // namespace tidewell
