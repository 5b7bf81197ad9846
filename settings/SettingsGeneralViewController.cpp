/*
 * Runs the General pane, tying its controls to application hooks, sync services and the search
 * index. The line under the sync switch comes from the static lastSyncLine and lastSyncText, fed
 * from Settings. It is refreshed at construction, on "itemsUpdated", and whenever
 * "defaultUseCloudKit" changes, each time on the main queue behind a QPointer. Two maintenance
 * buttons either move the stored last sync date back or start the next sync after a short colour
 * flash. Emptying the search index runs on a worker thread; the result comes back on the main
 * queue and is announced with spotlightIndexDeleted.
 */
#include "settings/SettingsGeneralViewController.h"

#include "mutations/MutationManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/AppKitCommon.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/SyncManager.h"
#include "settings/InstalledHook.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "ui_SettingsGeneralViewController.h"
#include "window/ApplicationHooks.h"

#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace tidewell {
namespace {

// One eraser for the whole process, set by setSearchIndexEraser. deleteSpotlightIndex copies it
// when the button is pressed, so a later set does not change a deletion that is already running.
InstalledHook<SettingsGeneralViewController::SearchIndexEraser> installedEraser;

// Above this many days the automatic snapshot restore is switched off, and the
// maintenance button must not switch it back on by the back door.
constexpr qint64 kLargestSnapshotThreshold = 998;

}  // namespace

void SettingsGeneralViewController::setSearchIndexEraser(SearchIndexEraser eraser) {
  installedEraser.set(std::move(eraser));
}

SettingsGeneralViewController::SettingsGeneralViewController(QWidget* parent)
    : SettingsViewController(parent), ui_(std::make_unique<Ui::SettingsGeneralViewController>()) {
  ui_->setupUi(this);
  bindForm();
  connect(ui_->useCloudKitCheck, &QCheckBox::clicked, this, [this] { iCloudSyncPreferenceClicked(); });
  connect(ui_->appIconPopup, &QComboBox::activated, this, [this] { handleAppIconChange(); });
  connect(ui_->reactivationPopup, &QComboBox::activated, this, [this] { changeReactivation(); });
  connect(ui_->changeLastSyncDateButton, &QPushButton::clicked, this, [this] { changeLastSyncDate(); });
  connect(ui_->changeNextSyncDateButton, &QPushButton::clicked, this, [this] { changeNextSyncDate(); });
  connect(ui_->deleteSpotlightIndexButton, &QPushButton::clicked, this, [this] { deleteSpotlightIndex(); });
  connect(ui_->infoButton, &QPushButton::clicked, this, [] { openHelpSettingsPage(); });
  ui_->infoButton->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));
  // Plain text, so the date line is never read as rich text markup.
  ui_->lastSyncDateTextField->setTextFormat(Qt::PlainText);

  QPointer<SettingsGeneralViewController> self(this);
  // New items can mean a new sync or refresh date, so the line is rebuilt.
  itemsObserver_ = NotificationCenter::defaultCenter().addObserver(QString(NotificationName::itemsUpdated),
                                                                   QVariant(), [self](const Notification&) {
                                                                     MainQueue::async([self] {
                                                                       if (self) self->showLastSyncDate();
                                                                     });
                                                                   });
  // The switch may change here, through its binding, or in the welcome window.
  syncSwitchObserver_ =
      UserDefaults::standard().addObserver(QStringLiteral("defaultUseCloudKit"), [self](const QString&) {
        MainQueue::async([self] {
          if (self) self->showLastSyncDate();
        });
      });
  // Fills the line once at construction; the observers keep it current after that.
  showLastSyncDate();
}

SettingsGeneralViewController::~SettingsGeneralViewController() {
  NotificationCenter::defaultCenter().removeObserver(itemsObserver_);
  UserDefaults::standard().removeObserver(syncSwitchObserver_);
}

QString SettingsGeneralViewController::lastSyncText(const std::optional<QDateTime>& date,
                                                    const QDateTime& now) {
  // A missing or invalid date reads "Unknown" in every caller.
  if (!date || !date->isValid()) return QStringLiteral("Unknown");
  const QDateTime local = date->toLocalTime();
  // Counts calendar days between local dates, not 24-hour spans. A sync at 23:50 seen at 00:10
  // gives 1, "Yesterday". A date in the future gives a negative count, and anything beyond one day
  // either way falls through to the short date.
  const qint64 days = local.date().daysTo(now.toLocalTime().date());
  // Keeps only the part of the long time format before its first space, dropping whatever the
  // locale puts after it.
  const QString time = QLocale().toString(local.time(), QLocale::LongFormat).section(QLatin1Char(' '), 0, 0);
  if (days == 0) return QStringLiteral("Today, ") + time;
  if (days == 1) return QStringLiteral("Yesterday, ") + time;
  if (days == -1) return QStringLiteral("Tomorrow, ") + time;
  return QLocale().toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") + time;
}

QString SettingsGeneralViewController::lastSyncLine(bool syncOn, const std::optional<QDateTime>& lastSync,
                                                    const std::optional<QDateTime>& lastRefresh,
                                                    const QDateTime& now) {
  // With sync on, the last sync is always shown, as "Unknown" if it never happened.
  if (syncOn) return QStringLiteral("Last sync: ") + lastSyncText(lastSync, now);
  // With sync off and no valid refresh date, the line names no date at all.
  if (!lastRefresh || !lastRefresh->isValid()) return QStringLiteral("Sync is off.");
  return QStringLiteral("Sync is off. Last refresh: %1").arg(lastSyncText(lastRefresh, now));
}

