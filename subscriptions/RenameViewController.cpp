/*
 * A rename sheet for either a folder or a feed, chosen through setSource. Save stays enabled only
 * for a usable title that differs from the old one. A feed rename is passed to the mutation
 * manager, queues a themeChanged post and closes the sheet at once. A folder rename waits for the
 * mutation feedback, which closes the sheet on success or shows a warning that a single-shot timer
 * clears. Observers live from the constructor to the destructor, and a snapshot restore closes the
 * sheet.
 */
#include "subscriptions/RenameViewController.h"

#include "mutations/MutationFeedback.h"
#include "mutations/MutationManager.h"
#include "platform/runtime/MainQueue.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/NotificationNames.h"
#include "subscriptions/SheetText.h"
#include "ui_RenameViewController.h"

namespace tidewell {

RenameViewController::RenameViewController(QWidget* parentWindow)
    : QDialog(parentWindow), ui_(std::make_unique<Ui::RenameViewController>()) {
  ui_->setupUi(this);
  setWindowModality(Qt::WindowModal);
  // The warning clears kWarningMilliseconds after it was last shown, because each new warning
  // restarts the timer.
  warningTimer_.setSingleShot(true);
  warningTimer_.setInterval(kWarningMilliseconds);
  connect(&warningTimer_, &QTimer::timeout, ui_->feedbackLabel, &QLabel::clear);
  connect(ui_->newTitleField, &QLineEdit::textChanged, this, &RenameViewController::updateSaveButton);
  connect(ui_->saveButton, &QPushButton::clicked, this, &RenameViewController::saveTitle);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  auto& center = NotificationCenter::defaultCenter();
  observers_.push_back(
      center.addObserver(MutationFeedback::groupMutationFeedBack, QVariant(), TargetQueue::main(),
                         [this](const Notification& note) { applyFeedback(note.userInfo()); }));
  observers_.push_back(center.addObserver(QStringLiteral("snapshotRestorePrepare"), QVariant(),
                                          TargetQueue::main(), [this](const Notification&) { reject(); }));
}

RenameViewController::~RenameViewController() {
  for (const auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
}

void RenameViewController::setSource(ManagedObject* source) {
  category_ = qobject_cast<Category*>(source);
  // The source is tried as a folder first. A source that is neither a folder nor a feed leaves
  // both pointers null, so saving does nothing.
  channel_ = category_ ? nullptr : qobject_cast<Channel*>(source);
  const std::optional<QString> title = category_  ? category_->title()
                                       : channel_ ? channel_->title()
                                                  : std::nullopt;
  // A source with no title leaves the label and the field untouched.
  if (!title) return;
  oldTitle_ = title;
  ui_->originalTitleLabel->setText(QStringLiteral("Rename '") + *title + QStringLiteral("' to:"));
  ui_->newTitleField->setText(*title);
  // The whole text is selected so that typing replaces the old title.
  ui_->newTitleField->selectAll();
  updateSaveButton();
}

bool RenameViewController::canSave(const QString& text, const std::optional<QString>& oldTitle) {
  // An unchanged title cannot be saved, e.g. old "News" and text "News" gives false. Any other
  // text is judged by SheetText.
  if (oldTitle && text == *oldTitle) return false;
  return SheetText::isUsableTitle(text);
}

void RenameViewController::updateSaveButton() {
  ui_->saveButton->setEnabled(canSave(ui_->newTitleField->text(), oldTitle_));
}

void RenameViewController::setTitleText(const QString& text) {
  ui_->newTitleField->setText(text);
}
bool RenameViewController::saveEnabled() const {
  return ui_->saveButton->isEnabled();
}
QString RenameViewController::feedbackText() const {
  return ui_->feedbackLabel->text();
}
QString RenameViewController::originalTitleText() const {
  return ui_->originalTitleLabel->text();
}

void RenameViewController::saveTitle() {
  // This guards calls made while Save is disabled, such as direct calls.
  if (!saveEnabled()) return;
  const QString title = ui_->newTitleField->text();
  if (category_) {
    // The sheet stays open for a folder; applyFeedback closes it on success or shows the refusal.
    MutationManager::shared().renameGroup(*category_, title);
    return;
  }
  if (!channel_) return;
  MutationManager::shared().renameFeed(*channel_, title);
  // The sidebar and the lists draw the feed's title anew.
  MainQueue::async([] { NotificationCenter::defaultCenter().post(NotificationName::themeChanged); });
  accept();
}

void RenameViewController::applyFeedback(const QVariantMap& userInfo) {
  // Feedback is ignored while the sheet is hidden, because its observers live as long as the
  // dialog.
  if (!isVisible() || userInfo.isEmpty()) return;
  const QVariant result = userInfo.value(MutationFeedback::resultKey);
  // Only a real bool true counts as success. The field is cleared so the next opening does not
  // show the old text before setSource fills it.
  if (result.typeId() == QMetaType::Bool && result.toBool()) {
    ui_->newTitleField->clear();
    accept();
    return;
  }
  const QVariant message = userInfo.value(MutationFeedback::messageKey);
  // A message that is not a string is ignored, and any warning already shown stays.
  if (message.typeId() != QMetaType::QString) return;
  ui_->feedbackLabel->setText(SheetText::warning(message.toString()));
  // Restarting the timer gives each new warning its full time on screen.
  warningTimer_.start();
}

}  // namespace tidewell
