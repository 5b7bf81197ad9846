/*
 * Runs the Syncing tab, which holds the choice between this computer's folder and a PostgreSQL
 * server for the sync database, plus the statistics text. Applying a server goes through a chain
 * of callbacks: the fields are read, the password comes from the field or the keyring, and the
 * server is checked off the GUI thread. Only a reachable server has its password kept and is
 * remembered before the installed switcher moves the sync. Each asynchronous step returns to the
 * GUI thread and guards the pane with a QPointer, while setDatabaseBusy disables the buttons.
 */
#include "settings/SettingsSyncingStatusController.h"

#include "platform/clouddb/CloudServerCheck.h"
#include "platform/clouddb/CloudServerSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/secrets/SecretStore.h"
#include "refresh/SyncManager.h"
#include "refresh/SyncStatistics.h"
#include "settings/InstalledHook.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "ui_SettingsSyncingStatusController.h"
#include "window/ProgressController.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QThreadPool>

namespace tidewell {
namespace {

// Both hooks start empty; each use reads them again, so one installed later takes effect at the
// next refresh or switch.
InstalledHook<SettingsSyncingStatusController::StatisticsProvider> installedProvider;
InstalledHook<SettingsSyncingStatusController::DatabaseSwitcher> installedSwitcher;

// The statistics of this program's store, built off the GUI thread.
void storeStatistics(std::function<void(QString)> reply) {
  // The settings and the queue count are read here on the calling thread, and only this copy
  // travels into the pool task.
  SyncStatistics::State state;
  state.syncOn = Settings::shared().defaultUseCloudKit();
  state.lastSync = Settings::shared().defaultLastSyncDate();
  state.downloadsWaiting = SyncManager::shared().tokenQueue().operationCount();
  state.now = QDateTime::currentDateTime();
  QThreadPool::globalInstance()->start([reply = std::move(reply), state] {
    std::unique_ptr<ManagedObjectContext> context = CoreDataStackManager::shared().newBackgroundContext();
    QString text;
    // performAndWait blocks until the block has run, so capturing text and context by reference
    // stays valid.
    context->performAndWait([&] { text = SyncStatistics::text(*context, state); });
    // The reply comes on the pool thread; loadStatus carries it to the GUI thread.
    reply(text);
  });
}

const QString kKeptInKeyring = QStringLiteral("Kept in the keyring");

QString serverName(const PostgresServerAddress& server) {
  return QStringLiteral("“%1” on %2").arg(server.database, CloudServerSettings::addressText(server));
}

}  // namespace

void SettingsSyncingStatusController::setStatisticsProvider(StatisticsProvider provider) {
  installedProvider.set(std::move(provider));
}

void SettingsSyncingStatusController::setDatabaseSwitcher(DatabaseSwitcher switcher) {
  installedSwitcher.set(std::move(switcher));
}

SettingsSyncingStatusController::SettingsSyncingStatusController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SettingsSyncingStatusController>()) {
  ui_->setupUi(this);
  ui_->statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ui_->statusLabel->setWordWrap(true);
  ui_->statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for the statistics blocks, so the window does not jump when they arrive.
  ui_->statusLabel->setMinimumHeight(260);
  connect(ui_->refreshButton, &QPushButton::clicked, this, [this] { loadStatus(); });
  connect(ui_->copyButton, &QPushButton::clicked, this, [this] { copy(); });
  connect(ui_->serverChoice, &QRadioButton::toggled, this, [this] { updateServerFields(); });
  connect(ui_->testConnectionButton, &QPushButton::clicked, this, [this] { testConnection(); });
  connect(ui_->applyDatabaseButton, &QPushButton::clicked, this, [this] { applyDatabaseChoice(); });
  // The choice is loaded before the first statistics request; showEvent asks for statistics again
  // whenever the tab appears.
  loadDatabaseChoice();
  loadStatus();
}

SettingsSyncingStatusController::~SettingsSyncingStatusController() = default;

// ------------------------------------------------------------ sync database

void SettingsSyncingStatusController::loadDatabaseChoice() {
  UserDefaults& defaults = UserDefaults::standard();
  const std::optional<PostgresServerAddress> entered = CloudServerSettings::enteredServer(defaults);
  if (entered) {
    ui_->hostField->setText(entered->host);
    ui_->portField->setText(QString::number(entered->port));
    ui_->databaseField->setText(entered->database);
    ui_->userField->setText(entered->user);
    // A server is only ever kept with its password in the keyring, so the pane
    // need not ask the keyring (which may want to be unlocked) to say so. The
    // password itself never comes back to the screen.
    ui_->passwordField->setPlaceholderText(kKeptInKeyring);
  }
  (CloudServerSettings::serverChosen(defaults) ? ui_->serverChoice : ui_->folderChoice)->setChecked(true);
  // Called outright because setChecked emits toggled only when the state changes, so a button
  // already in the chosen state would leave the fields as they were.
  updateServerFields();
}

