/*
 * Runs a test request to the feed's address with the typed user name and password, and stores the
 * credential only after the server answers 200 and challenged. The dialog and the network side
 * share a Link holding the typed values, the consent flags and the challenged protection space.
 * The session's credential provider reads the Link when challenged, and the reply callback hands
 * the LoginOutcome from decide() back to the dialog through Link::onSheet. A plain-http challenge
 * is first refused and turns the resulting 401 into a consent question whose acceptance runs
 * login() again. Once done() has run, login() and late replies do nothing.
 */
#include "subscriptions/AccountViewController.h"

#include "mutations/MutationUpdateFeed.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/secrets/SecretStore.h"
#include "refresh/SyncManager.h"
#include "store/AddressFunctions.h"
#include "store/ViewState.h"
#include "subscriptions/AddFeedViewController.h"
#include "subscriptions/SheetAlert.h"
#include "subscriptions/SheetLink.h"
#include "ui_AccountViewController.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>

namespace tidewell {

struct AccountViewController::Link : SheetLink<AccountViewController> {
  using SheetLink::SheetLink;
  // Guarded by mutex(): written on the main thread before a test, read when challenged.
  QString user;
  QString password;
  // Never reset in this class: after the user agrees once, later tests in this dialog send the
  // password over http without asking again.
  bool consented = false;
  // Set by the provider when it withholds the password from an http challenge. login() clears it,
  // so an earlier refusal does not turn a later 401 into a consent question.
  bool consentNeeded = false;
  // The space the server last challenged during this test. storeCredential() saves under it, so a
  // server that answered without challenging gets nothing stored.
  std::optional<ProtectionSpace> protectionSpace;
};

AccountViewController::AccountViewController(QWidget* parentWindow)
    : QDialog(parentWindow),
      ui_(std::make_unique<Ui::AccountViewController>()),
      link_(std::make_shared<Link>(this)),
      parentWindow_(parentWindow) {
  ui_->setupUi(this);
  setWindowModality(Qt::WindowModal);
  connect(ui_->saveButton, &QPushButton::clicked, this, &AccountViewController::login);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->deleteButton, &QPushButton::clicked, this, &AccountViewController::deleteCredential);

  // A session of its own, so invalidating it when this dialog closes cancels only this dialog's
  // test request.
  session_ = std::make_unique<UrlSession>(UrlSessionConfiguration::ephemeralConfiguration());
  session_->setCredentialProvider(
      [link = link_, this](const ProtectionSpace& challenged) -> std::optional<Credential> {
        std::lock_guard lock(link->mutex());
        // url_ is set before the sheet shows and never changes while a test runs.
        if (!answersChallenge(challenged, url_)) return std::nullopt;
        link->protectionSpace = challenged;
        // Example: for an http address, the first challenge finds consented false. The provider
        // marks consentNeeded and answers nothing, the server's 401 comes back, and decide(401,
        // false, true) gives needsConsent.
        if (challenged.scheme == QLatin1String("http") && !link->consented) {
          link->consentNeeded = true;
          return std::nullopt;
        }
        return Credential{link->user, link->password};
      });
  // The snapshot notification closes the dialog through reject(), which ends in done() and
  // invalidates the session.
  snapshotObserver_ = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("snapshotRestorePrepare"), QVariant(), TargetQueue::main(),
      [this](const Notification&) { reject(); });
}

AccountViewController::~AccountViewController() {
  // The observer goes first, so a late snapshot notification cannot reach reject() on a dialog
  // being destroyed.
  NotificationCenter::defaultCenter().removeObserver(snapshotObserver_);
  link_->clear();
  if (session_) session_->invalidateAndCancel();
}

void AccountViewController::setParentController(AddFeedViewController* controller) {
  parentController_ = controller;
}

void AccountViewController::setChannel(const QString& guid, const std::optional<QString>& title) {
  // Standalone mode makes showEvent() relabel the sheet for saving and load any stored credential
  // for the address.
  standalone_ = true;
  channelGuid_ = guid;
  channelTitle_ = title;
}

bool AccountViewController::answersChallenge(const ProtectionSpace& challenged, const QUrl& url) {
  // An address without a host answers no challenge. Otherwise the scheme, host and port must all
  // equal those ProtectionSpace::forUrl derives from the address. So a redirect challenged by
  // another host, or by the same host on another port, gets false.
  if (url.host().isEmpty()) return false;
  const ProtectionSpace asked = ProtectionSpace::forUrl(url);
  return challenged.scheme == asked.scheme && challenged.host == asked.host && challenged.port == asked.port;
}

