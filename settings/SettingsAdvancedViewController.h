#pragma once

#include "settings/SettingsViewController.h"

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class SettingsAdvancedViewController;
}

namespace tidewell {

// The Advanced tab: the in-app browser, feed handling, logging and the
// usage-events opt-out, and deleting the in-app browser's website data.
class SettingsAdvancedViewController : public SettingsViewController {
  Q_OBJECT

 public:
  // Deletes all the in-app browser keeps (cache, cookies, local storage,
  // IndexedDB) and calls `done` on any thread once it is gone, with what went
  // wrong or nothing when it succeeded. Installed by the article view.
  using WebDataRemover = std::function<void(std::function<void(std::optional<QString> failure)> done)>;
  static void setWebDataRemover(WebDataRemover remover);

  explicit SettingsAdvancedViewController(QWidget* parent = nullptr);
  ~SettingsAdvancedViewController() override;

  Ui::SettingsAdvancedViewController& form() const { return *ui_; }

  void clickMetrics();
  void deleteWebViewCache();

 signals:
  // The deletion ended; a failure has been shown to the user.
  void webViewCacheDeleted(bool succeeded);

 private:
  void removeWebData();

  std::unique_ptr<Ui::SettingsAdvancedViewController> ui_;
};

}  // namespace tidewell