void SettingsGeneralViewController::showLastSyncDate() {
  Settings& settings = Settings::shared();
  ui_->lastSyncDateTextField->setText(
      lastSyncLine(settings.defaultUseCloudKit(), settings.defaultLastSyncDate(),
                   settings.defaultLastDownloadDate(), QDateTime::currentDateTime()));
}

void SettingsGeneralViewController::iCloudSyncPreferenceClicked() {
  // Switching off ends here; only a switch that is now on asks for the account check.
  if (!UserDefaults::standard().boolForKey(QStringLiteral("defaultUseCloudKit"))) return;
  const auto& check = ApplicationHooks::shared().checkCloudAccountStatus;
  // Passes true while the mutation zones have not yet been checked. The hook may be empty, and
  // then nothing happens.
  if (check) check(!MutationManager::shared().zonesChecked());
}

void SettingsGeneralViewController::deleteSpotlightIndex() {
  // Disabled until the result arrives, so a second press cannot start another worker.
  ui_->deleteSpotlightIndexButton->setEnabled(false);
  const SearchIndexEraser eraser = installedEraser.get();
  QPointer<SettingsGeneralViewController> self(this);
  // Waiting for a running indexing batch to end its cancellation can take a
  // while: it happens on a worker, and the pane hears back on the main queue.
  QThread* worker = QThread::create([self, eraser] {
    OperationQueue& indexQueue = SyncManager::shared().indexQueue();
    indexQueue.cancelAllOperations();
    indexQueue.waitUntilAllOperationsAreFinished();
    const std::optional<QString> failure =
        eraser ? eraser() : std::optional<QString>(QStringLiteral("No search index is installed."));
    // The last index date is cleared only when the eraser reports success.
    if (!failure) UserDefaults::standard().removeObjectForKey(QStringLiteral("spotlightLastIndexDate"));
    MainQueue::async([self, failure] {
      if (!self) return;
      if (failure) {
        self->ui_->deleteSpotlightIndexButton->setEnabled(true);
        AppKitCommon::showMessage(QStringLiteral("The search index entries could not be deleted"), *failure,
                                  self->window(), 0);
        emit self->spotlightIndexDeleted(false);
        return;
      }
      AppKitCommon::showMessage(QStringLiteral("Tidewell search index entries are successfully deleted"),
                                QString(), self->window(), 2);
      // The button returns two seconds after the success message. With self as the timer's
      // context, the call is dropped if the pane is destroyed first.
      QTimer::singleShot(2000, self, [self] {
        self->ui_->deleteSpotlightIndexButton->setEnabled(true);
        emit self->spotlightIndexDeleted(true);
      });
    });
  });
  // The thread object deletes itself once its function has returned.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void SettingsGeneralViewController::handleAppIconChange() {
  if (const auto& changed = ApplicationHooks::shared().appIconChanged) changed();
  // Tracks the icon setting as it is stored after the hook has run.
  DiagnosticsClient::shared().trackEvent(
      QStringLiteral("handleAppIconChange ") +
      QString::number(UserDefaults::standard().integerForKey(QStringLiteral("defaultDockApplicationIcon"))));
}

void SettingsGeneralViewController::changeLastSyncDate() {
  // A threshold of 7 days moves the last sync to now minus 7 × 86400 seconds, in UTC. The field is
  // then redrawn and flashes red.
  qint64 threshold = UserDefaults::standard().integerForKey(QStringLiteral("snapshotThreshold"));
  if (threshold == 0) threshold = 4;
  if (threshold > kLargestSnapshotThreshold) return;
  Settings::shared().setDefaultLastSyncDate(
      QDateTime::currentDateTimeUtc().addSecs(-threshold * 24 * 60 * 60));
  showLastSyncDate();
  flashLastSyncDate(Qt::red);
}

void SettingsGeneralViewController::changeNextSyncDate() {
  // initNextSync(5) runs only when the one-second green flash ends, just before the colour is
  // reset.
  flashLastSyncDate(QColor(0x28, 0xa7, 0x45), [] { SyncManager::shared().initNextSync(5); });
}

void SettingsGeneralViewController::flashLastSyncDate(const QColor& colour,
                                                      std::function<void()> afterwards) {
  QLabel* field = ui_->lastSyncDateTextField;
  // The colour is set through a style sheet and cleared after a second. The timer's context is the
  // label, so nothing runs once the label is gone. If the button is pressed twice within a second,
  // the first timer clears the colour that the second press set.
  field->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
  QTimer::singleShot(1000, field, [field, afterwards] {
    if (afterwards) afterwards();
    field->setStyleSheet(QString());
  });
}

void SettingsGeneralViewController::changeReactivation() {
  const ApplicationHooks& hooks = ApplicationHooks::shared();
  // Item data 0 removes the tray item, and any other value installs it. Missing item data converts
  // to 0, so it also removes. An empty hook does nothing.
  const auto& change = ui_->reactivationPopup->currentData().toLongLong() == 0 ? hooks.removeStatusItem
                                                                               : hooks.installStatusItem;
  if (change) change();
}

}  // namespace tidewell