LoginOutcome AccountViewController::decide(int status, bool transportError, bool consentNeeded) {
  // A transport error wins over any status. Examples: (401, no error, consentNeeded) gives
  // needsConsent; (401, no error, not needed) gives rejected; 403 gives rejected; 500 gives
  // nothing.
  if (transportError) return LoginOutcome::failed;
  if (status == 401 && consentNeeded) return LoginOutcome::needsConsent;
  switch (status) {
    case 200:
      return LoginOutcome::accepted;
    case 401:
    case 403:
      return LoginOutcome::rejected;
    case 404:
      return LoginOutcome::notFound;
    default:
      return LoginOutcome::nothing;
  }
}

void AccountViewController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Fills the fields only on the first show, so showing the dialog again keeps what the user
  // typed.
  if (appeared_) return;
  appeared_ = true;
  if (url_.host().isEmpty()) return;
  ui_->urlField->setText(url_.host());
  if (!standalone_) return;
  ui_->instructionField->setText(QStringLiteral("Credentials for"));
  ui_->saveButton->setText(QStringLiteral("Save"));
  const std::optional<HttpCredential> stored = StorageCommon::credential(url_);
  // The stored pair is shown, and the delete button offered, only when both user and password are
  // non-empty.
  if (stored && !stored->user.isEmpty() && !stored->password.isEmpty()) {
    ui_->userField->setText(stored->user);
    ui_->passwordField->setText(stored->password);
    ui_->deleteButton->setVisible(true);
  }
}

void AccountViewController::setCredentialTexts(const QString& user, const QString& password) {
  ui_->userField->setText(user);
  ui_->passwordField->setText(password);
}

QString AccountViewController::passwordText() const {
  return ui_->passwordField->text();
}

bool AccountViewController::deleteButtonShown() const {
  return ui_->deleteButton->isVisibleTo(this);
}

void AccountViewController::login() {
  // Does nothing after done() has run or without a host. The typed values are copied into the Link
  // under the lock, because the provider reads them from there, not from the widgets.
  if (!session_ || url_.host().isEmpty() || invalidated_) return;
  {
    std::lock_guard lock(link_->mutex());
    link_->user = ui_->userField->text();
    link_->password = ui_->passwordField->text();
    // Each test starts without the previous test's consent request or challenged space; consented
    // stays as it was.
    link_->consentNeeded = false;
    link_->protectionSpace.reset();
  }
  ui_->feedBackLabel->clear();
  UrlRequest request(url_);
  request.setTimeoutInterval(60);
  request.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  // The callback captures only the Link, never the dialog pointer, and reaches the dialog only
  // through Link::onSheet.
  session_->dataTask(request, [link = link_](const UrlResponse& response, const QByteArray&,
                                             const std::optional<NetError>& error) {
    bool consentNeeded = false;
    {
      std::lock_guard lock(link->mutex());
      // Copied under the lock, because the provider may have set it on another thread while the
      // request ran.
      consentNeeded = link->consentNeeded;
    }
    const LoginOutcome outcome = decide(response.statusCode(), error.has_value(), consentNeeded);
    const QString errorText = error ? error->localizedDescription() : QString();
    Link::onSheet(link, [outcome, errorText](AccountViewController& sheet) {
      sheet.handleLoginResponse(outcome, errorText);
    });
  });
}

void AccountViewController::handleLoginResponse(LoginOutcome outcome, const QString& errorText) {
  // A reply that arrives after the dialog closed is dropped.
  if (invalidated_) return;
  switch (outcome) {
    case LoginOutcome::accepted:
      storeCredential();
      return;
    case LoginOutcome::rejected:
      ui_->passwordField->clear();
      shakeWindow();
      return;
    case LoginOutcome::needsConsent:
      askConsent();
      return;
    case LoginOutcome::notFound:
      showAlert(QStringLiteral("Not found"), QStringLiteral("Could not connect to ") + url_.toString());
      return;
    case LoginOutcome::failed:
      showAlert(errorText, QString());
      return;
    // Other statuses, such as 500, leave the dialog as it is, with no message.
    case LoginOutcome::nothing:
      return;
  }
}

void AccountViewController::askConsent() {
  // The alert sits on this dialog. Send Anyway sets consented and repeats login(), whose provider
  // then hands over the password. Any other button clears the password field.
  auto* alert = makeSheetAlert(this, QMessageBox::Warning, QString());
  alert->setText(QStringLiteral("Send the password without encryption?"));
  alert->setInformativeText(
      QStringLiteral("%1 asks for the password over plain http, where anyone on the network "
                     "can read it.")
          .arg(url_.host()));
  QPushButton* send = alert->addButton(QStringLiteral("Send Anyway"), QMessageBox::AcceptRole);
  alert->addButton(QMessageBox::Cancel);
  connect(alert, &QMessageBox::buttonClicked, this, [this, send](QAbstractButton* button) {
    if (button != send) {
      ui_->passwordField->clear();
      return;
    }
    {
      std::lock_guard lock(link_->mutex());
      link_->consented = true;
    }
    login();
  });
  alert->open();
}

