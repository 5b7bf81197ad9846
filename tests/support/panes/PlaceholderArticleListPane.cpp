#include "tests/support/panes/PlaceholderArticleListPane.h"

#include "window/LinkPolicy.h"
#include "window/WindowHooks.h"

#include "platform/desktop/Workspace.h"

#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/StoragePredicates.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace tidewell {

namespace {

constexpr int objectRole = Qt::UserRole + 1;
constexpr int listLimit = 2000;

ManagedObjectContext& viewContext() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

}  // namespace

PlaceholderArticleListPane::PlaceholderArticleListPane(QWidget* parent)
    : ArticleListPane(parent), list_(new QListWidget(this)), status_(new QLabel(this)) {
  setObjectName(QStringLiteral("articleListPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(list_);
  layout->addWidget(status_);
  list_->setObjectName(QStringLiteral("tableView"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setWordWrap(true);
  list_->setSpacing(2);
  status_->setObjectName(QStringLiteral("statusBarLabel"));
  status_->setTextFormat(Qt::PlainText);
  status_->setContentsMargins(8, 6, 8, 6);
  status_->hide();
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    Item* item = itemAt(row);
    current_ = item ? item->objectID() : ObjectID();
    if (item) emit itemChosen(item);
  });
}

Item* PlaceholderArticleListPane::itemAt(int row) const {
  QListWidgetItem* entry = list_->item(row);
  if (!entry) return nullptr;
  return qobject_cast<Item*>(viewContext().existingObject(entry->data(objectRole).value<ObjectID>()));
}

void PlaceholderArticleListPane::showList(ManagedObject* source, ShowFlags flags) {
  source_ = source ? source->objectID() : ObjectID();
  reload(flags.keepSelection ? current_ : ObjectID());
  if (flags.selectFirst && list_->count() > 1) list_->setCurrentRow(1);
  if (flags.lastArticle && list_->count() > 1) list_->setCurrentRow(list_->count() - 1);
}

void PlaceholderArticleListPane::reload(const ObjectID& keep) {
  const QSignalBlocker blocker(list_);
  list_->clear();
  ManagedObject* source = source_.isNull() ? nullptr : viewContext().existingObject(source_);
  if (!source) return;
  Predicate predicate = StorageCommon::itemListPredicate(source);
  if (!searchText_.isEmpty()) {
    const QVariantList text(4, searchText_);
    predicate = Predicate::andPredicate(
        {predicate,
         Predicate::fromFormat(QStringLiteral("summary CONTAINS[cd] %@ OR title CONTAINS[cd] %@ OR "
                                              "content CONTAINS[cd] %@ OR reader CONTAINS[cd] %@"),
                               text)});
  }
  FetchRequest request(Item::entity(), predicate, StorageCommon::itemSortDescriptors(source));
  request.fetchLimit = listLimit;
  for (ManagedObject* object : viewContext().fetch(request)) {
    auto* item = qobject_cast<Item*>(object);
    if (!item) continue;
    auto* entry = new QListWidgetItem(item->title().value_or(QStringLiteral("No title")), list_);
    entry->setData(objectRole, QVariant::fromValue(item->objectID()));
    QFont font = entry->font();
    font.setBold(!item->read().has_value());
    entry->setFont(font);
    if (item->objectID() == keep) list_->setCurrentItem(entry);
  }
}

int PlaceholderArticleListPane::actionRow() const {
  return list_->currentRow();
}
Item* PlaceholderArticleListPane::actionItem() const {
  return itemAt(list_->currentRow());
}
int PlaceholderArticleListPane::rowCount() const {
  return list_->count();
}

std::optional<QList<ObjectID>> PlaceholderArticleListPane::listedUnreadItems(const ManagedObject* source) const {
  if (!source || source->objectID() != source_) return std::nullopt;
  QList<ObjectID> unread;
  for (int row = 0; row < list_->count(); ++row)
    if (Item* item = itemAt(row); item && !item->read()) unread << item->objectID();
  return unread;
}

bool PlaceholderArticleListPane::containsItem(const Item* item) const {
  if (!item) return false;
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->data(objectRole).value<ObjectID>() == item->objectID()) return true;
  return false;
}

void PlaceholderArticleListPane::selectItem(const Item* item) {
  if (!item) return;
  for (int row = 0; row < list_->count(); ++row) {
    if (list_->item(row)->data(objectRole).value<ObjectID>() != item->objectID()) continue;
    const QSignalBlocker blocker(list_);
    list_->setCurrentRow(row);
    list_->scrollToItem(list_->item(row));
    current_ = item->objectID();
    return;
  }
}

Item* PlaceholderArticleListPane::currentSelectedItem() const {
  return current_.isNull() ? nullptr : qobject_cast<Item*>(viewContext().existingObject(current_));
}

void PlaceholderArticleListPane::setCurrentSelectedItem(Item* item) {
  current_ = item ? item->objectID() : ObjectID();
}

bool PlaceholderArticleListPane::selectNextItem(bool unreadOnly) {
  for (int row = list_->currentRow() + 1; row < list_->count(); ++row) {
    Item* item = itemAt(row);
    if (!item || (unreadOnly && item->read())) continue;
    list_->setCurrentRow(row);
    return true;
  }
  emit endReached(true);
  return false;
}

bool PlaceholderArticleListPane::selectPreviousItem() {
  if (list_->currentRow() > 0) {
    list_->setCurrentRow(list_->currentRow() - 1);
    return true;
  }
  emit endReached(false);
  return false;
}

void PlaceholderArticleListPane::perform(Command command) {
  Item* item = actionItem();
  if (!item) return;
  WindowHooks& hooks = WindowHooks::shared();
  switch (command) {
    case Command::ToggleRead:
      WindowHooks::setRead({item->objectID()}, !item->read().has_value());
      break;
    case Command::ToggleStarred:
      WindowHooks::setStarred({item->objectID()}, !item->starred().has_value());
      break;
    case Command::OpenLink:
    case Command::PreloadLink: {
      // Links come from feeds: only web addresses leave the program.
      const QUrl link(item->link().value_or(QString()));
      if (!LinkPolicy::isWebLink(link)) break;
      const auto& open = hooks.openURL;
      open ? open(link) : Workspace::openUrl(link);
      break;
    }
    case Command::CopyLink:
      if (item->link()) QApplication::clipboard()->setText(*item->link());
      break;
    default:
      break;
  }
}

void PlaceholderArticleListPane::search(const QString& text) {
  searchText_ = text;
  reload(current_);
}

void PlaceholderArticleListPane::setStatusLine(const QString& text, bool visible) {
  status_->setText(text);
  status_->setVisible(visible);
}

QList<ObjectID> PlaceholderArticleListPane::takeScrolledObjectIDs() {
  return std::exchange(scrolled_, {});
}

void PlaceholderArticleListPane::focusList(bool selectFirst) {
  list_->setFocus();
  if (selectFirst && list_->currentRow() < 0 && list_->count() > 1) list_->setCurrentRow(1);
}

void PlaceholderArticleListPane::applyTheme(const ThemeColors& colors) {
  ThemeColors::applyBackground(list_, colors.articleTableBackground);
}

QWidget* PlaceholderArticleListPane::focusTarget() {
  return list_;
}

}  // namespace tidewell
