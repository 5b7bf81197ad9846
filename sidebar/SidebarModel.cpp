/*
 * Keeps a two-level tree of Node values, folders at the root with their feeds below, that mirrors
 * a FetchedResultsController over channels sectioned by folder. refetch turns the sections into a
 * Wanted tree, may slot in empty user folders, and apply() diffs that into the Node tree with row
 * removes, moves, inserts and dataChanged. Each Node stores a signature of what its row shows, and
 * refreshRows and the context's change notifications recompute it, announcing only rows whose
 * signature changed. Nodes hold only object IDs, so data() looks each object up in the context on
 * every call. An index's internal pointer is its parent Node, and drops are decided by
 * validateDrop and acceptDrop, which the owner sets.
 */
#include "sidebar/SidebarModel.h"

#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/FetchedResultsController.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/predicate/ObjectReference.h"
#include "refresh/FeedDownloadErrors.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"

#include <QIcon>
#include <QMimeData>

#include <algorithm>

namespace tidewell {

namespace {

// The only format offered and accepted. Its payload is always empty.
const QString internalDragType = QStringLiteral("internalDragType");
// displayText cuts titles to this many characters before cleaning them.
constexpr int longestTitle = 500;

QString titleOf(const ManagedObject* object) {
  return StorageCommon::displayTitle(object);
}

// A feed whose server refused its credentials fails every download the same way,
// so that stored status counts as well as what the last download met.
QString downloadErrorOf(const Channel& feed) {
  // A smart list never reports an error.
  if (feed.isSmartList()) return {};
  // An absent authentication reads as 0. From 2 up, the fixed message wins over what
  // FeedDownloadErrors recorded for the feed.
  if (feed.authentication().value_or(0) >= 2)
    return SidebarModel::tr("The server refused the feed's credentials.");
  return FeedDownloadErrors::shared().error(feed.objectID()).value_or(QString());
}

}  // namespace

SidebarModel::SidebarModel(ManagedObjectContext& context, QObject* parent)
    : QAbstractItemModel(parent), context_(context) {
  // The empty predicate fetches every channel here. refetch sets the real one.
  FetchRequest request(Channel::entity(), {}, StorageCommon::channelSortDescriptors());
  request.fetchBatchSize = 20;
  // The section key is the category's sort attribute, so each section holds the feeds of one
  // folder. Nothing is fetched yet, and the outline stays empty until refetch.
  controller_ = std::make_unique<FetchedResultsController>(&context_, request,
                                                           QStringLiteral("channel_category.sortAttribute"));
  // Counters change in the store without any notification of their own (a feed marked
  // read in the background): the rows follow what the view context merges.
  connect(&context_, &ManagedObjectContext::objectsDidChange, this, &SidebarModel::objectsChanged);
}

SidebarModel::~SidebarModel() = default;

QString SidebarModel::displayText(const QString& text) {
  QString line = text.left(longestTitle);
  for (QChar& character : line)
    if (character.category() == QChar::Other_Control || character == QChar::LineSeparator ||
        character == QChar::ParagraphSeparator)
      character = QLatin1Char(' ');
  return line.simplified();
}

// Null when the context has no object for the ID.
ManagedObject* SidebarModel::object(const ObjectID& id) const {
  return context_.existingObject(id);
}

bool SidebarModel::refetch(const ManagedObject* readingFeed, int firstRows) {
  // Every signature built in this pass uses this one badge setting.
  badgesType_ = Settings::shared().defaultSidebarBadgesType();
  Predicate predicate = StorageCommon::sidebarFilterPredicate().value_or(Predicate());
  // Only when defaultFilterModus() is 1 and a reading feed is given does this predicate replace
  // the sidebar filter. It keeps system rows, rows with unread articles, and that feed.
  if (readingFeed && Settings::shared().defaultFilterModus() == 1)
    predicate = Predicate::fromFormat(QStringLiteral("system == 1 OR unread > 0 OR SELF == %@"),
                                      {QVariant::fromValue(ObjectReference::of(*readingFeed))});
  controller_->setPredicate(predicate);
  // The first-stage limit is set for this one fetch and reset to 0 afterwards, so later fetches
  // read every row.
  controller_->setFirstStageRows(firstRows);
  // performFetch answers a value only on failure. The tree is then left untouched.
  const bool failed = controller_->performFetch().has_value();
  controller_->setFirstStageRows(0);
  if (failed) return false;
  partial_ = controller_->hasRemainingRows();
  fetchedCount_ = controller_->numberOfObjects();
  std::vector<Wanted> folders;
  const auto& sections = controller_->sections();
  for (int section = 0; section < int(sections.size()); ++section) {
    if (sections[section].numberOfObjects == 0) continue;
    // Sections are per folder, so the first feed's category names the folder. A section whose
    // first feed has no category is dropped whole.
    auto* first = qobject_cast<Channel*>(controller_->objectAtIndexPath({section, 0}));
    Category* folder = first ? first->channelCategory() : nullptr;
    if (!folder) continue;
    Wanted wantedFolder{folder->objectID(), {}};
    for (int item = 0; item < sections[section].numberOfObjects; ++item)
      if (ManagedObject* source = controller_->objectAtIndexPath({section, item}))
        wantedFolder.children.push_back({source->objectID(), {}});
    folders.push_back(std::move(wantedFolder));
  }
  // Empty folders are only added after a complete fetch with defaultFilterModus() 0.
  if (!partial_ && Settings::shared().defaultFilterModus() == 0) addEmptyFolders(folders);
  apply(root_, folders);
  return true;
}

// The fetch above finds folders through their feeds. A folder the user made, or whose
// last feed moved out, stays in the outline all the same, so it can be filled,
// renamed or deleted like any other.
void SidebarModel::addEmptyFolders(std::vector<Wanted>& folders) const {
  // A failed fetch of user folders leaves the list as it was.
  FetchRequest request(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0")),
                       StorageCommon::categorySortDescriptors());
  StoreError error;
  const std::vector<ManagedObject*> userFolders = context_.fetch(request, &error);
  if (!error.message.isEmpty()) return;
  QSet<ObjectID> shown;
  for (const Wanted& folder : folders) shown.insert(folder.id);
  QSet<ObjectID> ofUser;
  for (const ManagedObject* row : userFolders) ofUser.insert(row->objectID());
  // Both lists are in folder order: "Smart Filters" leads, the folders with feeds are
  // taken over in turn and the empty ones slotted in between.
  std::vector<Wanted> merged;
  merged.reserve(folders.size() + userFolders.size());
  size_t next = 0;
  // Leading entries that are not user folders, such as the system folder, are copied first.
  while (next < folders.size() && !ofUser.contains(folders[next].id))
    merged.push_back(std::move(folders[next++]));
  // An empty user folder is inserted where the sort order puts it. A shown one copies `folders` up
  // to and including it, carrying along any entries before it. For example, folders [S, A, C] with
  // user folders [A, B, C] give S, A, then B, then C.
  for (ManagedObject* row : userFolders) {
    const ObjectID id = row->objectID();
    if (!shown.contains(id)) {
      merged.push_back({id, {}});
      continue;
    }
    while (next < folders.size()) {
      const bool reached = folders[next].id == id;
      merged.push_back(std::move(folders[next++]));
      if (reached) break;
    }
  }
  while (next < folders.size()) merged.push_back(std::move(folders[next++]));
  folders = std::move(merged);
}

// Removes each root row through apply instead of a model reset.
void SidebarModel::clear() {
  apply(root_, {});
}

void SidebarModel::apply(Node& parent, const std::vector<Wanted>& wanted) {
  const QModelIndex parentIndex = indexOfNode(&parent);
  auto& children = parent.children;
  auto wants = [&](const ObjectID& id) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& entry) { return entry.id == id; });
  };
  // Runs backwards so that erasing a row does not shift the rows still to be checked. A child
  // survives if its ID appears anywhere in `wanted`.
  for (int row = int(children.size()) - 1; row >= 0; --row) {
    if (wants(children[row]->id)) continue;
    beginRemoveRows(parentIndex, row, row);
    children.erase(children.begin() + row);
    endRemoveRows();
  }
  // Rows before `row` are already in place, so the search for a misplaced child starts at `row`.
  // For example, children [A, B, C] and wanted [C, A, B] move C from 2 to 0, and rows 1 and 2 then
  // match. A moved node keeps its subtree.
  for (int row = 0; row < int(wanted.size()); ++row) {
    const ObjectID& id = wanted[row].id;
    if (row < int(children.size()) && children[row]->id == id) continue;
    const auto found = std::find_if(children.begin() + row, children.end(),
                                    [&](const auto& node) { return node->id == id; });
    if (found != children.end()) {
      const int from = int(found - children.begin());
      beginMoveRows(parentIndex, from, from, parentIndex, row);
      std::unique_ptr<Node> moving = std::move(*found);
      children.erase(found);
      children.insert(children.begin() + row, std::move(moving));
      endMoveRows();
      continue;
    }
    // A new node is built with its whole subtree before its single insert signal.
    auto node = std::make_unique<Node>();
    node->id = id;
    node->parent = &parent;
    node->signature = signatureOf(id);
    fill(*node, wanted[row].children);
    beginInsertRows(parentIndex, row, row);
    children.insert(children.begin() + row, std::move(node));
    endInsertRows();
  }
  // After the first two passes the children line up one to one with `wanted`. Changed signatures
  // are announced, and only rows with children on either side recurse.
  for (int row = 0; row < int(children.size()); ++row) {
    Node& child = *children[row];
    if (const QString signature = signatureOf(child.id); signature != child.signature) {
      child.signature = signature;
      // The parent node is the internal pointer of every index, as nodeOf and parent() expect.
      const QModelIndex index = createIndex(row, 0, &parent);
      emit dataChanged(index, index);
    }
    if (!wanted[row].children.empty() || !child.children.empty()) apply(child, wanted[row].children);
  }
}

