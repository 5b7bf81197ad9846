/*
 * Drives the two steps of the welcome content with a single button. The first press only swaps the
 * introduction for the quick-start controls. The second press stores the sync choice, imports the
 * starter OPML when that option is checked, and calls the finish handler.
 */
#include "app/WelcomeViewController.h"

#include "app/AppDelegate.h"
#include "platform/defaults/UserDefaults.h"
#include "resources/Resources.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "ui_WelcomeViewController.h"

namespace tidewell {

WelcomeViewController::WelcomeViewController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::WelcomeViewController>()) {
  ui_->setupUi(this);
  connect(ui_->startButton, &QPushButton::clicked, this, &WelcomeViewController::advance);
  connect(ui_->helpButton, &QPushButton::clicked, this, [] { AppDelegate::shared().openHelpPage(); });
  // The checkbox starts from the stored setting, so leaving it untouched keeps that value.
  ui_->iCloudSyncOption->setChecked(Settings::shared().defaultUseCloudKit());
}

WelcomeViewController::~WelcomeViewController() = default;

void WelcomeViewController::advance() {
  if (!firstStepDone_) {
    firstStepDone_ = true;
    ui_->headerLabel->hide();
    ui_->instructionsLabel->hide();
    ui_->instructionsText->hide();
    ui_->starterPackageOption->show();
    // An installation may forbid the cloud; then the option is never offered.
    ui_->iCloudSyncOption->setVisible(
        !UserDefaults::standard().boolForKey(QStringLiteral("iCloudDisallowed")));
    ui_->quickStartLabel->show();
    ui_->quickStartText->show();
    ui_->startButton->setText(QStringLiteral("Start"));
    return;
  }
  // The choice is stored only when the option was offered; a hidden checkbox leaves the setting as
  // it is.
  if (!ui_->iCloudSyncOption->isHidden())
    Settings::shared().setDefaultUseCloudKit(ui_->iCloudSyncOption->isChecked());
  if (ui_->starterPackageOption->isChecked()) {
    const std::optional<QString> starter =
        Resources::path(QStringLiteral("QuickStart"), QStringLiteral("opml"));
    // Without an importer the import is skipped and logged, but the window still finishes.
    if (starter && importer_)
      importer_(*starter);
    else if (starter)
      StorageCommon::log(QStringLiteral("The starter feeds cannot be imported: no OPML import is installed"));
  }
  // This runs whether or not the import took place.
  if (finishHandler_) finishHandler_();
}

}  // namespace tidewell
