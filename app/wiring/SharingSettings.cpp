/*
 * Builds the Sharing settings rows and wires the account button of each read-later service. The
 * installed provider calls destinations() at each build and turns every service into a row through
 * row(). logInOrOut either logs out or starts the service's own login. Results reach the pane
 * through calls queued on qApp, and guarded pointers skip a pane that has since closed.
 */
#include "app/wiring/SharingSettings.h"

#include "integrations/IntegrationInstapaper.h"
#include "integrations/IntegrationPocket.h"
#include "integrations/SettingsSharingLoginViewController.h"
#include "settings/SettingsSharingViewController.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace tidewell {

namespace {

// The pane hears of a login once the new token is in the keyring; the login
// finishes on the network thread.
class PaneDelegate : public IntegrationServiceDelegate {
 public:
  PaneDelegate(SettingsSharingViewController* pane, QString title, QIcon icon)
      : pane_(pane), title_(std::move(title)), icon_(std::move(icon)) {}

  void didLogin() override {
    // The values are copied into the queued call, so it runs on qApp's thread even when didLogin
    // comes from another. If the pane closed meanwhile, the QPointer is null and nothing is shown.
    QMetaObject::invokeMethod(qApp, [pane = pane_, title = title_, icon = icon_] {
      if (pane) pane->showLoginSuccess(title, icon);
    });
  }

 private:
  QPointer<SettingsSharingViewController> pane_;
  const QString title_;
  const QIcon icon_;
};

void logInOrOut(const std::shared_ptr<IntegrationService>& service, SettingsSharingViewController& pane) {
  auto* readLater = qobject_cast<ReadLaterIntegration*>(service.get());
  // A service that is not read-later has no account, so pressing its button does nothing.
  if (!readLater) return;
  if (readLater->token()) {
    readLater->logout();
    return;
  }
  readLater->setDelegate(std::make_shared<PaneDelegate>(&pane, service->title(), service->icon()));
  // The sheet is opened only when login() returns true, and it deletes itself when closed.
  if (auto* instapaper = qobject_cast<IntegrationInstapaper*>(readLater); instapaper && instapaper->login()) {
    auto* sheet = new SettingsSharingLoginViewController(instapaper, &pane);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
  } else if (auto* pocket = qobject_cast<IntegrationPocket*>(readLater)) {
    // A login that fails (or whose token the keyring refused) says why in the pane.
    QPointer<SettingsSharingViewController> guarded(&pane);
    // Only failures are reported here; a success reaches the pane through the delegate's didLogin.
    // Capturing service keeps it alive until the handler runs.
    pocket->loginWithCompletionHandler([guarded, service](const std::optional<Error>& error) {
      if (!error) return;
      QMetaObject::invokeMethod(qApp, [guarded, text = error->localizedDescription] {
        if (guarded) guarded->showFeedback(text);
      });
    });
  }
}

SettingsSharingViewController::Destination row(const std::shared_ptr<IntegrationService>& service) {
  SettingsSharingViewController::Destination destination;
  destination.title = service->title();
  destination.stem = service->keyStem();
  destination.icon = service->icon();
  destination.summary = service->summary();
  if (auto* readLater = qobject_cast<ReadLaterIntegration*>(service.get())) {
    SettingsSharingViewController::Account account;
    // Each lambda holds the shared_ptr, which keeps the service alive for as long as the lambda
    // exists.
    account.action = [service] { return service->action(); };
    account.press = [service](SettingsSharingViewController& pane) { logInOrOut(service, pane); };
    account.observe = [service](QObject* context, std::function<void()> changed) {
      QObject::connect(service.get(), &IntegrationService::actionChanged, context,
                       [changed = std::move(changed)] { changed(); });
    };
    destination.account = std::move(account);
    // The button's title comes from the keyring, read once the pane is up.
    QTimer::singleShot(0, readLater, [readLater] { readLater->update(); });
  }
  return destination;
}

}  // namespace

void installSharingSettings(std::function<SharingDestinations::List()> destinations) {
  SettingsSharingViewController::setDestinationProvider([destinations = std::move(destinations)] {
    std::vector<SettingsSharingViewController::Destination> rows;
    for (const std::shared_ptr<IntegrationService>& service : destinations()) rows.push_back(row(service));
    return rows;
  });
}

}  // namespace tidewell
