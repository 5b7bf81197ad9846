/*
 * Creates a folder from the typed title by queueing a group-add operation on the sync service
 * queue, then waits for the group mutation feedback notification to decide the outcome. Success
 * clears the field and accepts the sheet; a refusal shows the warning and starts the single-shot
 * hint timer, which brings the hint back after kHintDelayMilliseconds. A snapshot restore cancels
 * the sheet. Both observers are removed in the destructor because their handlers capture `this`.
 */
#include "subscriptions/AddFolderViewController.h"

#include "mutations/MutationAddGroupOperation.h"
#include "mutations/MutationFeedback.h"
#include "refresh/SyncManager.h"
#include "subscriptions/SheetText.h"
#include "ui_AddFolderViewController.h"

namespace tidewell {

AddFolderViewController::AddFolderViewController(QWidget* parentWindow)
    : QDialog(parentWindow), ui_(std::make_unique<Ui::AddFolderViewController>()) {
  ui_->setupUi(this);
  setWindowModality(Qt::WindowModal);
  hintTimer_.setSingleShot(true);
  hintTimer_.setInterval(kHintDelayMilliseconds);
  connect(&hintTimer_, &QTimer::timeout, this, &AddFolderViewController::showHint);
  // Save is enabled only while SheetText accepts the title, and saveTitle checks that same button
  // state, so calling it with an unusable title does nothing.
  connect(ui_->newTitleField, &QLineEdit::textChanged, this,
          [this](const QString& text) { ui_->saveButton->setEnabled(SheetText::isUsableTitle(text)); });
  connect(ui_->saveButton, &QPushButton::clicked, this, &AddFolderViewController::saveTitle);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto& center = NotificationCenter::defaultCenter();
  observers_.push_back(
      center.addObserver(MutationFeedback::groupMutationFeedBack, QVariant(), TargetQueue::main(),
                         [this](const Notification& note) { applyFeedback(note.userInfo()); }));
  observers_.push_back(center.addObserver(QStringLiteral("snapshotRestorePrepare"), QVariant(),
                                          TargetQueue::main(), [this](const Notification&) { reject(); }));
}

AddFolderViewController::~AddFolderViewController() {
  for (const auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
}

void AddFolderViewController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui_->newTitleField->clear();
  ui_->newTitleField->setFocus();
  // Each appearance starts with an empty field and the hint.
  showHint();
}

void AddFolderViewController::showHint() {
  ui_->feedbackLabel->setForegroundRole(QPalette::PlaceholderText);
  ui_->feedbackLabel->setText(hint);
}

void AddFolderViewController::setTitleText(const QString& text) {
  ui_->newTitleField->setText(text);
}
bool AddFolderViewController::saveEnabled() const {
  return ui_->saveButton->isEnabled();
}
QString AddFolderViewController::feedbackText() const {
  return ui_->feedbackLabel->text();
}

void AddFolderViewController::saveTitle() {
  if (!saveEnabled()) return;
  // The sheet stays open after queueing; it closes only once feedback reports success.
  SyncManager::shared().serviceQueue().addOperation(
      std::make_shared<MutationAddGroupOperation>(ui_->newTitleField->text(), true));
}

void AddFolderViewController::applyFeedback(const QVariantMap& userInfo) {
  if (!isVisible()) return;
  const QVariant result = userInfo.value(MutationFeedback::resultKey);
  // A result that is not a bool leaves the sheet as it is.
  if (result.typeId() != QMetaType::Bool) return;
  if (result.toBool()) {
    ui_->newTitleField->clear();
    accept();
    return;
  }
  // A message that is not a string leaves the label's earlier text, in window colour, until the
  // timer restores the hint.
  ui_->feedbackLabel->setForegroundRole(QPalette::WindowText);
  const QVariant message = userInfo.value(MutationFeedback::messageKey);
  if (message.typeId() == QMetaType::QString)
    ui_->feedbackLabel->setText(SheetText::warning(message.toString()));
  hintTimer_.start();
}

}  // namespace tidewell
