/*
 * Shows every non-system feed as a table row: the title, the stored archived date, and a checkable
 * notify box. The feed guid is kept in item roles. loadSubscriptions rebuilds the rows from the
 * store. Any box change, whether by hand, through the all/none buttons or through the context
 * menu, puts the feed's guid into mutated_. save sends all rows, each marked as touched or not, to
 * a SelectBackgroundAppRefreshOperation on the sync service queue and closes the dialog. Deletion
 * asks through a sheet alert, or takes a given answer, then queues one MutationDeleteFeedOperation
 * per guid and removes the rows at once. Missing icons come through an injected retriever and are
 * applied on the main queue by guid.
 */
#include "subscriptions/ManageFeedsViewController.h"

#include "mutations/MutationDeleteFeedOperation.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "subscriptions/SheetAlert.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tidewell {

namespace {

// kGuidRole is set on both the title item and the notify item; kBackgroundRole is set only on the
// title item.
constexpr int kGuidRole = Qt::UserRole;
constexpr int kBackgroundRole = Qt::UserRole + 1;

// Sorts by the stored date, not by its text.
class DateItem : public QTableWidgetItem {
 public:
  // The visible text is the local time in the short locale format. The raw date goes into
  // Qt::UserRole for sorting. A feed with no date gets empty text and an invalid QVariant.
  explicit DateItem(const std::optional<QDateTime>& date)
      : QTableWidgetItem(date ? QLocale().toString(date->toLocalTime(), QLocale::ShortFormat) : QString()) {
    setData(Qt::UserRole, date ? QVariant(*date) : QVariant());
  }
  bool operator<(const QTableWidgetItem& other) const override {
    // Rows are compared by the stored QDateTime, so order follows time rather than the locale
    // text, which would sort by day or month digits.
    return data(Qt::UserRole).toDateTime() < other.data(Qt::UserRole).toDateTime();
  }
};

}  // namespace