// Emits no signals. The caller inserts the finished node in one step.
void SidebarModel::fill(Node& node, const std::vector<Wanted>& wanted) {
  for (const Wanted& entry : wanted) {
    auto child = std::make_unique<Node>();
    child->id = entry.id;
    child->parent = &node;
    child->signature = signatureOf(entry.id);
    fill(*child, entry.children);
    node.children.push_back(std::move(child));
  }
}

QString SidebarModel::signatureOf(const ObjectID& id) const {
  const ManagedObject* row = object(id);
  QString counter;
  QString summary;
  if (const auto* feed = qobject_cast<const Channel*>(row)) {
    // The badges follow from the counters and the badge setting.
    counter = QString::number(feed->unread().value_or(0)) + QLatin1Char('/') +
              QString::number(feed->starred().value_or(0)) + QLatin1Char('/') + QString::number(badgesType_);
    // The icon and the download error are part of the summary, so a change to either redraws the
    // row.
    summary = feed->summary().value_or(QString()) + feed->icon().value_or(QString()) + downloadErrorOf(*feed);
  } else if (const auto* folder = qobject_cast<const Category*>(row)) {
    counter = folder->unreadCount().value_or(QString());
  }
  // NUL characters separate the fields so their boundaries cannot blend. A title "ab" with counter
  // "c" differs from "a" with "bc".
  return titleOf(row) + QChar(0) + counter + QChar(0) + summary;
}