void SettingsSyncingStatusController::updateServerFields() {
  // The server fields and the test button follow the server radio button; the apply button stays
  // usable for either choice.
  ui_->serverFields->setEnabled(ui_->serverChoice->isChecked());
  ui_->testConnectionButton->setEnabled(ui_->serverChoice->isChecked());
}

std::optional<PostgresServerAddress> SettingsSyncingStatusController::enteredServer() {
  PostgresServerAddress server;
  // readEntry fills `server` and returns a reason only when the input cannot be used; that reason
  // replaces the database message.
  if (const std::optional<QString> problem =
          CloudServerSettings::readEntry(ui_->hostField->text(), ui_->portField->text(),
                                         ui_->databaseField->text(), ui_->userField->text(), server)) {
    showDatabaseMessage(*problem);
    return std::nullopt;
  }
  return server;
}

void SettingsSyncingStatusController::withPassword(PostgresServerAddress server,
                                                   std::function<void(const PostgresServerAddress&)> then) {
  // A typed password always wins over the keyring, even when a server is already kept.
  server.password = ui_->passwordField->text();
  if (!server.password.isEmpty()) {
    then(server);
    return;
  }
  // The keyring is asked only when the field is empty, under the service name derived from this
  // server.
  const QString service = CloudServerSettings::passwordService(server);
  askKeyring<std::optional<QByteArray>>(
      [service](SecretStore& store) { return store.serviceToken(service); },
      [server, then = std::move(then)](std::optional<QByteArray> kept) mutable {
        // Without a kept password the server decides: one on this computer may need none.
        if (kept) server.password = QString::fromUtf8(*kept);
        then(server);
      });
}

template <typename Result>
void SettingsSyncingStatusController::askKeyring(std::function<Result(SecretStore&)> work,
                                                 std::function<void(Result)> then) {
  // The pane is marked busy before the work starts, and the flag is cleared only if the pane still
  // exists when the answer comes.
  setDatabaseBusy(true);
  showDatabaseMessage(QStringLiteral(
      "Waiting for the keyring… If it asks for a password in a window of its own, answer it there."));
  QPointer<SettingsSyncingStatusController> self(this);
  SecretStore::shared().performAsync<Result>(std::move(work), [self, then = std::move(then)](Result result) {
    // A pane closed while the keyring waited drops the result, and `then` never runs.
    if (!self) return;
    self->setDatabaseBusy(false);
    then(std::move(result));
  });
}

void SettingsSyncingStatusController::showDatabaseMessage(const QString& text) {
  ui_->databaseMessage->setText(text);
  // Every database message passes through here, so the signal sees each one, including the keyring
  // and connection notices.
  emit databaseMessageShown(text);
}

void SettingsSyncingStatusController::setDatabaseBusy(bool busy) {
  // Busy disables both buttons; once idle, the test button comes back only while the server choice
  // is checked.
  ui_->testConnectionButton->setEnabled(!busy && ui_->serverChoice->isChecked());
  ui_->applyDatabaseButton->setEnabled(!busy);
}

void SettingsSyncingStatusController::testConnection() {
  const std::optional<PostgresServerAddress> server = enteredServer();
  // A field problem is already on the pane, so nothing else runs.
  if (!server) return;
  QPointer<SettingsSyncingStatusController> self(this);
  withPassword(*server, [self](const PostgresServerAddress& complete) {
    if (!self) return;
    // checkServer runs `then` only while the pane exists, so self needs no second check inside it.
    self->checkServer(
        complete, [self](const CloudServerCheck::Result& result) { self->showDatabaseMessage(result.text); });
  });
}

void SettingsSyncingStatusController::checkServer(const PostgresServerAddress& server,
                                                  std::function<void(const CloudServerCheck::Result&)> then) {
  setDatabaseBusy(true);
  showDatabaseMessage(QStringLiteral("Connecting to %1…").arg(CloudServerSettings::addressText(server)));
  QPointer<SettingsSyncingStatusController> self(this);
  QThreadPool::globalInstance()->start([self, server, then = std::move(then)] {
    // The check runs on a pool thread and may block on the network; its result is copied into the
    // task posted to the GUI queue.
    const CloudServerCheck::Result result = CloudServerCheck::check(server);
    MainQueue::async([self, result, then] {
      if (!self) return;
      // Cleared before `then` runs, so a follow-up such as keepServer can mark the pane busy
      // again.
      self->setDatabaseBusy(false);
      then(result);
    });
  });
}

