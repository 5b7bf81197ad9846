/*
 * Shows up to 500 articles matching a predicate as an icon grid of titles, each entry holding its
 * article's object ID under a private role. Changing the current entry emits itemChosen, and
 * activating an entry emits itemOpened as configured. The reader command opens the current entry
 * in reader form. loadTimeline rebuilds the grid with these signals blocked, and selection reports
 * the grid as a single section.
 */
#include "tests/support/panes/PlaceholderTimelinePane.h"

#include "window/ToolbarIcons.h"

#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/StoragePredicates.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace tidewell {

namespace {

constexpr int objectRole = Qt::UserRole + 1;
// Caps each fetch, so a source with more articles shows only the first 500 in sort order.
constexpr int timelineLimit = 500;

}  // namespace

PlaceholderTimelinePane::PlaceholderTimelinePane(QWidget* parent)
    : TimelinePane(parent), grid_(new QListWidget(this)) {
  setObjectName(QStringLiteral("timelinePane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
  grid_->setObjectName(QStringLiteral("collectionView"));
  grid_->setViewMode(QListView::IconMode);
  grid_->setGridSize(QSize(220, 120));
  grid_->setWordWrap(true);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->setIconSize(QSize(96, 64));
  grid_->setSpacing(8);
  // Fires on every change of the current row that leads to a stored article, including keyboard
  // moves.
  connect(grid_, &QListWidget::currentRowChanged, this, [this] {
    if (Item* item = selectedItem()) emit itemChosen(item);
  });
  connect(grid_, &QListWidget::itemActivated, this, [this] {
    if (Item* item = selectedItem()) emit itemOpened(item, ArticleView::asConfigured);
  });
}

void PlaceholderTimelinePane::perform(Command command) {
  // Every other command is ignored.
  if (command != Command::OpenDetailsInReader) return;
  if (Item* item = selectedItem()) emit itemOpened(item, ArticleView::reader);
}

void PlaceholderTimelinePane::loadTimeline(ManagedObject* source, const Predicate& predicate, bool,
                                           bool keepSelection) {
  // The selected ID is read before clear deletes the entries.
  const QVariant kept = grid_->currentItem() ? grid_->currentItem()->data(objectRole) : QVariant();
  // Blocking keeps clear and the restored selection from emitting itemChosen.
  const QSignalBlocker blocker(grid_);
  grid_->clear();
  // The sort order is chosen per source by itemSortDescriptors.
  FetchRequest request(Item::entity(), predicate, StorageCommon::itemSortDescriptors(source));
  request.fetchLimit = timelineLimit;
  for (ManagedObject* object : CoreDataStackManager::shared().managedObjectContext()->fetch(request)) {
    auto* item = qobject_cast<Item*>(object);
    if (!item) continue;
    auto* entry = new QListWidgetItem(item->title().value_or(QStringLiteral("No title")), grid_);
    entry->setData(objectRole, QVariant::fromValue(item->objectID()));
    entry->setSizeHint(QSize(210, 110));
    entry->setIcon(ToolbarIcons::named(QStringLiteral("image-x-generic"), palette().color(QPalette::Mid)));
    // The previous entry becomes current again only when keepSelection is set and its ID is still
    // among the fetched articles; otherwise no entry is current.
    if (keepSelection && entry->data(objectRole) == kept) grid_->setCurrentItem(entry);
  }
}

Item* PlaceholderTimelinePane::selectedItem() const {
  QListWidgetItem* entry = grid_->currentItem();
  if (!entry) return nullptr;
  return qobject_cast<Item*>(CoreDataStackManager::shared().managedObjectContext()->existingObject(
      entry->data(objectRole).value<ObjectID>()));
}

TimelineSelection PlaceholderTimelinePane::selection() const {
  TimelineSelection selection;
  // The grid is reported as one section holding every entry, or as none when it is empty. With 12
  // entries and the fifth current, this gives exists true, item 4, one section and 12 items in it.
  selection.exists = grid_->currentRow() >= 0;
  selection.item = grid_->currentRow();
  selection.sectionCount = grid_->count() > 0 ? 1 : 0;
  selection.itemsInLastSection = grid_->count();
  return selection;
}

void PlaceholderTimelinePane::applyTheme(const ThemeColors& colors) {
  ThemeColors::applyBackground(grid_, colors.articleListBackground);
}

QWidget* PlaceholderTimelinePane::focusTarget() {
  return grid_;
}

}  // namespace tidewell
