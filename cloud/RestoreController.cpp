/*
 * A window-modal restore wizard over stacked pages, each page but the first served by a
 * RestoreStepController and walked with Next and Previous. Reaching the last page starts the
 * restore through starter_ when set, otherwise through the manager. The manager's restore
 * notifications are moved to the main queue and update the progress page: the close event accepts
 * the dialog, an error swaps the progress indicator for an error image. The selected backup is
 * held by the manager, cleared at each opening, and gates Next on the choice page.
 */
#include "cloud/RestoreController.h"

#include "window/ApplicationHooks.h"
#include "cloud/RestoreManager.h"
#include "cloud/RestoreStepController.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/SyncManager.h"
#include "store/Settings.h"
#include "ui_RestoreController.h"

#include <QFileDialog>
#include <QPointer>
#include <QStyle>

namespace tidewell {
namespace {

// Index of the page where the backup is chosen; Next stays disabled there until one is selected.
constexpr int kChoicePage = 2;

}  // namespace

RestoreController::RestoreController(QWidget* parent, RestoreManager* manager)
    : QDialog(parent), ui_(std::make_unique<Ui::RestoreController>()), manager_(manager ? manager : RestoreManager::shared()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("restoreWizard"));
  setWindowModality(Qt::WindowModal);
  // The introduction icon is twice the message-box icon metric, and the progress image is half
  // that size.
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize) * 2;
  const QPixmap introduction = QIcon::fromTheme(QStringLiteral("document-revert"),
                                                style()->standardIcon(QStyle::SP_BrowserReload))
                                    .pixmap(iconSize, iconSize);
  ui_->introductionIcon->setPixmap(introduction);
  // The width comes from the pixmap's device-independent size plus 4, so high-DPI pixmaps are not
  // measured in device pixels.
  ui_->introductionIcon->setFixedWidth(int(introduction.deviceIndependentSize().width()) + 4);
  // The summary reads as part of the page, not as a box of its own.
  ui_->summaryTable->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; }"));
  ui_->progressImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(iconSize / 2, iconSize / 2));
  ui_->progressImage->hide();

  // steps_ is indexed by page, and slot 0 is null for the introduction, so stepController(0) gives
  // null and the title falls back to "Introduction". Element lists are positional: the summary
  // table sits in the fourth slot.
  steps_ = {nullptr,
            new RestoreStepController(ui_->precautionsPage, {ui_->precautionsText}, this),
            new RestoreStepController(ui_->choicePage, {ui_->choiceText}, this),
            new RestoreStepController(ui_->summaryPage, {nullptr, nullptr, nullptr, ui_->summaryTable}, this),
            new RestoreStepController(ui_->progressPage,
                                      {ui_->progressText, ui_->progressIndicator, ui_->progressImage}, this)};
  for (RestoreStepController* step : steps_)
    if (step) step->setBackupSource([this] { return manager_ ? manager_->selectedBackup() : std::nullopt; });

  connect(ui_->nextButton, &QPushButton::clicked, this, &RestoreController::next);
  connect(ui_->previousButton, &QPushButton::clicked, this, &RestoreController::previous);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &RestoreController::cancel);
  connect(ui_->helpButton, &QPushButton::clicked, this, &RestoreController::showHelp);
  connect(ui_->selectBackupButton, &QPushButton::clicked, this, &RestoreController::selectBackup);

  // Each opening starts without a choice.
  if (manager_) manager_->setSelectedBackup(std::nullopt);
  // The QPointer drops queued events that arrive after the dialog is deleted on close.
  QPointer<RestoreController> self(this);
  observer_ = NotificationCenter::defaultCenter().addObserver(
      RestoreManager::restoreNotification, QVariant(), [self](const Notification& note) {
        const QVariant object = note.object();
        MainQueue::async([self, object] {
          if (self) self->applyRestoreEvent(object);
        });
      });
  showPage(0);
}

// The observer is removed so no notification reaches a destroyed dialog.
RestoreController::~RestoreController() { NotificationCenter::defaultCenter().removeObserver(observer_); }

RestoreController* RestoreController::present(QWidget* window) {
  // The wizard deletes itself when closed, and open() returns at once, so the returned pointer is
  // valid only until the dialog closes.
  auto* wizard = new RestoreController(window);
  wizard->setAttribute(Qt::WA_DeleteOnClose);
  wizard->open();
  return wizard;
}

int RestoreController::selectedPage() const { return ui_->pages->currentIndex(); }
int RestoreController::pageCount() const { return ui_->pages->count(); }

RestoreStepController* RestoreController::stepController(int page) const {
  // A page outside steps_ gives null.
  return page >= 0 && page < int(steps_.size()) ? steps_[size_t(page)] : nullptr;
}