void SettingsSyncingStatusController::applyDatabaseChoice() {
  if (ui_->folderChoice->isChecked()) {
    // The folder choice needs no check or password: it is stored at once and the sync is moved.
    CloudServerSettings::choose(UserDefaults::standard(), SecretStore::shared(), std::nullopt);
    switchDatabase(std::nullopt);
    return;
  }
  const std::optional<PostgresServerAddress> server = enteredServer();
  if (!server) return;
  QPointer<SettingsSyncingStatusController> self(this);
  withPassword(*server, [self](const PostgresServerAddress& complete) {
    if (!self) return;
    self->checkServer(complete, [self, complete](const CloudServerCheck::Result& result) {
      // Any answer other than Reachable stops the chain before anything is stored, and the reason
      // shows with a note that the sync stays where it was.
      if (result.answer != CloudServerCheck::Answer::Reachable) {
        self->showDatabaseMessage(result.text + QStringLiteral("\nThe sync stays where it was."));
        return;
      }
      self->keepServer(complete);
    });
  });
}

void SettingsSyncingStatusController::keepServer(const PostgresServerAddress& server) {
  // The password is kept first, and the server is remembered in the defaults only once the keyring
  // confirms it; this order lets the placeholder claim a kept password.
  askKeyring<bool>(
      [server](SecretStore& store) { return CloudServerSettings::keepPassword(store, server); },
      [this, server](bool kept) {
        if (!kept) {
          showDatabaseMessage(QStringLiteral(
              "The keyring did not keep the password, so the sync stays where it was. Check that "
              "a keyring runs (such as GNOME Keyring or KWallet), and answer it if it asks for a "
              "password."));
          return;
        }
        CloudServerSettings::rememberServer(UserDefaults::standard(), server);
        // The typed password leaves the screen once it is kept, and the placeholder says where it
        // went.
        ui_->passwordField->clear();
        ui_->passwordField->setPlaceholderText(kKeptInKeyring);
        switchDatabase(server);
      });
}

void SettingsSyncingStatusController::switchDatabase(const std::optional<PostgresServerAddress>& server) {
  // The place text serves both the message without a switcher and the result message, e.g. "Sync
  // uses this computer only."
  const QString place = server ? QStringLiteral("the PostgreSQL server: ") + serverName(*server)
                               : QStringLiteral("this computer only");
  const DatabaseSwitcher switcher = installedSwitcher.get();
  if (!switcher) {
    // Without a switcher the choice is already stored, and only the next start applies it.
    showDatabaseMessage(QStringLiteral("Sync uses %1 from the next start of Tidewell.").arg(place));
    return;
  }
  setDatabaseBusy(true);
  // The progress window deletes itself on close, so progress_ is a QPointer and may be null when
  // the switcher answers.
  progress_ = new ProgressController(window());
  progress_->setAttribute(Qt::WA_DeleteOnClose);
  progress_->begin(server ? QStringLiteral("Moving the sync to the PostgreSQL server…")
                          : QStringLiteral("Moving the sync to this computer…"));
  QPointer<SettingsSyncingStatusController> self(this);
  // The switcher calls back once, on any thread, and the result is posted to the GUI queue.
  switcher([self, place](std::optional<QString> problem) {
    MainQueue::async([self, place, problem] {
      if (!self) return;
      if (self->progress_) self->progress_->end();
      self->setDatabaseBusy(false);
      QString text = QStringLiteral("Sync uses %1.").arg(place);
      // A problem does not undo the switch: the message names the new place and adds the reason.
      if (problem)
        text += QStringLiteral(
                    "\nThe first sync there did not complete: %1\nIt is tried again with the next sync.")
                    .arg(*problem);
      self->showDatabaseMessage(text);
      // The statistics are reloaded, since they now describe the database in use.
      self->loadStatus();
    });
  });
}

// ------------------------------------------------------------ statistics

void SettingsSyncingStatusController::loadStatus() {
  StatisticsProvider provider = installedProvider.get();
  if (!provider) provider = storeStatistics;
  QPointer<SettingsSyncingStatusController> self(this);
  provider([self](QString text) {
    MainQueue::async([self, text] {
      if (self) self->showStatus(text);
    });
  });
}

void SettingsSyncingStatusController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadStatus();
}

void SettingsSyncingStatusController::showStatus(const QString& text) {
  QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  monospaced.setPointSize(12);
  monospaced.setWeight(QFont::DemiBold);
  ui_->statusLabel->setFont(monospaced);
  // lastStatus_ keeps the text as delivered, so copy puts it on the clipboard untrimmed.
  lastStatus_ = text;
  QString shown = text;
  while (shown.startsWith(QLatin1Char('\n'))) shown.remove(0, 1);
  while (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  // Only the shown text loses its leading and trailing newlines, so "\n\nA\nB\n" shows as "A\nB".
  ui_->statusLabel->setText(shown);
}

void SettingsSyncingStatusController::copy() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(lastStatus_);
}

}  // namespace tidewell