void SidebarModel::refreshRows() {
  badgesType_ = Settings::shared().defaultSidebarBadgesType();
  // Walks every row without a filter, after re-reading the badge setting.
  announceChanged(root_);
}

void SidebarModel::moveRow(const QModelIndex& row, const QModelIndex& targetParent, int position) {
  Node* source = nodeOf(row.parent());
  Node* target = nodeOf(targetParent);
  // `source` is the node holding the row, and an invalid row does nothing.
  if (!row.isValid() || !source || !target) return;
  const int from = row.row();
  const bool sameParent = source == target;
  const int remaining = int(target->children.size()) - (sameParent ? 1 : 0);
  // The position is clamped to the number of target children once the row has left. For example, a
  // target with 3 children, one of them the row, allows 0 to 2.
  const int to = std::clamp(position, 0, remaining);
  if (sameParent && to == from) return;
  // Qt counts the destination before the row has left.
  const int destination = sameParent && to > from ? to + 1 : to;
  if (!beginMoveRows(row.parent(), from, from, targetParent, destination)) return;
  std::unique_ptr<Node> moving = std::move(source->children[from]);
  source->children.erase(source->children.begin() + from);
  // The parent pointer must follow the move, or indexes made from the node would name the old
  // parent.
  moving->parent = target;
  target->children.insert(target->children.begin() + to, std::move(moving));
  endMoveRows();
}

