/*
 * Drives the Advanced settings tab. Its form is bound to preferences through bindForm, with a hook
 * that updates the diagnostics client after the analytics opt-out is written. Deleting the in-app
 * browser's data goes through a window-modal confirmation and then the installed WebDataRemover.
 * The remover's completion is moved to the main queue before any UI is touched and the result
 * signal is emitted.
 */
#include "settings/SettingsAdvancedViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/AppKitCommon.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "platform/runtime/MainQueue.h"
#include "settings/InstalledHook.h"
#include "settings/SettingsBinding.h"
#include "ui_SettingsAdvancedViewController.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tidewell {
namespace {

// Set by setWebDataRemover and read again at each deletion, so a remover installed later still
// takes effect.
InstalledHook<SettingsAdvancedViewController::WebDataRemover> installedRemover;

}  // namespace

void SettingsAdvancedViewController::setWebDataRemover(WebDataRemover remover) {
  installedRemover.set(std::move(remover));
}

SettingsAdvancedViewController::SettingsAdvancedViewController(QWidget* parent)
    : SettingsViewController(parent), ui_(std::make_unique<Ui::SettingsAdvancedViewController>()) {
  ui_->setupUi(this);
  bindForm();
  // afterWrite fires only on the user's own change, not when the control shows a value written
  // elsewhere.
  bindings().afterWrite(QStringLiteral("defaultDisableAnalytics"), [this] { clickMetrics(); });
  connect(ui_->deleteWebViewCacheButton, &QPushButton::clicked, this, [this] { deleteWebViewCache(); });
}

SettingsAdvancedViewController::~SettingsAdvancedViewController() = default;

void SettingsAdvancedViewController::clickMetrics() {
  DiagnosticsClient& client = DiagnosticsClient::shared();
  // Both events are recorded while the client is still (or already) on.
  if (UserDefaults::standard().boolForKey(QStringLiteral("defaultDisableAnalytics"))) {
    client.trackEvent(QStringLiteral("metricsDisabled"));
    client.setAnalyticsEnabled(false);
  } else {
    client.setAnalyticsEnabled(true);
    client.trackEvent(QStringLiteral("metricsEnabled"));
  }
}

void SettingsAdvancedViewController::deleteWebViewCache() {
  auto* question =
      new QMessageBox(QMessageBox::Warning,
                      QStringLiteral("Are you sure you want to delete the cache of the in-app browser?"),
                      QStringLiteral("Are you sure you want to delete the cache of the in-app browser?"),
                      QMessageBox::NoButton, window());
  question->setInformativeText(QStringLiteral(
      "The cache of the in-app browser includes login cookies and other local stored web data."));
  question->setIconPixmap(QIcon::fromTheme(QStringLiteral("user-trash-full")).pixmap(64));
  QPushButton* remove = question->addButton(QStringLiteral("Delete Cache"), QMessageBox::AcceptRole);
  question->addButton(QMessageBox::Cancel);
  question->setWindowModality(Qt::WindowModal);
  // The box frees itself when closed, so no pointer to it is kept.
  question->setAttribute(Qt::WA_DeleteOnClose);
  // The box can outlive this controller; the guard then skips the removal.
  QPointer<SettingsAdvancedViewController> self(this);
  // Only the Delete Cache button starts the removal; Cancel or closing the box does nothing.
  connect(question, &QMessageBox::buttonClicked, this, [self, remove](QAbstractButton* clicked) {
    if (self && clicked == remove) self->removeWebData();
  });
  // open() returns at once, and the answer arrives through buttonClicked.
  question->open();
}

void SettingsAdvancedViewController::removeWebData() {
  const WebDataRemover remover = installedRemover.get();
  QPointer<SettingsAdvancedViewController> self(this);
  auto done = [self](std::optional<QString> failure) {
    // done may run on any thread, so the UI work is posted to the main queue. The guard drops it
    // if the controller is gone by then.
    MainQueue::async([self, failure] {
      if (!self) return;
      if (failure)
        AppKitCommon::showMessage(QStringLiteral("The cache could not be deleted"), *failure, self->window(),
                                  0);
      else
        AppKitCommon::showMessage(QStringLiteral("Cache has been successfully deleted"), QString(),
                                  self->window(), 2);
      // Emitted after the message is shown, and true only when no failure text came back.
      emit self->webViewCacheDeleted(!failure);
    });
  };
  // With no remover installed, done runs at once with a failure, so the user still sees a message
  // and the signal still fires.
  if (remover)
    remover(done);
  else
    done(QStringLiteral("The in-app browser is not installed."));
}

}  // namespace tidewell
