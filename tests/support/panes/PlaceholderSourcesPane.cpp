/*
 * Shows the folders of the shared managed object context as bold top-level rows with their feeds
 * beneath, each row carrying its object ID under a private item-data role. rebuild repopulates the
 * whole tree from a fresh fetch and fresh feed counts, then restores the current row by ID. It
 * runs at construction, on each refetch with a new filter and on each refresh. Changes of the
 * current row outside a rebuild reach sourceSelected through the tree's currentItemChanged signal;
 * rebuilds block that signal.
 */
#include "tests/support/panes/PlaceholderSourcesPane.h"

#include "window/FeedCounts.h"

#include "platform/predicate/ObjectReference.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/StoragePredicates.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tidewell {

namespace {

// Role under which each row stores its ObjectID in column 0.
constexpr int objectRole = Qt::UserRole + 1;

ManagedObjectContext& viewContext() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

}  // namespace

PlaceholderSourcesPane::PlaceholderSourcesPane(QWidget* parent)
    : SourcesPane(parent), tree_(new QTreeWidget(this)) {
  setObjectName(QStringLiteral("sourcesPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  tree_->setColumnCount(2);
  tree_->setHeaderHidden(true);
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->setFrameShape(QFrame::NoFrame);
  tree_->setObjectName(QStringLiteral("outlineView"));
  // A row whose data yields no object emits nothing; only the new current row is used.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) {
    if (ManagedObject* object = objectOf(row)) emit sourceSelected(object, {});
  });
  rebuild();
}

ManagedObject* PlaceholderSourcesPane::objectOf(const QTreeWidgetItem* row) {
  if (!row) return nullptr;
  const QVariant id = row->data(0, objectRole);
  // A row without an ObjectID in the role gives null instead of a lookup.
  if (!id.canConvert<ObjectID>()) return nullptr;
  return viewContext().existingObject(id.value<ObjectID>());
}

QList<QTreeWidgetItem*> PlaceholderSourcesPane::rows() const {
  QList<QTreeWidgetItem*> all;
  // Walks the tree in display order, each folder followed by its feeds, whether expanded or not.
  // With folder A holding two feeds and folder B holding one, the order is A, A1, A2, B, B1, and
  // selectedRow and step count in that order.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it) all << *it;
  return all;
}

ManagedObject* PlaceholderSourcesPane::selectedObject() const {
  return objectOf(tree_->currentItem());
}

int PlaceholderSourcesPane::selectedRow() const {
  QTreeWidgetItem* current = tree_->currentItem();
  // Flattened index of the current row, or -1 when no row is current.
  return current ? int(rows().indexOf(current)) : -1;
}

bool PlaceholderSourcesPane::selectSource(ManagedObject* source) {
  if (!source) return false;
  for (QTreeWidgetItem* row : rows()) {
    if (row->data(0, objectRole).value<ObjectID>() != source->objectID()) continue;
    // The parent folder is expanded so the found feed is visible before it is scrolled to.
    if (row->parent()) row->parent()->setExpanded(true);
    tree_->setCurrentItem(row);
    tree_->scrollToItem(row);
    emit sourceSelected(source, {});
    return true;
  }
  // Reached when no row holds the source's ID, for example a feed the current filter left out.
  return false;
}

void PlaceholderSourcesPane::refetchOutline(int filter) {
  filter_ = filter;
  rebuild();
}

void PlaceholderSourcesPane::refreshOutline() {
  rebuild();
}

void PlaceholderSourcesPane::rebuild() {
  // The current row's ID is read before clear deletes the row items.
  const QVariant selected = tree_->currentItem() ? tree_->currentItem()->data(0, objectRole) : QVariant();
  // The blocker lasts to the end of the method, so neither clear nor the re-selection below emits
  // sourceSelected.
  const QSignalBlocker blocker(tree_);
  tree_->clear();
  ManagedObjectContext& context = viewContext();
  // Counts are taken once per rebuild and read below by each feed's row ID.
  const FeedCounts counts = FeedCounts::count(context);
  const auto folders =
      context.fetch(FetchRequest(Category::entity(), {}, StorageCommon::categorySortDescriptors()));
  for (ManagedObject* object : folders) {
    auto* folder = qobject_cast<Category*>(object);
    if (!folder) continue;
    auto* folderRow = new QTreeWidgetItem(QStringList{folder->title().value_or(QString())});
    folderRow->setData(0, objectRole, QVariant::fromValue(folder->objectID()));
    QFont bold = folderRow->font(0);
    bold.setBold(true);
    folderRow->setFont(0, bold);
    // Feeds are fetched per folder through channel_category, so a feed that belongs to no fetched
    // folder gets no row.
    FetchRequest feedsRequest(Channel::entity(),
                              Predicate::fromFormat(QStringLiteral("channel_category == %@"),
                                                    {QVariant::fromValue(ObjectReference::of(*folder))}),
                              StorageCommon::channelSortDescriptors());
    for (ManagedObject* feedObject : context.fetch(feedsRequest)) {
      auto* feed = qobject_cast<Channel*>(feedObject);
      if (!feed) continue;
      const qint64 row = feed->objectID().rowID();
      const qint64 unread = counts.unread.value(row);
      // Filter 1 keeps only feeds with unread articles and filter 2 only feeds with starred ones.
      // Smart lists always stay, and any other filter value keeps every feed.
      if (!feed->isSmartList() && filter_ == 1 && unread == 0) continue;
      if (!feed->isSmartList() && filter_ == 2 && counts.starred.value(row) == 0) continue;
      // The badge is the unread count, left empty for zero and for smart lists; a feed with 3
      // unread articles shows "3".
      const QString badge =
          feed->isSmartList() ? QString() : (unread > 0 ? QString::number(unread) : QString());
      auto* feedRow = new QTreeWidgetItem(folderRow, QStringList{feed->title().value_or(QString()), badge});
      feedRow->setData(0, objectRole, QVariant::fromValue(feed->objectID()));
      feedRow->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // A folder row is added even when the filter left it without feeds.
    tree_->addTopLevelItem(folderRow);
    folderRow->setExpanded(true);
  }
  // Makes current the row whose stored ID equals the saved one. If that source was filtered out,
  // no row is current after the rebuild.
  for (QTreeWidgetItem* row : rows())
    if (row->data(0, objectRole) == selected) tree_->setCurrentItem(row);
}

void PlaceholderSourcesPane::step(int delta) {
  const QList<QTreeWidgetItem*> all = rows();
  // indexOf gives -1 when nothing is current, so stepping forward then lands on row 0 and stepping
  // back is ignored. A step past either end does nothing.
  const int next = int(all.indexOf(tree_->currentItem())) + delta;
  if (next >= 0 && next < all.size()) tree_->setCurrentItem(all[next]);
}

void PlaceholderSourcesPane::selectNextSource() {
  step(1);
}
void PlaceholderSourcesPane::selectPreviousSource() {
  step(-1);
}

void PlaceholderSourcesPane::applyTheme(const ThemeColors& colors) {
  QPalette palette = tree_->palette();
  // Only the base and text colours change, to a dark or a light pair chosen by sidebarDark alone.
  palette.setColor(QPalette::Base, colors.sidebarDark ? QColor(0x26, 0x26, 0x28) : QColor(0xee, 0xee, 0xf0));
  palette.setColor(QPalette::Text, colors.sidebarDark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x20, 0x20, 0x20));
  tree_->setPalette(palette);
}

QWidget* PlaceholderSourcesPane::focusTarget() {
  return tree_;
}

}  // namespace tidewell