void SidebarModel::rowChanged(const ObjectID& id) {
  // Leaves the signature as it is. An unknown ID is ignored.
  if (const QModelIndex index = indexOf(id); index.isValid()) emit dataChanged(index, index);
}

void SidebarModel::announceChanged(Node& node, const QSet<ObjectID>* only) {
  for (int row = 0; row < int(node.children.size()); ++row) {
    Node& child = *node.children[row];
    // A folder's counter is the sum of its feeds'.
    const bool wanted = !only || only->contains(child.id) ||
                        std::any_of(child.children.begin(), child.children.end(),
                                    [only](const auto& feed) { return only->contains(feed->id); });
    if (!wanted) continue;
    if (const QString signature = signatureOf(child.id); signature != child.signature) {
      child.signature = signature;
      const QModelIndex index = createIndex(row, 0, &node);
      emit dataChanged(index, index);
    }
    announceChanged(child, only);
  }
}

void SidebarModel::objectsChanged(const ObjectsChange& change) {
  QSet<ObjectID> changed;
  // Reads only `change.updated`, and only channels and categories.
  for (ManagedObject* object : change.updated)
    if (qobject_cast<Channel*>(object) || qobject_cast<Category*>(object)) changed.insert(object->objectID());
  if (!changed.isEmpty()) announceChanged(root_, &changed);
}

SidebarModel::Node* SidebarModel::nodeOf(const QModelIndex& index) const {
  // An invalid index stands for the root. A row outside the parent's children gives null.
  if (!index.isValid()) return const_cast<Node*>(&root_);
  auto* parent = static_cast<Node*>(index.internalPointer());
  if (!parent || index.row() < 0 || index.row() >= int(parent->children.size())) return nullptr;
  return parent->children[index.row()].get();
}

QModelIndex SidebarModel::indexOfNode(const Node* node) const {
  if (!node || node == &root_ || !node->parent) return {};
  const auto& siblings = node->parent->children;
  // Finds the node's row by a linear scan of its siblings.
  for (int row = 0; row < int(siblings.size()); ++row)
    if (siblings[row].get() == node) return createIndex(row, 0, node->parent);
  return {};
}

ManagedObject* SidebarModel::objectAt(const QModelIndex& index) const {
  const Node* node = index.isValid() ? nodeOf(index) : nullptr;
  return node ? object(node->id) : nullptr;
}

QModelIndex SidebarModel::indexOf(const ManagedObject* object) const {
  return object ? indexOf(object->objectID()) : QModelIndex();
}

QModelIndex SidebarModel::indexOf(const ObjectID& id) const {
  // Searches only folders and their direct feeds, and the first match wins.
  for (int folder = 0; folder < int(root_.children.size()); ++folder) {
    const Node& node = *root_.children[folder];
    if (node.id == id) return createIndex(folder, 0, &root_);
    for (int row = 0; row < int(node.children.size()); ++row)
      if (node.children[row]->id == id) return createIndex(row, 0, const_cast<Node*>(&node));
  }
  return {};
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
  Node* node = nodeOf(parent);
  // Only column 0 exists.
  if (!node || column != 0 || row < 0 || row >= int(node->children.size())) return {};
  return createIndex(row, column, node);
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  // The child's internal pointer is its parent node, so its index is the parent's index, and the
  // root gives an invalid one.
  return indexOfNode(static_cast<Node*>(child.internalPointer()));
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
  const Node* node = nodeOf(parent);
  return node ? int(node->children.size()) : 0;
}

int SidebarModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool SidebarModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return !root_.children.empty();
  // Only a folder with rows shows an expander, never a feed.
  return qobject_cast<Category*>(objectAt(parent)) != nullptr && rowCount(parent) > 0;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
  ManagedObject* row = objectAt(index);
  if (!row) return {};
  auto* feed = qobject_cast<Channel*>(row);
  auto* folder = qobject_cast<Category*>(row);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      const QString title = displayText(titleOf(row));
      // An empty title falls back to a translated placeholder for its kind.
      return title.isEmpty() ? (folder ? tr("Untitled folder") : tr("Untitled feed")) : title;
    }
    case Qt::ToolTipRole: {
      // Rich text made of the escaped summary, so that markup in it shows as
      // written and a long summary wraps. A failing feed says why first.
      QString tip;
      if (const QString error = feed ? downloadErrorOf(*feed) : QString(); !error.isEmpty())
        tip = QStringLiteral("<p><b>%1</b></p>").arg(displayText(error).toHtmlEscaped());
      if (feed && feed->summary() && !feed->summary()->trimmed().isEmpty())
        tip += QStringLiteral("<p>%1</p>").arg(displayText(*feed->summary()).toHtmlEscaped());
      return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case ErrorRole:
      return feed ? downloadErrorOf(*feed) : QString();
    case CounterRole:
      if (feed) {
        // The smart list with the favorites guid counts starred articles unless
        // defaultFilterModus() is 1. Every other row counts unread ones, and an absent count gives
        // empty text.
        const bool starred = feed->isSmartList() && feed->guid() == StorageCommon::favoritesGuid &&
                             Settings::shared().defaultFilterModus() != 1;
        return (starred ? feed->starredCount() : feed->unreadCount()).value_or(QString());
      }
      return folder ? folder->unreadCount().value_or(QString()) : QString();
    case ObjectRole:
      return QVariant::fromValue(static_cast<QObject*>(row));
    case IsFolderRole:
      return folder != nullptr;
    case IsSystemRole:
      // A folder is system only when system() compares equal to true.
      return feed ? feed->isSmartList() : (folder && folder->system() == true);
    default:
      return {};
  }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
  ManagedObject* row = objectAt(index);
  // A row with no object, such as the root, still takes drops, so drops between root rows are
  // possible.
  if (!row) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled;
  if (auto* folder = qobject_cast<Category*>(row)) {
    // The system folder, and one whose kind is unknown, is only a heading.
    if (folder->system() == false) flags |= Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Every folder takes drops, and feeds never do, so a drop lands on a folder or between rows.
    return flags | Qt::ItemIsDropEnabled;
  }
  if (auto* feed = qobject_cast<Channel*>(row)) {
    flags |= Qt::ItemIsSelectable;
    if (feed->system() == false) flags |= Qt::ItemIsDragEnabled;
  }
  return flags;
}

QStringList SidebarModel::mimeTypes() const {
  return {internalDragType};
}

QMimeData* SidebarModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setData(internalDragType, QByteArray());
  return data;
}

Qt::DropActions SidebarModel::supportedDropActions() const {
  return Qt::MoveAction;
}
Qt::DropActions SidebarModel::supportedDragActions() const {
  return Qt::MoveAction;
}

bool SidebarModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                   const QModelIndex& parent) const {
  // Foreign formats are refused, and so is everything while validateDrop is unset. Row -1 means a
  // drop onto `parent` itself.
  if (!data || !data->hasFormat(internalDragType) || !validateDrop) return false;
  return validateDrop(row, parent);
}

bool SidebarModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                const QModelIndex& parent) {
  // The move is carried out only by acceptDrop, and its answer is returned.
  if (!data || !data->hasFormat(internalDragType) || !acceptDrop) return false;
  return acceptDrop(row, parent);
}

}  // namespace tidewell
