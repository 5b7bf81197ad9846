/*
 * Lists the user's non-system folders from the store. Each item carries its guid and whether the
 * folder held no feed when it was loaded. Delete is enabled only for an empty folder and passes
 * the deletion to the mutation manager. Observers are added when the dialog is shown and removed
 * on hide and in the destructor. Through them, mutation feedback reloads the list or shows a
 * deletion refusal, feedsUpdated reloads it, and a snapshot restore closes the dialog.
 */
#include "subscriptions/ManageFoldersViewController.h"

#include "mutations/MutationFeedback.h"
#include "mutations/MutationManager.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Category.h"
#include "store/CoreDataStackManager.h"
#include "store/NotificationNames.h"
#include "subscriptions/SheetAlert.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tidewell {

namespace {

constexpr int kGuidRole = Qt::UserRole;
// kEmptyRole holds whether the folder had no feeds when the list was last loaded.
constexpr int kEmptyRole = Qt::UserRole + 1;

// Queries the store again so the deletion acts on the current object rather than a pointer kept
// since loading. Returns null when there is no context or no folder has that guid.
Category* folderWithGuid(const QString& guid) {
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  if (!context) return nullptr;
  const auto found = context->fetch(
      FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("guid == %@"), {guid})));
  return found.empty() ? nullptr : qobject_cast<Category*>(found.front());
}

}  // namespace

ManageFoldersViewController::ManageFoldersViewController(QWidget* parentWindow) : QDialog(parentWindow) {
  setObjectName(QStringLiteral("ManageFoldersViewController"));
  setWindowTitle(QStringLiteral("Manage Folders"));
  setWindowModality(Qt::WindowModal);
  resize(360, 320);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  // With single selection, deleteFolder only ever acts on the current item.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(this);
  deleteButton_ = buttons->addButton(QStringLiteral("Delete Folder"), QDialogButtonBox::DestructiveRole);
  deleteButton_->setObjectName(QStringLiteral("deleteFolderButton"));
  deleteButton_->setEnabled(false);
  buttons->addButton(QDialogButtonBox::Close);
  layout->addWidget(buttons);
  // The Close button's rejected signal closes the dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(deleteButton_, &QPushButton::clicked, this, &ManageFoldersViewController::deleteFolder);
  connect(list_, &QListWidget::itemSelectionChanged, this, &ManageFoldersViewController::updateDeleteButton);
}

ManageFoldersViewController::~ManageFoldersViewController() {
  stopObserving();
}

void ManageFoldersViewController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The list reloads on every showing, because the same dialog is shown again.
  loadFolders();
  // A non-empty list means the observers have been in place since the last hide. Registering again
  // would reload or alert twice per notification.
  if (!observers_.empty()) return;
  auto& center = NotificationCenter::defaultCenter();
  observers_.push_back(
      center.addObserver(MutationFeedback::groupMutationFeedBack, QVariant(), TargetQueue::main(),
                         [this](const Notification& note) { applyFeedback(note.userInfo()); }));
  // The list follows the store: a deleted folder leaves it by itself.
  observers_.push_back(center.addObserver(NotificationName::feedsUpdated, QVariant(), TargetQueue::main(),
                                          [this](const Notification&) { loadFolders(); }));
  observers_.push_back(center.addObserver(QStringLiteral("snapshotRestorePrepare"), QVariant(),
                                          TargetQueue::main(), [this](const Notification&) { reject(); }));
}

void ManageFoldersViewController::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // After hiding, feedback from a deletion that finishes later is no longer shown.
  stopObserving();
}

void ManageFoldersViewController::stopObserving() {
  for (const auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  observers_.clear();
}

void ManageFoldersViewController::loadFolders() {
  // The selection is saved by guid before clear deletes the items, and restored below if that
  // folder remains.
  const QString selected =
      list_->currentItem() ? list_->currentItem()->data(kGuidRole).toString() : QString();
  list_->clear();
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  if (!context) return;
  const auto folders = context->fetch(
      FetchRequest(Category::entity(), {}, {SortDescriptor(QStringLiteral("title"), true, true)}));
  for (ManagedObject* object : folders) {
    auto* folder = qobject_cast<Category*>(object);
    if (!folder || folder->system().value_or(false) || !folder->guid()) continue;
    // A folder with no title is shown under its guid.
    auto* item = new QListWidgetItem(folder->title().value_or(*folder->guid()), list_);
    item->setData(kGuidRole, *folder->guid());
    // The empty flag is a snapshot taken at load time; the feedsUpdated reload refreshes it.
    item->setData(kEmptyRole, folder->categoryChannels().empty());
    item->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
    if (*folder->guid() == selected) list_->setCurrentItem(item);
  }
  updateDeleteButton();
}

QStringList ManageFoldersViewController::folderTitles() const {
  QStringList titles;
  for (int row = 0; row < list_->count(); ++row) titles << list_->item(row)->text();
  return titles;
}

void ManageFoldersViewController::selectFolder(const QString& title) {
  const auto found = list_->findItems(title, Qt::MatchExactly);
  if (!found.isEmpty()) list_->setCurrentItem(found.first());
}

bool ManageFoldersViewController::deleteEnabled() const {
  return deleteButton_->isEnabled();
}

void ManageFoldersViewController::updateDeleteButton() {
  const QListWidgetItem* item = list_->currentItem();
  // With no current item the button is left as it is. deleteFolder checks for a current item
  // again, so a click then does nothing.
  if (!item) return;
  deleteButton_->setEnabled(item->data(kEmptyRole).toBool());
}

void ManageFoldersViewController::deleteFolder() {
  const QListWidgetItem* item = list_->currentItem();
  // Both a current item and an enabled button are needed, so a direct call cannot delete a folder
  // that holds feeds.
  if (!item || !deleteButton_->isEnabled()) return;
  if (Category* folder = folderWithGuid(item->data(kGuidRole).toString()))
    MutationManager::shared().deleteGroup(*folder);
  // The button is disabled right after the request so a second click cannot queue the same
  // deletion. The reload on success sets it again.
  deleteButton_->setEnabled(false);
}

void ManageFoldersViewController::applyFeedback(const QVariantMap& userInfo) {
  // On success the deleted folder leaves the list through a reload.
  if (userInfo.value(MutationFeedback::resultKey).toBool()) {
    loadFolders();
    return;
  }
  const QVariant message = userInfo.value(MutationFeedback::messageKey);
  const QVariant information = userInfo.value(MutationFeedback::informationKey);
  // Feedback is shown only when both the message and the information are strings.
  if (message.typeId() != QMetaType::QString || information.typeId() != QMetaType::QString) return;
  // Only the deletion's refusals belong here; other folder sheets show their own.
  if (!message.toString().contains(QLatin1String("deleted"))) return;
  // The alert opens without blocking, and closing it needs no further handling.
  auto* alert = makeSheetAlert(this, QMessageBox::Critical, QString());
  alert->setText(message.toString());
  alert->setInformativeText(information.toString());
  alert->open();
}

}  // namespace tidewell