void RestoreController::showPage(int page) {
  ui_->pages->setCurrentIndex(page);
  if (RestoreStepController* step = stepController(page)) step->viewDidAppear();
  updateButtons();
}

void RestoreController::next() {
  const int last = pageCount() - 1;
  if (selectedPage() >= last) return;
  showPage(selectedPage() + 1);
  // Arriving on the last page starts the restore at once, and Next is refused there, so each
  // arrival starts it once. With five pages, Next on page 3 shows page 4 and starts.
  if (selectedPage() == last) {
    if (starter_)
      starter_();
    else if (manager_)
      manager_->startRestore();
  }
  updateButtons();
}

void RestoreController::previous() {
  if (selectedPage() <= 0) return;
  showPage(selectedPage() - 1);
}

void RestoreController::cancel() { reject(); }

void RestoreController::showHelp() {
  if (const auto& openHelp = ApplicationHooks::shared().openBackupHelp) openHelp();
}

void RestoreController::updateButtons() {
  const int page = selectedPage();
  const int last = pageCount() - 1;
  const bool hasBackup = manager_ && manager_->selectedBackup().has_value();
  // Next is enabled on the choice page only with a selected backup, and on every other page except
  // the last.
  ui_->nextButton->setEnabled(page == kChoicePage ? hasBackup : page != last);
  // Past the introduction Cancel takes the place of Help.
  ui_->helpButton->setVisible(page <= 0);
  auto* row = ui_->buttonRow;
  row->removeWidget(ui_->cancelButton);
  // Cancel moves to the start of the button row past the introduction and sits at index 2 on it.
  row->insertWidget(page > 0 ? 0 : 2, ui_->cancelButton);
  // "Restore" shows when page > last - 2: with five pages, on pages 3 and 4.
  ui_->nextButton->setText(page > last - 2 ? QStringLiteral("Restore") : QStringLiteral("Next"));
  // Previous is disabled on the last page, so there is no going back once the restore has started.
  ui_->previousButton->setEnabled(page > 0 && page < last);
  if (RestoreStepController* step = stepController(page)) {
    ui_->titleField->setText(step->title());
    if (page == last) {
      // On the last page Cancel is disabled and the indicator spins with range 0–0, until a close
      // or error event enables Cancel again.
      ui_->cancelButton->setEnabled(false);
      if (step->progressIndicator()) step->progressIndicator()->setRange(0, 0);
    }
  } else {
    ui_->titleField->setText(QStringLiteral("Introduction"));
  }
}

void RestoreController::selectBackup() {
  auto* panel = new QFileDialog(this, QStringLiteral("Please select a Tidewell Backup file"));
  panel->setObjectName(QStringLiteral("backupPanel"));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setWindowModality(Qt::WindowModal);
  panel->setFileMode(QFileDialog::ExistingFile);
  panel->setNameFilter(QStringLiteral("Tidewell Backup (*.tdwb)"));
  panel->setLabelText(QFileDialog::Accept, QStringLiteral("Restore"));
  panel->setDirectory(Paths::documents());
  connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) {
    // An empty path changes nothing.
    if (!path.isEmpty()) chooseBackup(path);
  });
  panel->open();
}

void RestoreController::chooseBackup(const QString& path) {
  if (manager_) manager_->setSelectedBackup(path);
  if (RestoreStepController* step = stepController(kChoicePage))
    step->textField()->setText(RestoreStepController::homeForm(path));
  QPointer<RestoreController> self(this);
  // The button update and focus wait for the main queue and are skipped if the dialog is gone by
  // then.
  MainQueue::async([self] {
    if (!self) return;
    self->updateButtons();
    self->ui_->nextButton->setFocus();
  });
}

void RestoreController::applyRestoreEvent(const QVariant& object) {
  // Notifications whose object is not a string are ignored.
  if (object.typeId() != QMetaType::QString) return;
  RestoreStepController* progress = stepController(pageCount() - 1);
  if (!progress) return;
  const QString text = object.toString();
  // The manager's iCloud choice is read first and written back to the settings on both the close
  // and the error path.
  const bool cloudSync = manager_ && manager_->useCloudKit();
  if (text == RestoreManager::closeEvent) {
    ui_->cancelButton->setEnabled(true);
    Settings::shared().setDefaultUseCloudKit(cloudSync);
    accept();
    return;
  }
  // An error clears the restore-in-progress flag and shows the error image in place of the
  // indicator; its text is then shown below like any other event.
  if (text.startsWith(RestoreManager::errorPrefix)) {
    ui_->cancelButton->setEnabled(true);
    Settings::shared().setDefaultUseCloudKit(cloudSync);
    SyncManager::shared().setRestoreInProgress(false);
    progress->progressIndicator()->hide();
    progress->imageView()->show();
  }
  progress->textField()->setText(text);
}

}  // namespace tidewell