ManageFeedsViewController::ManageFeedsViewController(QWidget* parentWindow) : QDialog(parentWindow) {
  setWindowTitle(QStringLiteral("Manage Subscriptions"));
  // WindowModal blocks only the parent window, not the whole application.
  setWindowModality(Qt::WindowModal);
  resize(620, 440);
  auto* layout = new QVBoxLayout(this);
  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Subscription"), QStringLiteral("Updated"), QStringLiteral("Notify")});
  table_->horizontalHeader()->setSectionResizeMode(subscriptionColumn, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(updatedColumn, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(notificationColumn, QHeaderView::ResizeToContents);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSortingEnabled(true);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  layout->addWidget(table_);

  auto* row = new QHBoxLayout;
  statusLabel_ = new QLabel(this);
  row->addWidget(statusLabel_);
  row->addStretch();
  auto* allOn = new QPushButton(QStringLiteral("Notify All"), this);
  auto* allOff = new QPushButton(QStringLiteral("Notify None"), this);
  deleteButton_ = new QPushButton(QStringLiteral("Delete…"), this);
  deleteButton_->setEnabled(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* saveButton = new QPushButton(QStringLiteral("Save"), this);
  saveButton->setDefault(true);
  for (QPushButton* button : {allOn, allOff, deleteButton_, cancel, saveButton}) row->addWidget(button);
  layout->addLayout(row);

  connect(allOn, &QPushButton::clicked, this, [this] { changeSelection(true); });
  connect(allOff, &QPushButton::clicked, this, [this] { changeSelection(false); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteFeed(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(saveButton, &QPushButton::clicked, this, &ManageFeedsViewController::save);
  // The rows' menu switches the selected rows only.
  auto* notifySelected = new QAction(QStringLiteral("Notify Selected"), table_);
  auto* silenceSelected = new QAction(QStringLiteral("Don't Notify Selected"), table_);
  for (QAction* action : {notifySelected, silenceSelected}) {
    action->setEnabled(false);
    table_->addAction(action);
  }
  // With ActionsContextMenu, the table's own actions form its right-click menu.
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(notifySelected, &QAction::triggered, this, [this] { changeSelectedRows(true); });
  connect(silenceSelected, &QAction::triggered, this, [this] { changeSelectedRows(false); });
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this, notifySelected, silenceSelected] {
    const bool any = !selectedRows().isEmpty();
    deleteButton_->setEnabled(any);
    notifySelected->setEnabled(any);
    silenceSelected->setEnabled(any);
  });
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Only changes in the notify column mark a feed as touched. loadSubscriptions blocks signals
    // while filling, so the check states it sets do not count.
    if (item->column() == notificationColumn) mutated_.insert(item->data(kGuidRole).toString());
  });
  // A snapshot restore rejects the dialog, which drops unsaved box changes. The destructor removes
  // this token, so the callback that captures this is unregistered together with the dialog.
  snapshotObserver_ = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("snapshotRestorePrepare"), QVariant(), TargetQueue::main(),
      [this](const Notification&) { reject(); });
}

ManageFeedsViewController::~ManageFeedsViewController() {
  NotificationCenter::defaultCenter().removeObserver(snapshotObserver_);
}

QString ManageFeedsViewController::statusText(int count) {
  if (count == 0) return QStringLiteral("No subscriptions");
  if (count == 1) return QStringLiteral("1 subscription");
  return QString::number(count) + QStringLiteral(" subscriptions");
}

// One row names its title after a line break. Several rows name only the count, e.g. 3 gives
// "…delete the 3 selected subscriptions?".
std::pair<QString, QString> ManageFeedsViewController::deletionQuestion(int count, const QString& title) {
  if (count == 1)
    return {QStringLiteral("Are you sure you want to delete \n'") + title + QStringLiteral("'?"),
            QStringLiteral("The subscription will be deleted immediately. This action cannot be undone.")};
  return {
      QStringLiteral("Are you sure you want to delete the %1 selected subscriptions?").arg(count),
      QStringLiteral(
          "The subscriptions will be deleted immediately from this computer and from the sync database. This "
          "action cannot be undone.")};
}

void ManageFeedsViewController::loadSubscriptions() {
  // The blocker stops itemChanged while the items are built, so mutated_ stays empty after a
  // reload. Signals are unblocked when the function returns.
  const QSignalBlocker blocker(table_);
  // Sorting is off while the table is filled. With sorting on, a row can move as soon as its first
  // item is set, and the next setItem calls on the same index would land in a different row.
  table_->setSortingEnabled(false);
  table_->setRowCount(0);
  // A reload forgets earlier touches, so box changes left unsaved from a previous opening are not
  // saved later.
  mutated_.clear();
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  if (!context) return;
  StoreError error;
  const auto feeds = context->fetch(
      FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0 OR system == nil")),
                   {SortDescriptor(QStringLiteral("title"), true, true)}),
      &error);
  for (ManagedObject* object : feeds) {
    auto* feed = qobject_cast<Channel*>(object);
    // Feeds with no title or guid get no row. As a result every row has both, and the item reads
    // below and in channelData find them.
    if (!feed || !feed->title() || !feed->guid()) continue;
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* title = new QTableWidgetItem(*feed->title());
    title->setData(kGuidRole, *feed->guid());
    // A feed with no stored background flag counts as on.
    title->setData(kBackgroundRole, feed->background().value_or(true));
    // The URL is HTML-escaped because a tooltip may render rich text.
    if (feed->url()) title->setToolTip(feed->url()->toHtmlEscaped());
    // A cached favicon is shown at once. Otherwise a fetch is started, and this happens for each
    // such feed on every reload.
    if (const std::optional<QImage> icon = feed->favicon())
      title->setIcon(QIcon(QPixmap::fromImage(*icon)));
    else
      retrieveIcon(*feed);
    table_->setItem(row, subscriptionColumn, title);
    table_->setItem(row, updatedColumn, new DateItem(feed->archived()));
    auto* notify = new QTableWidgetItem;
    notify->setData(kGuidRole, *feed->guid());
    notify->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The box mirrors the stored refreshed flag; a feed with no flag starts checked.
    notify->setCheckState(feed->refreshed().value_or(true) ? Qt::Checked : Qt::Unchecked);
    table_->setItem(row, notificationColumn, notify);
  }
  table_->setSortingEnabled(true);
  // Rows are sorted by title after each refill, which resets any column order the user chose
  // earlier.
  table_->sortByColumn(subscriptionColumn, Qt::AscendingOrder);
  updateStatus();
}

void ManageFeedsViewController::updateStatus() {
  statusLabel_->setText(statusText(table_->rowCount()));
}

// Gives one entry per row, in the current display order. Rows the user never touched are included
// with their touched flag false.
std::vector<ChannelData> ManageFeedsViewController::channelData() const {
  std::vector<ChannelData> rows;
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QString guid = table_->item(row, subscriptionColumn)->data(kGuidRole).toString();
    rows.push_back(ChannelData{guid, mutated_.contains(guid),
                               table_->item(row, subscriptionColumn)->data(kBackgroundRole).toBool(),
                               table_->item(row, notificationColumn)->checkState() == Qt::Checked});
  }
  return rows;
}

QStringList ManageFeedsViewController::titles() const {
  QStringList titles;
  for (int row = 0; row < table_->rowCount(); ++row) titles << table_->item(row, subscriptionColumn)->text();
  return titles;
}

QString ManageFeedsViewController::statusLabelText() const {
  return statusLabel_->text();
}