void AccountViewController::storeCredential() {
  // Takes the credential from the fields, not from the Link, then clears the Link's password copy.
  const HttpCredential credential{ui_->userField->text(), ui_->passwordField->text()};
  std::optional<ProtectionSpace> space;
  {
    std::lock_guard lock(link_->mutex());
    space = link_->protectionSpace;
    link_->password.clear();
  }
  // Without a challenged space nothing is saved. The parent is still told the credential was
  // accepted and the dialog closes.
  if (space) SecretStore::shared().setDefaultCredential(*space, credential);
  ui_->passwordField->clear();
  if (parentController_) parentController_->credentialAccepted();
  accept();
}

void AccountViewController::shakeWindow() {
  ++shakes_;
  const QPoint origin = pos();
  // Example: a 400-pixel-wide window moves 16 pixels. The key values at 1/7 to 6/7 of the 500 ms
  // alternate between -16 and +16, starting left, and start and end are the origin. qMax keeps at
  // least one pixel for windows narrower than 25.
  const int distance = qMax(1, static_cast<int>(width() * 0.04));
  // Parented to the dialog and deleted when stopped, so repeated shakes leave no animations
  // behind.
  auto* animation = new QPropertyAnimation(this, "pos", this);
  animation->setDuration(500);
  animation->setStartValue(origin);
  for (int step = 0; step < 6; ++step)
    animation->setKeyValueAt((step + 1) / 7.0, origin + QPoint(step % 2 ? distance : -distance, 0));
  animation->setEndValue(origin);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AccountViewController::showAlert(const QString& text, const QString& informativeText) {
  // Takes the parent before reject() closes this dialog, then shows the alert on the parent. If
  // the parent is gone the QPointer is null and nothing is shown.
  QWidget* owner = parentWindow_;
  reject();
  if (!owner) return;
  auto* alert = makeSheetAlert(owner, QMessageBox::NoIcon, QString());
  alert->setText(text);
  alert->setInformativeText(informativeText);
  alert->open();
}

void AccountViewController::deleteCredential() {
  QWidget* owner = parentWindow_;
  // Everything the confirmation needs is copied before reject(), because its handler runs after
  // this dialog has closed and uses only these copies.
  const QUrl url = url_;
  const QString guid = channelGuid_;
  const std::optional<QString> title = channelTitle_;
  const QString host = ui_->urlField->text();
  reject();
  if (!owner) return;
  auto* alert = makeSheetAlert(owner, QMessageBox::NoIcon, QString());
  alert->setText(QStringLiteral("Delete credentials for ") + host + QLatin1Char('?'));
  QPushButton* remove = alert->addButton(QStringLiteral("Delete Credentials"), QMessageBox::DestructiveRole);
  alert->addButton(QMessageBox::Cancel);
  QCheckBox* mark = nullptr;
  // The checkbox is offered only when the feed has a non-empty title. The message box owns it once
  // set.
  if (title && !title->isEmpty()) {
    mark = new QCheckBox(QStringLiteral("Remove also the authentication mark of ") + *title);
    alert->setCheckBox(mark);
  }
  // The connection's context is the alert, so the handler goes away with it.
  QObject::connect(alert, &QMessageBox::buttonClicked, alert, [=](QAbstractButton* button) {
    if (button != remove) return;
    // Removes only what is stored for the address; with nothing stored, the call is skipped.
    if (const std::optional<HttpCredential> stored = StorageCommon::credential(url))
      StorageCommon::removeCredentials(url, *stored);
    // Clearing the feed's authentication mark needs the box ticked and a channel guid. It is
    // queued as a mutation on the service queue, setting the value 0.
    if (mark && mark->isChecked() && !guid.isEmpty())
      SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationUpdateFeed>(
          guid, QStringLiteral("authentication"), QVariant(qint64(0)), false));
  });
  alert->open();
}

void AccountViewController::done(int result) {
  // Every close path (accept, reject, the snapshot notification) ends here. The first call clears
  // the password and invalidates the session. Later calls only pass through to QDialog.
  if (!invalidated_) {
    invalidated_ = true;
    ui_->passwordField->clear();
    if (session_) session_->invalidateAndCancel();
  }
  QDialog::done(result);
}

}  // namespace tidewell