void ManageFeedsViewController::setNotification(int row, bool on) {
  if (QTableWidgetItem* item = table_->item(row, notificationColumn))
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void ManageFeedsViewController::changeSelection(bool on) {
  for (int row = 0; row < table_->rowCount(); ++row) {
    setNotification(row, on);
    // A box already in that state counts as touched too, so saving writes every feed.
    mutated_.insert(table_->item(row, subscriptionColumn)->data(kGuidRole).toString());
  }
}

// Only the selected rows are switched and marked as touched, so save writes them even when a box
// already held that state.
void ManageFeedsViewController::changeSelectedRows(bool on) {
  for (int row : selectedRows()) {
    setNotification(row, on);
    mutated_.insert(table_->item(row, subscriptionColumn)->data(kGuidRole).toString());
  }
}

void ManageFeedsViewController::setIconRetriever(IconRetriever retriever) {
  iconRetriever_ = std::move(retriever);
}

void ManageFeedsViewController::retrieveIcon(Channel& feed) {
  const ObjectID feedID = feed.objectID();
  const QString guid = feed.guid().value_or(QString());
  QPointer<ManageFeedsViewController> self(this);
  // The completion captures a QPointer, the object ID and the guid by value, never the Channel
  // reference, so it stays usable if the feed or the dialog goes away.
  auto arrived = [self, feedID, guid](const std::optional<QByteArray>& bytes) {
    if (!bytes) return;
    // Decoded where the answer arrives, never on the GUI thread.
    QImage image;
    // Bytes that cannot be decoded are dropped, and the row keeps no icon.
    if (!image.loadFromData(*bytes) || image.isNull()) return;
    MainQueue::async([self, feedID, guid, image] {
      // The dialog may be destroyed while the fetch runs; the QPointer is null then.
      if (!self) return;
      ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
      // The image is stored on the feed found again by ID on the main context, so later loads show
      // it without a fetch. A feed deleted in the meantime is skipped.
      if (auto* target = context ? qobject_cast<Channel*>(context->existingObject(feedID)) : nullptr)
        target->setFavicon(image);
      // Rows may have been sorted or reloaded meanwhile: the row is found by its feed.
      for (int row = 0; row < self->table_->rowCount(); ++row) {
        QTableWidgetItem* title = self->table_->item(row, subscriptionColumn);
        if (title && title->data(kGuidRole).toString() == guid)
          title->setIcon(QIcon(QPixmap::fromImage(image)));
      }
    });
  };
  // With no retriever set, nothing is fetched and the row stays without an icon.
  if (iconRetriever_) iconRetriever_(feed, arrived);
}

void ManageFeedsViewController::selectRows(const QList<int>& rows) {
  // Clearing first makes the given rows replace the selection. Column 0 with the Rows flag selects
  // each whole row.
  table_->clearSelection();
  for (int row : rows)
    table_->selectionModel()->select(table_->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QList<int> ManageFeedsViewController::selectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows << index.row();
  // Rows are sorted ascending because deleteRows relies on this order to remove from the bottom
  // up.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ManageFeedsViewController::deleteFeed(std::optional<bool> confirmed) {
  const QList<int> rows = selectedRows();
  if (rows.isEmpty()) return;
  // The first selected row's title appears in the question only when a single row is selected.
  const QString title = table_->item(rows.first(), subscriptionColumn)->text();
  // A single selected row with an empty title is not deleted.
  if (rows.size() == 1 && title.isEmpty()) return;
  // When an answer is given, no alert is shown: true deletes at once and false does nothing.
  if (confirmed) {
    if (*confirmed) deleteRows(rows);
    return;
  }
  const auto [text, informative] = deletionQuestion(static_cast<int>(rows.size()), title);
  // open() returns at once. The rows are captured by value, so the deletion applies to the rows
  // that were selected when the question was asked.
  auto* alert = makeSheetAlert(this, QMessageBox::Critical, QString());
  alert->setText(text);
  alert->setInformativeText(informative);
  QPushButton* remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
  alert->addButton(QMessageBox::Cancel);
  // Only the Delete button deletes; Cancel or closing the alert does nothing.
  connect(alert, &QMessageBox::buttonClicked, this, [this, remove, rows](QAbstractButton* button) {
    if (button == remove) deleteRows(rows);
  });
  alert->open();
}

void ManageFeedsViewController::deleteRows(const QList<int>& rows) {
  for (int row : rows) {
    const QString guid = table_->item(row, subscriptionColumn)->data(kGuidRole).toString();
    // A row with an empty guid queues no operation, but its row is still removed below.
    if (!guid.isEmpty())
      SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationDeleteFeedOperation>(guid));
  }
  // Rows are removed from the highest index down so the lower indices stay valid. For example,
  // with rows {2, 5}, row 5 goes first; removing row 2 first would shift the old row 5 to index 4.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) table_->removeRow(*row);
  updateStatus();
}

// All rows are queued as one operation, and the dialog closes without waiting for it to finish.
void ManageFeedsViewController::save() {
  SyncManager::shared().serviceQueue().addOperation(
      std::make_shared<SelectBackgroundAppRefreshOperation>(channelData()));
  accept();
}

void ManageFeedsViewController::keyPressEvent(QKeyEvent* event) {
  // Delete and Backspace both start the asked deletion. Other keys go to QDialog, which handles
  // Escape and Return.
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    deleteFeed();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tidewell
