/*
 * Runs the sidebar pane: it builds the filter bar, the outline with its SidebarModel, the hint
 * label and the add menu, then keeps the outline in step with the store. Store notifications go
 * through a timer and a queued main-queue turn into refetchNow, which keeps the selection by
 * object ID across the refetch. Selection is announced through sourceSelected and stored in user
 * defaults by guid and visible row, and launchSelection reads it back at start. Commands act on
 * the selected source through MutationManager or operations on the sync service queue. Each
 * callback that returns later checks the shared alive_ flag, which the destructor clears first.
 */
#include "sidebar/FeedsViewController.h"

#include "platform/desktop/ThemeIcons.h"
#include "sidebar/FeedCellDelegate.h"
#include "sidebar/FeedsOutlineView.h"
#include "sidebar/RawSourceFile.h"
#include "sidebar/SidebarDrag.h"
#include "sidebar/SidebarHooks.h"
#include "sidebar/SidebarMenuValidation.h"
#include "sidebar/SidebarModel.h"
#include "sidebar/SlideshowCollection.h"
#include "sidebar/SourceAddresses.h"

#include "window/ArticleListPane.h"
#include "window/BaseWindowController.h"
#include "window/SheetPresenter.h"
#include "window/WindowController.h"
#include "window/WindowHooks.h"

#include "mutations/FeedMoveOperation.h"
#include "mutations/FeedsDragAndDropOperation.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSortOperation.h"
#include "mutations/MutationUpdateItemsStatusOperation.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/ReachabilityManager.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "store/ViewState.h"
#include "window/ProgressController.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tidewell {

namespace {

// Passed to refreshTimer_.schedule each time refreshFeeds is asked, before refreshOutline runs on
// the main queue.
constexpr qint64 refreshDelay = 1000;
// Holds the visible row of the last selection, counted over the open rows only. It is read only
// when no source guid is stored.
const QString lastSelectedRowKey = QStringLiteral("defaultLastSelectedRow");
// The selected source itself, by guid, beside its row: the row points elsewhere
// once sources come or go between runs, and names nothing while the source's
// folder is collapsed.
const QString lastSelectedSourceKey = QStringLiteral("defaultLastSelectedSource");
// True when the stored guid names a Channel and false for a Category, so storedSelection fetches
// from the matching entity.
const QString lastSelectedSourceIsFeedKey = QStringLiteral("defaultLastSelectedSourceIsFeed");

UserDefaults& defaults() {
  return UserDefaults::standard();
}

}  // namespace

// The order matters. The model must exist before the first refetch, the refetch must come before
// the hint counts rows, and folders must be opened before launchSelection walks the visible rows
// to find the stored one.
FeedsViewController::FeedsViewController(QWidget* parent, Clock& clock, NotificationCenter& center)
    : SourcesPane(parent),
      clock_(clock),
      context_(*CoreDataStackManager::shared().managedObjectContext()),
      refreshTimer_(clock),
      center_(center) {
  setObjectName(QStringLiteral("sourcesPane"));
  buildWidgets();
  observeStore(center);
  // Only the first kFirstSources sources are fetched now. completeOutline loads the rest after the
  // first paint, or sooner if a stored or requested source lies beyond them.
  model_->refetch(nullptr, kFirstSources);
  // The viewport filter is installed only when the first fetch left the model partial, because its
  // only use is to catch that first paint.
  if (model_->isPartial()) outline_->viewport()->installEventFilter(this);
  // The hint shows while the model holds fewer than four rows. Each refetch sets it again.
  instructionLabel_->setVisible(model_->fetchedCount() < 4);
  // Folders must be opened or closed before any row lookup, since the visible row numbers depend
  // on it.
  restoreFolderExpansion();
  launchSelection();
}

bool FeedsViewController::eventFilter(QObject* watched, QEvent* event) {
  // The outline's rows are what the pane paints first.
  if (watched == outline_->viewport() && event->type() == QEvent::Paint) completeAfterPaint();
  // The paint event is never consumed, so the rows still paint as usual.
  return SourcesPane::eventFilter(watched, event);
}

void FeedsViewController::completeAfterPaint() {
  // The shown code never clears completionQueued_, so after the first paint later paints queue
  // nothing.
  if (!model_->isPartial() || completionQueued_) return;
  completionQueued_ = true;
  // Behind the paint pass this event belongs to.
  std::weak_ptr<bool> alive = alive_;
  // The alive flag turns false at the start of the destructor, so a callback reached during
  // teardown does nothing.
  QTimer::singleShot(0, this, [this, alive] {
    if (auto living = alive.lock(); living && *living) completeOutline();
  });
}

void FeedsViewController::completeOutline() {
  // This is skipped during a snapshot restore, while the model stands cleared. The restore's own
  // refetch then loads the outline.
  if (!model_->isPartial() || isRestoring_) return;
  // The sources read first are the first of the whole outline: the rest only come
  // after them, so the selection and every row shown stay where they are.
  {
    // Selection signals raised while rows are inserted are ignored, so no source is announced
    // again. The rollback restores the earlier value of the flag when the block ends.
    const QScopedValueRollback<bool> quiet(suppressSelection_, true);
    // The refetch has no kFirstSources limit. It passes the feed of the article being read, as in
    // refetchNow.
    model_->refetch(readingFeed());
    instructionLabel_->setVisible(model_->fetchedCount() < 4);
    restoreFolderExpansion();
  }
  // Listeners are told after the silent block, when the rows and folder states are final.
  emit outlineRefetched();
}

FeedsViewController::~FeedsViewController() {
  *alive_ = false;
  // Each observer token stored by observeStore is removed here.
  for (const auto token : observers_) center_.removeObserver(token);
}

void FeedsViewController::buildWidgets() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(6, 4, 6, 4);
  const struct {
    const char* text;
    const char* tip;
  } filters[] = {{"All", "Show all feeds"},
                 {"Unread", "Show feeds with unread items"},
                 {"Starred", "Show feeds with starred items"}};
  // The button's tag is the filter mode: 0 shows all, 1 unread, 2 starred. updateFilterButtons and
  // the checks against 0 and 1 elsewhere in this file use the same numbers.
  for (int tag = 0; tag < 3; ++tag) {
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setText(tr(filters[tag].text));
    button->setToolTip(tr(filters[tag].tip));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(button, &QToolButton::clicked, this, [this, tag] {
      // With a WindowController, the window applies the filter. Without one, the pane stores the
      // mode itself and refetches through refetchOutline.
      if (auto* window = qobject_cast<WindowController*>(this->window())) {
        window->filterFeeds(tag);
      } else {
        Settings::shared().setDefaultFilterModus(tag);
        refetchOutline(tag);
      }
    });
    filterButtons_.push_back(button);
    bar->addWidget(button);
  }
  bar->addStretch();
  syncButton_ = new QToolButton(this);
  syncButton_->setAutoRaise(true);
  syncButton_->setIcon(ThemeIcons::named(QStringLiteral("view-refresh")));
  syncButton_->setToolTip(tr("Refresh all feeds"));
  connect(syncButton_, &QToolButton::clicked, this, [this] {
    // The button triggers the window's toolbar Refresh action, so both controls share one path. It
    // does nothing when the window has no such action.
    if (auto* window = qobject_cast<BaseWindowController*>(this->window()))
      if (QAction* refresh = window->toolbarAction(QStringLiteral("Refresh"))) refresh->trigger();
  });
  bar->addWidget(syncButton_);
  layout->addLayout(bar);

  model_ = new SidebarModel(context_, this);
  // The model asks the controller about drops because only the controller knows what is being
  // dragged (draggedObject_) and can start the move operation.
  model_->validateDrop = [this](int row, const QModelIndex& parent) { return validateDrop(row, parent); };
  model_->acceptDrop = [this](int row, const QModelIndex& parent) { return acceptDrop(row, parent); };
  outline_ = new FeedsOutlineView(this);
  outline_->setObjectName(QStringLiteral("outlineView"));
  outline_->setModel(model_);
  outline_->setHeaderHidden(true);
  outline_->setFrameShape(QFrame::NoFrame);
  outline_->setUniformRowHeights(true);
  // Single selection lets selectedObject and selectedRow read just the first selected index.
  outline_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The drag mode together with the Move default lets rows be dragged within the outline.
  // validateDrop and acceptDrop decide what may land where.
  outline_->setDragDropMode(QAbstractItemView::DragDrop);
  outline_->setDefaultDropAction(Qt::MoveAction);
  outline_->setDropIndicatorShown(true);
  outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  outline_->setTextElideMode(Qt::ElideRight);
  outline_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outline_->header()->setStretchLastSection(true);
  delegate_ = new FeedCellDelegate(outline_);
  delegate_->setGrayscaleIcons(Settings::shared().defaultUseGrayScaleIcons());
  // The delegate needs the grayscale setting and a counter style before the first row paints.
  chooseCounterStyle();
  // When a painted row lacks an icon, the delegate calls this hook. retrieveIcon asks each feed at
  // most once while the pane lives, unless reloadFeed clears the entry.
  delegate_->iconMissing = [this](const QModelIndex& index) { retrieveIcon(index); };
  outline_->setItemDelegate(delegate_);
  layout->addWidget(outline_, 1);
  // A mouse press moves the current row before it selects it, so only the selection
  // says which source the user chose.
  connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected) {
            // Selections made by code set suppressSelection_ and announce on their own terms. An
            // empty selected set means only a deselection, so nothing is announced.
            if (suppressSelection_ || selected.isEmpty()) return;
            announceSelection();
          });
  // Only expansions the person makes reach the folder's stored state. restoreFolderExpansion,
  // selectSource, storedSelection and drags set suppressExpansionUpdates_ to keep their own
  // changes out.
  connect(outline_, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { folderExpansionChanged(index, true); });
  connect(outline_, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { folderExpansionChanged(index, false); });
  connect(outline_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // A folder's double click just opens or closes it. A feed's opens its website.
    if (!index.data(SidebarModel::IsFolderRole).toBool()) openWebsite();
  });

  instructionLabel_ =
      new QLabel(tr("Add your first feed with the + button or Subscription ▸ New Feed…"), this);
  instructionLabel_->setObjectName(QStringLiteral("instructionLabel"));
  // The hint holds a literal ▸ and ellipsis, which are shown as written and not read as markup.
  instructionLabel_->setTextFormat(Qt::PlainText);
  instructionLabel_->setWordWrap(true);
  instructionLabel_->setAlignment(Qt::AlignCenter);
  instructionLabel_->setMargin(12);
  instructionLabel_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(instructionLabel_);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(6, 2, 6, 4);
  auto* add = new QToolButton(this);
  add->setAutoRaise(true);
  add->setIcon(ThemeIcons::named(QStringLiteral("list-add")));
  add->setText(QStringLiteral("+"));
  add->setToolTip(tr("Add feeds and folders"));
  add->setPopupMode(QToolButton::InstantPopup);
  auto* addMenu = new QMenu(add);
  addMenu->setAttribute(Qt::WA_WindowPropagation);
  // hook turns a function of a window into a slot that passes this pane's window when the action
  // fires. Each sheet hook is optional, and an unset one makes its item do nothing.
  const auto hook = [this](void (*call)(QWidget*)) { return [this, call] { call(window()); }; };
  addMenu
      ->addAction(ThemeIcons::named(QStringLiteral("edit-find")), tr("Search New Feeds…"), this,
                  hook([](QWidget* w) {
                    if (auto& show = WindowHooks::shared().showSearchFeedSheet) show(w);
                  }))
      ->setToolTip(tr("Search for new feeds"));
  addMenu->addSeparator();
  addMenu
      ->addAction(ThemeIcons::named(QStringLiteral("document-new")), tr("Add New Feed…"), this,
                  hook([](QWidget* w) {
                    if (auto& show = WindowHooks::shared().showAddFeedSheet) show(QString(), w);
                  }))
      ->setToolTip(tr("Add new feed"));
  addMenu
      ->addAction(ThemeIcons::named(QStringLiteral("folder-new")), tr("Add New Folder…"), this,
                  hook([](QWidget* w) {
                    if (auto& show = WindowHooks::shared().showAddFolderSheet) show(w);
                  }))
      ->setToolTip(tr("Add a new folder to organize your feeds"));
  addMenu->addSeparator();
  addMenu
      ->addAction(ThemeIcons::named(QStringLiteral("document-import")), tr("Import OPML File…"), this,
                  hook([](QWidget* w) {
                    if (auto& show = WindowHooks::shared().importOPMLPanel) show(w);
                  }))
      ->setToolTip(tr("Add new feeds by importing an OPML file"));
  add->setMenu(addMenu);
  bottom->addWidget(add);
  bottom->addStretch();
  layout->addLayout(bottom);
  // The button of the stored filter mode is checked so the bar matches the outline from the start.
  updateFilterButtons(int(Settings::shared().defaultFilterModus()));
}

void FeedsViewController::observeStore(NotificationCenter& center) {
  std::weak_ptr<bool> alive = alive_;
  // onMain registers a block to run on the main queue and keeps its token for the destructor. The
  // alive check drops notes still delivered after teardown has begun.
  const auto onMain = [&](const QString& name, std::function<void(const Notification&)> block) {
    observers_.push_back(
        center.addObserver(name, QVariant(), TargetQueue::main(), [alive, block](const Notification& note) {
          if (auto living = alive.lock(); living && *living) block(note);
        }));
  };
  // Feed, item list and single item changes all end in the same timed refetch, so a burst of them
  // costs one fetch.
  for (const QString& name :
       {QString(NotificationName::feedsUpdated), QString(NotificationName::itemsUpdated),
        QString(NotificationName::itemUpdated)})
    onMain(name, [this](const Notification&) { refreshFeeds(); });
  // Theme and sidebar setting changes only repaint the rows with the new icon and counter style,
  // with no refetch.
  for (const QString& name :
       {QString(NotificationName::themeChanged), QString(NotificationName::sidebarChanged)})
    onMain(name, [this](const Notification&) {
      delegate_->setGrayscaleIcons(Settings::shared().defaultUseGrayScaleIcons());
      chooseCounterStyle();
      outline_->viewport()->update();
    });
  // The flag is set on the posting thread so that refreshes already queued see it.
  observers_.push_back(center.addObserver(QStringLiteral("snapshotRestoreStart"), QVariant(),
                                          [this, alive](const Notification&) {
                                            if (auto living = alive.lock(); living && *living)
                                              isRestoring_ = true;
                                            // Clearing the model and hiding the outline are widget
                                            // work, so they wait for the main queue. The flag
                                            // above is already set by then.
                                            MainQueue::async([this, alive] {
                                              if (auto living = alive.lock(); !living || !*living) return;
                                              model_->clear();
                                              outline_->hide();
                                            });
                                          }));
  onMain(QStringLiteral("snapshotRestoreCompleted"), [this](const Notification&) {
    // The restore has finished, so the outline is refetched at once, without the timer, and shown
    // again two seconds later.
    isRestoring_ = false;
    refetchNow();
    QTimer::singleShot(2000, this, [this] { outline_->show(); });
  });
  onMain(QStringLiteral("groupMutationFeedBack"), [this](const Notification& note) {
    // A Mastodon account that could not be looked up for a subscription: the
    // search sheet has closed by then, so the window says it.
    if (note.object().metaType() == QMetaType::fromType<Error>()) {
      if (window())
        showAlert(tr("Could not add Mastodon feed"), note.object().value<Error>().localizedDescription);
      return;
    }
    // userInfo carries result, message and information. Only a result that is exactly false goes
    // on to an alert.
    const QVariantMap info = note.userInfo();
    // The deletion's refusals are the folder manager's to show, unless the deletion
    // was asked for here.
    const bool ownDeletion = std::exchange(awaitingFolderDeletion_, false);
    // The exchange above has already reset the flag, so each feedback note uses up one folder
    // deletion asked for here, whether or not it failed.
    if (info.value(QStringLiteral("result")) != QVariant(false)) return;
    const QString message = info.value(QStringLiteral("message")).toString();
    const QString information = info.value(QStringLiteral("information")).toString();
    // An empty message is dropped. A message containing "deleted" shows only when this pane asked
    // for the deletion: ownDeletion is true only after the Delete button of deleteFolder was
    // pressed.
    if (message.isEmpty() || (message.contains(QLatin1String("deleted")) && !ownDeletion)) return;
    // While the window already shows a sheet, this alert is skipped and not queued.
    if (auto* base = qobject_cast<BaseWindowController*>(window()); base && base->sheets().hasSheet()) return;
    showAlert(message, information);
  });
}

// --- Fetch and refresh ---------------------------------------------------------

void FeedsViewController::refreshFeeds() {
  std::weak_ptr<bool> alive = alive_;
  // The timer's block hops to the main queue before any model or widget work.
  refreshTimer_.schedule(refreshDelay, 0, [this, alive] {
    MainQueue::async([this, alive] {
      if (auto living = alive.lock(); living && *living) refreshOutline();
    });
  });
}

void FeedsViewController::refreshOutline() {
  // refetchQueued_ merges requests made within one turn. For example, three notes handled in a row
  // queue a single refetchNow.
  if (isRestoring_ || refetchQueued_) return;
  // Like the view context's own blocks, the refetch runs on a later turn, so
  // several requests in one turn cost one fetch.
  refetchQueued_ = true;
  std::weak_ptr<bool> alive = alive_;
  MainQueue::async([this, alive] {
    if (auto living = alive.lock(); !living || !*living) return;
    // The flag is cleared before the refetch, so a request made during it queues one more.
    refetchQueued_ = false;
    refetchNow();
  });
}

void FeedsViewController::refetchNow() {
  if (isRestoring_) return;
  // The selection is kept by object ID because the refetch rebuilds the rows and row numbers
  // shift.
  ManagedObject* selected = selectedObject();
  const std::optional<ObjectID> selectedID = selected ? std::optional(selected->objectID()) : std::nullopt;
  {
    const QScopedValueRollback<bool> quiet(suppressSelection_, true);
    // The model gets the feed of the article now shown, if any (see readingFeed).
    model_->refetch(readingFeed());
    instructionLabel_->setVisible(model_->fetchedCount() < 4);
    restoreFolderExpansion();
  }
  // A source that left the outline, for example under the unread filter, gives an invalid index
  // and takes the other branch.
  const QModelIndex kept = selectedID ? model_->indexOf(*selectedID) : QModelIndex();
  if (kept.isValid()) {
    // Reselected silently: the same source is still shown, and announcing it would reload the
    // article list.
    selectIndex(kept, false);
    storeSelectedRow();
  } else {
    std::weak_ptr<bool> alive = alive_;
    MainQueue::async([this, alive] {
      // Visible row 1 is the fallback used throughout the pane, and visible row 0 is never chosen.
      // It is selected and announced on a later turn, after this refetch has finished.
      if (auto living = alive.lock(); living && *living) selectIndex(rowIndex(1), true);
    });
  }
  // This is emitted whether or not the selection was kept.
  emit outlineRefetched();
}

const ManagedObject* FeedsViewController::readingFeed() const {
  // Only a selected source keeps its article's feed; none is kept at launch.
  auto* window = qobject_cast<WindowController*>(this->window());
  // With no selection there is no reading feed, even if the article list still shows an item.
  ArticleListPane* list = window && selectedObject() ? window->articleListPane() : nullptr;
  Item* item = list ? list->currentSelectedItem() : nullptr;
  // The result is null when there is no WindowController, no selection or no current item.
  return item ? item->itemChannel() : nullptr;
}

// Used when the filter changes. It refetches at once, checks the button of the new mode, schedules
// a timed refetch as well, and announces the selected source again with default flags.
void FeedsViewController::refetchOutline(int filter) {
  if (isRestoring_) return;
  refetchNow();
  updateFilterButtons(filter);
  refreshFeeds();
  if (ManagedObject* source = selectedObject()) emit sourceSelected(source, {});
}

void FeedsViewController::refreshCounters() {
  if (isRestoring_) return;
  // Rows are redrawn in place with new counters, without a refetch.
  model_->refreshRows();
  // Only a selected smart list also schedules a timed refetch.
  if (auto* feed = qobject_cast<Channel*>(selectedObject()); feed && feed->isSmartList()) refreshFeeds();
}

void FeedsViewController::restoreFolderExpansion() {
  // The expansions made here restore stored state, so folderExpansionChanged must not write them
  // back.
  const QScopedValueRollback<bool> quiet(suppressExpansionUpdates_, true);
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QModelIndex index = model_->index(row, 0);
    auto* folder = qobject_cast<Category*>(model_->objectAt(index));
    // A folder's standard flag means it is stored closed. The top-level first row and any row that
    // is not a folder are always opened.
    const bool collapsed = row > 0 && folder && folder->standard() == true;
    outline_->setExpanded(index, !collapsed);
  }
}

void FeedsViewController::folderExpansionChanged(const QModelIndex& index, bool expanded) {
  // Programmatic and drag-time expansions are ignored. Only the person's toggles are stored.
  if (suppressExpansionUpdates_) return;
  auto* folder = qobject_cast<Category*>(model_->objectAt(index));
  // System folders keep no expansion state.
  if (!folder || folder->system() == true) return;
  const bool standard = !expanded;
  // A repeated signal with an unchanged state sends no second mutation.
  if (folder->standard() == standard) return;
  folder->setStandard(standard);
  context_.markChangesAsPreview(folder);
  // true means closed. For example, collapsing a folder stores standard true and sends
  // updateGroupStandard with true.
  MutationManager::shared().updateGroupStandard(*folder, standard);
  // A collapsed folder shows the sum of its feeds' counters, an open one none.
  model_->refreshRows();
  // Opening or closing a folder shifts the visible row numbers below it, so the stored row is
  // written again.
  storeSelectedRow();
}

void FeedsViewController::retrieveIcon(const QModelIndex& index) {
  auto* feed = qobject_cast<Channel*>(model_->objectAt(index));
  const auto& retrieve = SidebarHooks::shared().retrieveIcon;
  // Each feed is asked once while the pane lives. The entry stays even when no usable image comes
  // back, so a failing icon is not asked for at every paint.
  if (!feed || !retrieve || iconsAsked_.contains(feed->objectID())) return;
  const ObjectID feedID = feed->objectID();
  // The ID is recorded before the request, so paints that happen while it runs ask nothing more.
  iconsAsked_.insert(feedID);
  std::weak_ptr<bool> alive = alive_;
  // Painting asks; the answer may come on any thread and finds the row again,
  // since rows may have moved meanwhile.
  retrieve(*feed, [this, alive, feedID](std::optional<QByteArray> bytes) {
    if (!bytes) return;
    QImage image;
    // Bytes that do not decode to an image are dropped silently.
    if (!image.loadFromData(*bytes) || image.isNull()) return;
    MainQueue::async([this, alive, feedID, image] {
      if (auto living = alive.lock(); !living || !*living) return;
      // The feed is looked up again by ID on the main queue, because it may have been deleted
      // while the request ran.
      auto* target = qobject_cast<Channel*>(context_.existingObject(feedID));
      if (!target) return;
      target->setFavicon(image);
      // Only the feed's row is repainted, located by ID wherever it now stands.
      model_->rowChanged(feedID);
    });
  });
}

// --- Selection ---------------------------------------------------------------

QList<QModelIndex> FeedsViewController::visibleRows() const {
  QList<QModelIndex> rows;
  // indexBelow skips the children of closed folders, so the list numbers rows as they are seen.
  // For example, a folder at row 2 with three feeds puts the next row at 6 when open and at 3 when
  // closed.
  for (QModelIndex index = model_->index(0, 0); index.isValid(); index = outline_->indexBelow(index))
    rows << index;
  return rows;
}

QModelIndex FeedsViewController::rowIndex(int row) const {
  const QList<QModelIndex> rows = visibleRows();
  // A negative row or one past the end gives an invalid index, which selectIndex ignores.
  return row >= 0 && row < rows.size() ? rows[row] : QModelIndex();
}

ManagedObject* FeedsViewController::selectedObject() const {
  const QModelIndexList selected = outline_->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? nullptr : model_->objectAt(selected.first());
}

int FeedsViewController::selectedRow() const {
  const QModelIndexList selected = outline_->selectionModel()->selectedIndexes();
  // The result is -1 with nothing selected, and also when the selected row is hidden inside a
  // closed folder, since indexOf then finds nothing.
  return selected.isEmpty() ? -1 : int(visibleRows().indexOf(selected.first()));
}

void FeedsViewController::selectIndex(const QModelIndex& index, bool announce,
                                      ArticleListPane::ShowFlags flags) {
  // An invalid index, or a row the model does not flag as selectable, is refused silently.
  if (!index.isValid() || !(model_->flags(index) & Qt::ItemIsSelectable)) return;
  {
    const QScopedValueRollback<bool> quiet(suppressSelection_, true);
    // Silenced so that only the announce argument decides whether the rest of the window hears of
    // the change.
    outline_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // Scrolling to a source inside a folder the person has closed would open the
    // folder again, and store it open, at every refetch.
    bool shown = true;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
      shown = shown && outline_->isExpanded(parent);
    if (shown) outline_->scrollTo(index);
  }
  // Announced after the silent block, so listeners see the final selection.
  if (announce) announceSelection(flags);
}

void FeedsViewController::announceSelection(ArticleListPane::ShowFlags flags) {
  ManagedObject* source = selectedObject();
  // A selection whose index maps to no object announces nothing and changes no count.
  if (!source) return;
  // launchSelection compares this count to learn whether something was announced before its
  // deferred announcement.
  ++announcements_;
  StorageCommon::RememberedSource remembered;
  if (auto* feed = qobject_cast<Channel*>(source)) remembered.guid = feed->guid();
  // A folder replaces the whole remembered value: its guid, with false as the second field.
  if (auto* folder = qobject_cast<Category*>(source)) remembered = {folder->guid(), false};
  StorageCommon::setRememberedSource(remembered);
  storeSelectedRow();
  // flags tells the article list where to start, for example on the first or the last article.
  emit sourceSelected(source, flags);
}

bool FeedsViewController::selectSource(ManagedObject* source) {
  QModelIndex index = model_->indexOf(source);
  // A source beyond the partial first fetch completes the outline once before the lookup gives up.
  if (!index.isValid() && model_->isPartial()) {
    completeOutline();
    index = model_->indexOf(source);
  }
  if (!index.isValid()) return false;
  if (index.parent().isValid()) {
    // The folder is opened for the selection without storing it open, so it is still stored as
    // closed.
    const QScopedValueRollback<bool> quiet(suppressExpansionUpdates_, true);
    outline_->expand(index.parent());
  }
  selectIndex(index, true);
  return true;
}

void FeedsViewController::launchSelection() {
  QModelIndex launchIndex;
  // When restoring is off or nothing stored is found, visible row 1 is selected instead.
  if (Settings::shared().defaultRestoreLastSelectedList()) launchIndex = storedSelection();
  selectIndex(launchIndex.isValid() ? launchIndex : rowIndex(1), false);
  // Announced from the event loop, unless the selection has been announced by then:
  // the same list would only be loaded a second time.
  std::weak_ptr<bool> alive = alive_;
  // before captures the count now. A click or command that announces in between raises the count,
  // and this announcement is then skipped.
  MainQueue::async([this, alive, before = announcements_] {
    if (auto living = alive.lock(); living && *living && announcements_ == before) announceSelection();
  });
}

QModelIndex FeedsViewController::storedSelection() {
  // A stored guid takes precedence. The row key is read only when no guid was ever stored.
  if (const std::optional<QString> guid = defaults().stringForKey(lastSelectedSourceKey)) {
    const bool isFeed = defaults().objectForKey(lastSelectedSourceIsFeedKey).toBool();
    FetchRequest request(isFeed ? Channel::entity() : Category::entity(),
                         Predicate::fromFormat(QStringLiteral("guid == %@"), {*guid}));
    // A guid names one source, so the fetch stops after the first match.
    request.fetchLimit = 1;
    const std::vector<ManagedObject*> found = context_.fetch(request);
    // A source deleted meanwhile leaves the start at the first smart list.
    if (found.empty()) return {};
    QModelIndex index = model_->indexOf(found.front());
    // The source may lie beyond the first kFirstSources fetched, so the outline is completed once
    // and the lookup repeated.
    if (!index.isValid() && model_->isPartial()) {
      completeOutline();
      index = model_->indexOf(found.front());
    }
    // A feed in a collapsed folder is shown; the folder is stored collapsed still.
    if (index.isValid() && index.parent().isValid()) {
      const QScopedValueRollback<bool> quiet(suppressExpansionUpdates_, true);
      outline_->expand(index.parent());
    }
    return index;
  }
  // Only the row, as earlier versions stored it.
  const qint64 stored = defaults().integerForKey(lastSelectedRowKey);
  // One walk over the rows: with some hundred feeds each walk costs milliseconds of the start.
  QList<QModelIndex> rows = visibleRows();
  // A stored row beyond the partial outline completes it once. For example, row 40 stored with 25
  // rows visible loads the rest and walks again.
  if (stored >= rows.size() && model_->isPartial()) {
    completeOutline();
    rows = visibleRows();
  }
  // Row 0 is rejected, and so is the -1 stored when nothing was selected.
  return stored > 0 && stored < rows.size() ? rows[int(stored)] : QModelIndex();
}

void FeedsViewController::storeSelectedRow() const {
  // -1 is stored when nothing is visible as selected. The guid below is still kept in that case.
  defaults().setInteger(selectedRow(), lastSelectedRowKey);
  // With nothing selected (its folder closed over it) the source chosen last stays.
  const ManagedObject* source = selectedObject();
  std::optional<QString> guid;
  if (auto* feed = qobject_cast<const Channel*>(source)) guid = feed->guid();
  if (auto* folder = qobject_cast<const Category*>(source)) guid = folder->guid();
  if (!guid) return;
  defaults().setObject(*guid, lastSelectedSourceKey);
  // The kind of entity is stored with the guid, so storedSelection fetches from the matching
  // entity.
  defaults().setBool(qobject_cast<const Channel*>(source) != nullptr, lastSelectedSourceIsFeedKey);
}

void FeedsViewController::hideEvent(QHideEvent* event) {
  // Stored on hide as well, because the selection may have changed without an announcement, for
  // example after a refetch kept it.
  storeSelectedRow();
  SourcesPane::hideEvent(event);
}

void FeedsViewController::selectNextSource() {
  // Moves on with the new source's first article selected.
  selectSourceAfter(selectedRow(), true);
}

bool FeedsViewController::selectSourceAfter(int current, bool selectFirst) {
  const ArticleListPane::ShowFlags flags{.selectFirst = selectFirst};
  const QList<QModelIndex> rows = visibleRows();
  // Returns false only for a row below 1 or past the end, letting finishMarkAllAsRead fall back.
  // Otherwise a source is always selected, wrapping when needed.
  if (current < 1 || current >= rows.size()) return false;
  // A feed moves on to the next feed across folders; a folder to the next folder.
  const bool folder = rows[current].data(SidebarModel::IsFolderRole).toBool();
  for (int row = current + 1; row < rows.size(); ++row) {
    if (rows[row].data(SidebarModel::IsFolderRole).toBool() != folder) continue;
    // A folder moves only to a top-level folder, so folders nested inside another are skipped.
    if (folder && rows[row].parent().isValid()) continue;
    selectIndex(rows[row], true, flags);
    return true;
  }
  // Wraps to the start: a folder to model row 1 at the top level, anything else to visible row 1.
  // For example, the last feed at visible row 9 of 10 with only a folder after it selects visible
  // row 1.
  selectIndex(folder ? model_->index(1, 0) : rowIndex(1), true, flags);
  return true;
}

void FeedsViewController::selectPreviousSource() {
  const ArticleListPane::ShowFlags flags{.selectFirst = true};
  const QList<QModelIndex> rows = visibleRows();
  const int current = selectedRow();
  // Visible row 0 and no selection have no previous source.
  if (current < 1) return;
  const bool folder = rows[current].data(SidebarModel::IsFolderRole).toBool();
  // The backward walk stops above visible row 0 and takes the first row of the same kind, nested
  // folders included.
  for (int row = current - 1; row > 0; --row) {
    if (rows[row].data(SidebarModel::IsFolderRole).toBool() != folder) continue;
    selectIndex(rows[row], true, flags);
    return;
  }
  // Wraps to the end: a folder takes the last top-level row and a feed the last visible row. It is
  // taken only if it is of the same kind and is not the current row.
  const QModelIndex last = folder ? model_->index(model_->rowCount() - 1, 0) : rows.last();
  if (last.data(SidebarModel::IsFolderRole).toBool() == folder && last != rows[current])
    selectIndex(last, true, flags);
}

// --- Commands ----------------------------------------------------------------

void FeedsViewController::perform(Command command) {
  // Each command maps to the method of the same name. Most of them read the selection themselves
  // and do nothing without a suitable one.
  switch (command) {
    case Command::MarkAllAsRead:
      markAllAsRead();
      break;
    case Command::ClearReadItems:
      // As a command, clearing reads the setting for what follows it, unlike the call made after
      // marking a source read.
      clearReadItems(true);
      break;
    case Command::ReloadFeed:
      reloadFeed();
      break;
    case Command::Resync:
      resync();
      break;
    case Command::DeleteFeed:
      deleteFeed();
      break;
    case Command::OpenWebsite:
      openWebsite();
      break;
    case Command::StartSlideshow:
      startSlideshow();
      break;
    case Command::CopyLink:
      copyLink();
      break;
    case Command::CopyIcon:
      copyIcon();
      break;
    // The icon chooser and the credentials sheet belong to the subscription sheets.
    case Command::SelectIcon:
      if (Channel* feed = selectedFeed(); feed && SidebarHooks::shared().chooseIcon)
        SidebarHooks::shared().chooseIcon(*feed, window());
      break;
    case Command::AuthenticateFeed:
      if (Channel* feed = selectedFeed(); feed && SidebarHooks::shared().editCredentials)
        SidebarHooks::shared().editCredentials(*feed, window());
      break;
  }
}

Channel* FeedsViewController::selectedFeed() const {
  // Only feeds at visible row 1 or below count. Smart lists, folders and a row hidden in a closed
  // folder give null.
  if (selectedRow() < 1) return nullptr;
  auto* feed = qobject_cast<Channel*>(selectedObject());
  return feed && !feed->isSmartList() ? feed : nullptr;
}

bool FeedsViewController::needsNetwork() const {
  const auto& hook = WindowHooks::shared().isConnected;
  // The window's isConnected hook, when set, replaces the reachability check.
  if (hook ? hook() : ReachabilityManager::shared().isConnected()) return true;
  // When offline, the warning is posted for others to show, and the caller stops.
  center_.post(QStringLiteral("showNoNetworkWarning"));
  return false;
}

QWidget* FeedsViewController::sheetWindow() const {
  return window();
}

void FeedsViewController::showSheet(QMessageBox* box) {
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  // A BaseWindowController's presenter queues the box behind any sheet already open. Otherwise the
  // box opens modal to the window and deletes itself when closed.
  if (auto* base = qobject_cast<BaseWindowController*>(window())) {
    base->sheets().present(box, SheetPresenter::WhenBusy::Queue);
    return;
  }
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void FeedsViewController::showAlert(const QString& message, const QString& informative) {
  auto* box = new QMessageBox(QMessageBox::Warning, tr("Tidewell"), message, QMessageBox::Ok, window());
  box->setObjectName(QStringLiteral("sidebarAlert"));
  // The texts may come from a server: shown as they are, never as markup.
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(informative);
  // The informative text is also set to plain text through its label, which is found by the object
  // name Qt gives it.
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    label->setTextFormat(Qt::PlainText);
  showSheet(box);
}

void FeedsViewController::deleteFeed() {
  // Folder ▸ Delete… and the Delete key reach here with a folder selected as well.
  if (const auto* folder = qobject_cast<Category*>(selectedObject());
      folder && selectedRow() > 0 && folder->system() != true)
    return deleteFolder(*folder);
  // Visible rows 0 to 3 are never deleted as feeds.
  if (selectedRow() < 4) return;
  Channel* feed = selectedFeed();
  // An untitled feed is not offered for deletion, since the question needs a title.
  if (!feed || !feed->title()) return;
  if (!needsNetwork()) return;
  auto* box = new QMessageBox(
      QMessageBox::Warning, tr("Tidewell"),
      tr("Are you sure you want to delete \n'%1'?").arg(SidebarModel::displayText(*feed->title())),
      QMessageBox::NoButton, window());
  box->setObjectName(QStringLiteral("deleteFeedSheet"));
  box->setInformativeText(
      tr("Deleting a feed subscription permanently removes it and any items it contains. "
         "This action cannot be undone."));
  QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
  box->addButton(tr("Cancel"), QMessageBox::RejectRole);
  // Cancel, added last, is the default button, so pressing Return does not delete.
  box->setDefaultButton(qobject_cast<QPushButton*>(box->buttons().last()));
  // The feed is kept by ID and looked up again on the answer, because it may be gone by then.
  const ObjectID feedID = feed->objectID();
  connect(box, &QMessageBox::finished, this, [this, box, remove, feedID] {
    if (box->clickedButton() != remove) return;
    if (auto* target = qobject_cast<Channel*>(context_.existingObject(feedID)))
      MutationManager::shared().deleteFeed(*target);
  });
  showSheet(box);
}

void FeedsViewController::openWebsite() {
  if (selectedRow() < 1) return;
  auto* feed = qobject_cast<Channel*>(selectedObject());
  if (!feed || !needsNetwork()) return;
  // Both the website and the feed address are handed over. No result means nothing that can be
  // opened, and an alert is shown instead.
  const std::optional<QUrl> page = SourceAddresses::websiteToOpen(feed->website(), feed->url());
  if (!page) {
    showAlert(tr("Invalid link"), tr("The address of this website cannot be opened."));
    return;
  }
  const auto& open = WindowHooks::shared().openURL;
  // The window's openURL hook, when set, replaces the desktop's default handler.
  open ? open(*page) : QDesktopServices::openUrl(*page);
}

void FeedsViewController::resync() {
  // The row test comes before selectedFeed, which checks the row again.
  if (selectedRow() < 1) return;
  Channel* feed = selectedFeed();
  if (!feed || !feed->title() || !needsNetwork()) return;
  auto* box = new QMessageBox(QMessageBox::Question, tr("Tidewell"),
                              tr("Are you sure you want to resync '%1' with the sync database?")
                                  .arg(SidebarModel::displayText(*feed->title())),
                              QMessageBox::NoButton, window());
  box->setObjectName(QStringLiteral("resyncSheet"));
  box->setInformativeText(
      tr("Resync will delete all local news items, and retrieve all items for the selected "
         "subscription from the sync database. All the recent unsynced changes that you made on these items "
         "will be lost."));
  QPushButton* confirm = box->addButton(tr("Resync"), QMessageBox::AcceptRole);
  box->addButton(tr("Cancel"), QMessageBox::RejectRole);
  // The feed is kept by ID, so the answer works on whatever the store holds when it comes.
  const ObjectID feedID = feed->objectID();
  connect(box, &QMessageBox::finished, this, [this, box, confirm, feedID] {
    if (box->clickedButton() != confirm) return;
    auto* target = qobject_cast<Channel*>(context_.existingObject(feedID));
    const auto& resyncFeed = SidebarHooks::shared().resyncFeed;
    if (!target || !resyncFeed) return;
    ManagedObjectContext* context = &context_;
    // Merging stops only once the resync is really queued and comes back on
    // the main queue whatever the outcome; then the panes read the new state.
    auto mergingOff = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<bool> alive = alive_;
    // The first callback runs when the resync is queued and stops merging. The second runs when it
    // ends and turns merging back on.
    resyncFeed(
        *target,
        [context, mergingOff] {
          mergingOff->store(true);
          context->setAutomaticallyMergesChangesFromParent(false);
        },
        [this, context, mergingOff, alive] {
          MainQueue::async([this, context, mergingOff, alive] {
            // exchange(false) makes the restore run once, and only after the first callback ran. A
            // resync that never queued leaves merging as it was.
            if (!mergingOff->exchange(false)) return;
            context->setAutomaticallyMergesChangesFromParent(true);
            // Objects are refreshed after merging is back on, so they show the resynced data.
            context->refreshAllObjects();
            // Merging is restored even if the pane is gone. Only the outline refresh and the
            // announcement need the pane alive.
            if (auto living = alive.lock(); !living || !*living) return;
            refreshOutline();
            if (ManagedObject* source = selectedObject()) emit sourceSelected(source, {});
          });
        });
  });
  showSheet(box);
}

void FeedsViewController::markAllAsRead() {
  // Nothing is marked during a snapshot restore or with visible row 0 or no row selected.
  if (isRestoring_ || selectedRow() < 1) return;
  ManagedObject* source = selectedObject();
  if (!source) return;
  // A window markAllAsRead hook, when set, takes over the whole job, confirmation included.
  if (const auto& hook = WindowHooks::shared().markAllAsRead) {
    hook(source, window());
    return;
  }
  // The newest articles are a window on every feed: marking it marks what it
  // shows, not every unread article of every feed.
  if (auto* feed = qobject_cast<Channel*>(source); feed && feed->guid() == StorageCommon::latestZiviGuid) {
    markListedRead(*feed, listedUnreadItems(*feed));
    return;
  }
  // A missing count counts as zero, and a source with nothing unread gets no sheet and no
  // mutation.
  const qint64 count = StorageCommon::unreadCount(context_, source).value_or(0);
  if (count == 0) return;
  const ObjectID sourceID = source->objectID();
  // mark finds the source again by ID, because it may run much later from the sheet's answer.
  auto mark = [this, sourceID] {
    ManagedObject* target = context_.existingObject(sourceID);
    if (!target) return;
    std::weak_ptr<bool> alive = alive_;
    auto* feed = qobject_cast<Channel*>(target);
    const bool smartList = feed && feed->isSmartList();
    MutationManager::shared().markAllRead(target, [this, alive, sourceID, smartList] {
      MutationManager::performOnMainQueue([this, alive, sourceID, smartList] {
        // The smart-list flag decides later whether finishMarkAllAsRead may move on to another
        // source.
        if (auto living = alive.lock(); living && *living) finishMarkAllAsRead(sourceID, smartList);
      });
    });
  };
  // Confirmation is asked only above the setting's quantity. For example, with a limit of 100, 100
  // unread items are marked at once and 101 ask first.
  if (count <= Settings::shared().defaultConfirmationMarkAllAsReadQuantity()) {
    mark();
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Question, tr("Tidewell"),
                              tr("Are you sure you want to mark all items as read?"), QMessageBox::NoButton,
                              window());
  box->setInformativeText(tr("This will mark %1 items as read.").arg(count));
  QPushButton* confirm = box->addButton(tr("Mark All as Read"), QMessageBox::AcceptRole);
  box->addButton(tr("Cancel"), QMessageBox::RejectRole);
  connect(box, &QMessageBox::finished, this, [box, confirm, mark] {
    if (box->clickedButton() == confirm) mark();
  });
  showSheet(box);
}

QList<ObjectID> FeedsViewController::listedUnreadItems(const Channel& list) const {
  auto* window = qobject_cast<WindowController*>(this->window());
  // The IDs the article list shows for this list are used first.
  if (ArticleListPane* articles = window ? window->articleListPane() : nullptr)
    if (std::optional<QList<ObjectID>> listed = articles->listedUnreadItems(&list)) return *listed;
  // The article list shows another source for a moment: the articles it would show.
  FetchRequest request(Item::entity(),
                       Predicate::andPredicate({StorageCommon::itemListPredicate(&list),
                                                Predicate::fromFormat(QStringLiteral("read == nil"))}),
                       StorageCommon::itemSortDescriptors(&list));
  QList<ObjectID> unread;
  for (ManagedObject* item : context_.fetch(request)) unread << item->objectID();
  return unread;
}

void FeedsViewController::markListedRead(const Channel& list, const QList<ObjectID>& items) {
  // An empty list does nothing: no sheet, no operation.
  if (items.isEmpty()) return;
  const ObjectID listID = list.objectID();
  std::weak_ptr<bool> alive = alive_;
  auto mark = [this, alive, listID, items] {
    auto operation = std::make_shared<MutationUpdateItemsStatusOperation>(
        std::vector<ObjectID>(items.begin(), items.end()), MutationManagerOperationType::statusRead);
    // High priority and user-interactive service, because the person is waiting for the list to
    // change.
    operation->setQueuePriority(Operation::QueuePriority::VeryHigh);
    operation->setQualityOfService(Operation::QualityOfService::UserInteractive);
    operation->setCompletionBlock([this, alive, listID] {
      MutationManager::performOnMainQueue([this, alive, listID] {
        // Finished as a smart list, so the selection never moves on after it.
        if (auto living = alive.lock(); living && *living) finishMarkAllAsRead(listID, true);
      });
    });
    SyncManager::shared().serviceQueue().addOperation(operation);
  };
  // Small counts are marked at once. So are all counts when there is no window, since no sheet
  // could be shown.
  if (items.size() <= Settings::shared().defaultConfirmationMarkAllAsReadQuantity() || !window()) {
    mark();
    return;
  }
  auto* box = new QMessageBox(
      QMessageBox::Question, tr("Tidewell"),
      tr("Are you sure you want to mark all items in %1 as read?")
          .arg(SidebarModel::displayText(StorageCommon::displayTitle(&list))),
      QMessageBox::NoButton, window());
  box->setObjectName(QStringLiteral("markAllAsReadAlert"));
  box->setInformativeText(tr("This will mark %1 items as read.").arg(items.size()));
  QPushButton* confirm = box->addButton(tr("Mark All as Read"), QMessageBox::AcceptRole);
  box->addButton(tr("Cancel"), QMessageBox::RejectRole);
  connect(box, &QMessageBox::finished, this, [box, confirm, mark] {
    if (box->clickedButton() == confirm) mark();
  });
  showSheet(box);
}

void FeedsViewController::finishMarkAllAsRead(const ObjectID& source, bool isSmartList) {
  // Filter mode 1 is the unread filter.
  const bool unreadFilter = Settings::shared().defaultFilterModus() == 1;
  const qint64 action =
      UserDefaults::standard().integerForKey(QStringLiteral("defaultActionAfterMarkingAllItemsAsRead"));
  refreshCounters();
  // The row is -1 when the source is hidden or gone. selectSourceAfter rejects that, so the code
  // falls back to clearReadItems.
  const int row = int(visibleRows().indexOf(model_->indexOf(source)));
  // An action of 0 stays on the source. 1 moves on with the first article selected, and any other
  // positive value moves on without it. Smart lists never move.
  if (!isSmartList && action > 0 && selectSourceAfter(row, action == 1)) {
    // Under the unread filter the marked source leaves the outline with the refetch.
    if (unreadFilter) refreshFeeds();
    return;
  }
  // Staying: the same source is shown again with default flags and its counters redrawn.
  clearReadItems(false);
  if (unreadFilter) refreshFeeds();
}

void FeedsViewController::clearReadItems(bool asCommand) {
  // Asked for by the user, the list then moves on as the setting says; after
  // marking a source read it only shows the source again.
  ArticleListPane::ShowFlags flags;
  if (asCommand) {
    const qint64 action =
        UserDefaults::standard().integerForKey(QStringLiteral("defaultActionAfterClearingReadItems"));
    // An action of 1 selects the first article and 0 the next one. Other values set neither flag.
    flags = {.selectFirst = action == 1, .selectNext = action == 0};
  }
  // With visible row 0 or no selection, only the counters refresh.
  if (ManagedObject* source = selectedObject(); source && selectedRow() > 0)
    emit sourceSelected(source, flags);
  refreshCounters();
}

void FeedsViewController::reloadFeed() {
  // The row test comes before selectedFeed, which checks the row again.
  if (selectedRow() < 1) return;
  Channel* feed = selectedFeed();
  if (!feed || !needsNetwork()) return;
  // A feed of type twitter is refused with an alert before any network work.
  if (feed->type() == QLatin1String("twitter")) {
    showAlert(tr("Twitter feeds cannot be redownloaded"),
              tr("Twitter does no longer support API access for apps like Tidewell."));
    return;
  }
  // The completion finds the feed's row by the feed itself: rows may have moved
  // or gone while the download ran.
  const ObjectID feedID = feed->objectID();
  std::weak_ptr<bool> alive = alive_;
  MutationManager::shared().reloadFeed(*feed, QDateTime::fromMSecsSinceEpoch(0), [this, feedID, alive] {
    MutationManager::performOnMainQueue([this, feedID, alive] {
      if (auto living = alive.lock(); !living || !*living) return;
      const QModelIndex index = model_->indexOf(feedID);
      // A feed whose row has gone leaves its icon and its iconsAsked_ entry as they are.
      if (!index.isValid()) return;
      // The cached icon is dropped and the feed is removed from iconsAsked_, so the next paint
      // asks for its icon again.
      if (auto* target = qobject_cast<Channel*>(model_->objectAt(index))) target->removeCachedFavicon();
      iconsAsked_.remove(feedID);
      model_->refreshRows();
      outline_->update(index);
      // The article list is reloaded only when the reloaded feed is still the selection.
      if (selectedObject() && selectedObject()->objectID() == feedID)
        emit sourceSelected(selectedObject(), {});
    });
  });
}

void FeedsViewController::copyLink() {
  // This takes smart lists too, as long as they have a url. Visible row 0 and a missing url give
  // the alert.
  auto* feed = selectedRow() > 0 ? qobject_cast<Channel*>(selectedObject()) : nullptr;
  if (!feed || !feed->url()) {
    showAlert(tr("No subscription selected"));
    return;
  }
  QApplication::clipboard()->setText(*feed->url());
}

void FeedsViewController::copyIcon() {
  auto* feed = selectedRow() > 0 ? qobject_cast<Channel*>(selectedObject()) : nullptr;
  const std::optional<QImage> icon = feed ? feed->favicon() : std::nullopt;
  // An icon that is missing or null counts as none.
  if (!icon || icon->isNull()) {
    showAlert(tr("No subscription selected or no image available"));
    return;
  }
  QApplication::clipboard()->setImage(*icon);
}

void FeedsViewController::sortFolders() {
  auto operation = std::make_shared<MutationSortOperation>();
  std::weak_ptr<bool> alive = alive_;
  operation->setCompletionBlock([this, alive] {
    MutationManager::performOnMainQueue([this, alive] {
      if (auto living = alive.lock(); living && *living) refreshFeeds();
    });
  });
  // Sorting runs on the service queue. When it ends, the outline follows through a timed refetch.
  SyncManager::shared().serviceQueue().addOperation(operation);
}

void FeedsViewController::sortFeeds() {
  auto* folder = qobject_cast<Category*>(selectedObject());
  // Only a selected folder with a guid can have its feeds sorted.
  if (!folder || !folder->guid()) return;
  auto operation = std::make_shared<MutationSortOperation>(folder->guid());
  std::weak_ptr<bool> alive = alive_;
  operation->setCompletionBlock([this, alive] {
    MutationManager::performOnMainQueue([this, alive] {
      if (auto living = alive.lock(); living && *living) refreshFeeds();
    });
  });
  SyncManager::shared().serviceQueue().addOperation(operation);
}

void FeedsViewController::renameSelection() {
  if (auto* window = qobject_cast<WindowController*>(this->window())) window->renameFolder();
}

void FeedsViewController::moveFeed(Channel* feed, const ObjectID& folderID) {
  auto* folder = qobject_cast<Category*>(context_.existingObject(folderID));
  // The feed or a folder gone by then ends the move silently.
  if (!feed || !folder) return;
  auto operation = std::make_shared<FeedMoveOperation>(feed, folder);
  std::weak_ptr<bool> alive = alive_;
  operation->setCompletionBlock([this, alive] {
    MutationManager::performOnMainQueue([this, alive] {
      // The refresh is queued on the main queue without the timer's delay.
      if (auto living = alive.lock(); living && *living) refreshOutline();
    });
  });
  SyncManager::shared().serviceQueue().addOperation(operation);
}

// --- Source viewer and slideshow ---------------------------------------------

void FeedsViewController::showRawSource() {
  auto* feed = selectedRow() > 0 ? qobject_cast<Channel*>(selectedObject()) : nullptr;
  // Smart lists, visible row 0 and feeds without an address have no source to show.
  if (!feed || feed->isSmartList() || !feed->url() || feed->url()->isEmpty()) return;
  const ChannelConfig config = feed->channelConfig();
  // The request is built from the address, the type and the Mastodon settings. No result means it
  // cannot be downloaded, and an alert says so.
  const auto request = SourceAddresses::rawSourceRequest(*feed->url(), feed->type().value_or(QString()),
                                                         config.mastodonServer, config.mastodonIdentifier);
  if (!request) {
    showAlert(tr("Invalid link"), tr("The address of this feed cannot be downloaded."));
    return;
  }
  UrlRequest urlRequest(request->url);
  // The download always skips the local cache, so the text shows what the server sends now.
  urlRequest.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  urlRequest.setTimeoutInterval(60);
  urlRequest.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  // The pane may be gone when the download ends, so each main-queue hop checks the QPointer first.
  QPointer<FeedsViewController> self(this);
  UrlSession::shared().dataTask(
      urlRequest, [self, request = *request](const UrlResponse& response, const QByteArray& body,
                                             const std::optional<NetError>& error) {
        if (error) {
          const QString text = error->localizedDescription();
          MainQueue::async([self, text] {
            if (self) self->showAlert(tr("The feed could not be downloaded"), text);
          });
          return;
        }
        const std::optional<QString> path =
            RawSourceFile::write(RawSourceFile::text(request.url, request.reddit, response, body).toUtf8());
        MainQueue::async([self, path] {
          if (!self) return;
          if (!path) {
            self->showAlert(tr("The feed source could not be saved"),
                            tr("Tidewell could not write the text file of the feed source."));
            return;
          }
          const auto& open = WindowHooks::shared().openURL;
          // The window's openURL hook, when set, opens the file. Otherwise the desktop's default
          // handler does.
          open ? open(QUrl::fromLocalFile(*path)) : QDesktopServices::openUrl(QUrl::fromLocalFile(*path));
        });
      });
}

void FeedsViewController::startSlideshow() {
  if (selectedRow() < 1) return;
  auto* feed = qobject_cast<Channel*>(selectedObject());
  auto* window = qobject_cast<WindowController*>(this->window());
  // A source without a title, one that is not a Channel, or a missing WindowController ends the
  // slideshow before the progress sheet appears.
  if (!feed || !feed->title() || !window) return;
  auto* progress = new ProgressController(window);
  progress->begin(tr("Collecting images…"));
  QPointer<FeedsViewController> self(this);
  QPointer<ProgressController> sheet(progress);
  const QString title = StorageCommon::displayTitle(feed);
  // At most the setting's count of images is collected.
  SlideshowCollection::collect(
      feed->objectID(), int(Settings::shared().defaultMaxFeedSlideshow()),
      [self, sheet, title](const SlideshowCollection& collection) {
        // The progress sheet ends first, whatever the result, and only if it still exists.
        if (sheet) {
          sheet->end();
          sheet->deleteLater();
        }
        if (!self) return;
        auto* window = qobject_cast<WindowController*>(self->window());
        Item* first = collection.ids.isEmpty()
                          ? nullptr
                          : qobject_cast<Item*>(self->context_.existingObject(collection.ids.first()));
        // No item IDs, a first item that can no longer be found, or a missing window all give the
        // same alert.
        if (!window || !first) {
          self->showAlert(tr("Could not extract any image from the selected feed"));
          return;
        }
        QList<QUrl> links;
        for (const QString& link : collection.links) links << QUrl(link);
        window->openImageView(first, links, {}, collection.ids, title);
      });
}

// --- Menus -------------------------------------------------------------------

bool FeedsViewController::validate(const QString& title, const QString& identifier) const {
  using namespace SidebarMenuValidation;
  // Enablement is decided by SidebarMenuValidation from these facts about the selection, the cloud
  // setting and the sync state.
  Facts facts;
  ManagedObject* selected = selectedObject();
  if (auto* feed = qobject_cast<Channel*>(selected)) {
    facts.selection = feed->isSmartList() ? Selection::smartList : Selection::feed;
    facts.twitterFeed = feed->type() == QLatin1String("twitter");
    // A missing authentication value counts as 0, meaning the feed needs no credentials.
    facts.feedNeedsCredentials = feed->authentication().value_or(0) > 0;
  } else if (qobject_cast<Category*>(selected)) {
    facts.selection = Selection::folder;
  }
  facts.cloudSyncOn = Settings::shared().defaultUseCloudKit();
  facts.syncing = SyncManager::shared().syncing();
  return SidebarMenuValidation::isEnabled(title, identifier, facts);
}

void FeedsViewController::deleteFolder(const Category& folder) {
  // A folder that still holds feeds is refused with an alert before any question is asked.
  if (!folder.categoryChannels().empty()) {
    showAlert(tr("Only empty folders can be deleted"),
              tr("Folders containing subscriptions cannot be deleted. Move this folder's feeds to another "
                 "folder or delete them first."));
    return;
  }
  const QString title = SidebarModel::displayText(folder.title().value_or(QString()));
  auto* box = new QMessageBox(QMessageBox::Warning, tr("Tidewell"),
                              tr("Are you sure you want to delete the folder \n'%1'?").arg(title),
                              QMessageBox::NoButton, window());
  box->setObjectName(QStringLiteral("deleteFolderSheet"));
  box->setInformativeText(
      tr("The folder is empty. It is removed here and on every computer you sync "
         "with. This action cannot be undone."));
  QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
  box->addButton(tr("Cancel"), QMessageBox::RejectRole);
  // Cancel, added last, is the default button, so pressing Return keeps the folder.
  box->setDefaultButton(qobject_cast<QPushButton*>(box->buttons().last()));
  const ObjectID folderID = folder.objectID();
  connect(box, &QMessageBox::finished, this, [this, box, remove, folderID] {
    if (box->clickedButton() != remove) return;
    auto* target = qobject_cast<Category*>(context_.existingObject(folderID));
    if (!target) return;
    // Set just before the mutation, so its failure note shows here and not only in the folder
    // manager (see the groupMutationFeedBack observer).
    awaitingFolderDeletion_ = true;
    MutationManager::shared().deleteGroup(*target);
  });
  showSheet(box);
}

QMenu* FeedsViewController::contextMenuFor(const QModelIndex& index) {
  // No menu for an invalid index or for the top-level first row.
  if (!index.isValid() || (!index.parent().isValid() && index.row() == 0)) return nullptr;
  // Right-clicking another row first selects and announces it, because every action here works on
  // the selection.
  if (selectedObject() != model_->objectAt(index)) selectIndex(index, true);
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_WindowPropagation);
  const auto add = [&](const QString& title, std::function<void()> action,
                       const QString& identifier = QString()) {
    QAction* item = menu->addAction(title, this, std::move(action));
    // The identifier, or the title when there is none, names the action, and validate gets both.
    item->setObjectName(identifier.isEmpty() ? title : identifier);
    item->setEnabled(validate(title, identifier));
    return item;
  };
  if (index.data(SidebarModel::IsFolderRole).toBool()) {
    add(tr("Mark All as Read"), [this] { markAllAsRead(); });
    menu->addSeparator();
    add(tr("Sort Feeds by Title"), [this] { sortFeeds(); });
    add(tr("Sort Folders by Title"), [this] { sortFolders(); });
    menu->addSeparator();
    add(tr("Rename…"), [this] { renameSelection(); });
    menu->addSeparator();
    add(
        tr("Delete…"), [this] { deleteFeed(); }, QStringLiteral("Delete"));
    return menu;
  }
  add(tr("Mark All as Read"), [this] { markAllAsRead(); });
  add(tr("Reload Entire Feed"), [this] { reloadFeed(); });
  // This title, like Raw Source and View Options, is not translated, and validate receives it with
  // an empty identifier.
  add(QStringLiteral("Resync"), [this] { resync(); });
  menu->addSeparator();
  add(tr("Website"), [this] { openWebsite(); });
  add(tr("Copy Link"), [this] { copyLink(); });
  add(tr("Copy Icon"), [this] { copyIcon(); });
  add(QStringLiteral("Raw Source"), [this] { showRawSource(); });
  add(tr("Slideshow"), [this] { startSlideshow(); });
  add(QStringLiteral("View Options"), [this] {
    if (auto* feed = qobject_cast<Channel*>(selectedObject())) emit viewOptionsRequested(feed);
  });
  menu->addSeparator();
  QMenu* moveTo = menu->addMenu(tr("Move to"));
  moveTo->menuAction()->setObjectName(QStringLiteral("Move to"));
  // The submenu is filled for the feed selected just above.
  fillMoveToMenu(moveTo, qobject_cast<Channel*>(selectedObject()));
  add(tr("Rename…"), [this] { renameSelection(); });
  menu->addSeparator();
  add(tr("Delete"), [this] { deleteFeed(); });
  return menu;
}

void FeedsViewController::fillMoveToMenu(QMenu* menu, Channel* feed) {
  Category* current = feed && !feed->isSmartList() ? feed->channelCategory() : nullptr;
  // Smart lists, feeds with no folder and folders without a guid leave the submenu disabled.
  if (!current || !current->guid()) {
    menu->menuAction()->setEnabled(false);
    return;
  }
  const auto folders =
      context_.fetch(FetchRequest(Category::entity(), Predicate::fromFormat(QStringLiteral("system == 0")),
                                  StorageCommon::categorySortDescriptors()));
  const ObjectID feedID = feed->objectID();
  for (ManagedObject* object : folders) {
    auto* folder = qobject_cast<Category*>(object);
    // Folders without a title are left out of the list.
    if (!folder || !folder->title()) continue;
    QString title = SidebarModel::displayText(*folder->title());
    // '&' is doubled so the menu shows it and does not take it as a shortcut marker.
    QAction* item = menu->addAction(title.replace(QLatin1Char('&'), QLatin1String("&&")));
    const bool here = folder->guid() == current->guid();
    item->setCheckable(true);
    item->setChecked(here);
    // The current folder shows checked and disabled, so a feed cannot be moved to where it already
    // is.
    item->setEnabled(!here);
    const ObjectID folderID = folder->objectID();
    connect(item, &QAction::triggered, this, [this, feedID, folderID] {
      moveFeed(qobject_cast<Channel*>(context_.existingObject(feedID)), folderID);
    });
  }
  // Enabled only with at least two entries: the current folder and at least one other.
  menu->menuAction()->setEnabled(menu->actions().size() >= 2);
}

// --- Drag and drop -----------------------------------------------------------

bool FeedsViewController::startDrag(const QModelIndex& index) {
  // The previous drag's object is cleared first, so a refused drag leaves nothing for
  // validateDrop.
  draggedObject_.reset();
  if (!(model_->flags(index) & Qt::ItemIsDragEnabled)) return false;
  ManagedObject* object = model_->objectAt(index);
  if (!object) return false;
  draggedObject_ = object->objectID();
  // Expansions made during the drag are not stored. endDrag clears the flag after the drag ends.
  suppressExpansionUpdates_ = true;
  return true;
}

void FeedsViewController::endDrag() {
  suppressExpansionUpdates_ = false;
}

bool FeedsViewController::validateDrop(int row, const QModelIndex& parent) const {
  using namespace SidebarDrag;
  Proposal proposal;
  // An object deleted during the drag leaves the dragged kind unset in the proposal.
  ManagedObject* dragged = draggedObject_ ? context_.existingObject(*draggedObject_) : nullptr;
  if (qobject_cast<Category*>(dragged)) proposal.dragged = Dragged::folder;
  if (qobject_cast<Channel*>(dragged)) proposal.dragged = Dragged::feed;
  proposal.childIndex = row;
  if (parent.isValid()) {
    const bool folder = parent.data(SidebarModel::IsFolderRole).toBool();
    proposal.target = folder ? Target::folder : Target::feed;
    // Only folder targets carry their top-level row. A feed target gets -1.
    proposal.targetRootIndex = folder ? parent.row() : -1;
    proposal.targetChildCount = model_->rowCount(parent);
    proposal.targetIsSystem = parent.data(SidebarModel::IsSystemRole).toBool();
  }
  // The decision rests only on the proposal. SidebarDrag::validates holds the rules.
  return validates(proposal);
}

bool FeedsViewController::acceptDrop(int row, const QModelIndex& parent) {
  // Drops are taken only under filter 0. Otherwise the person is offered the switch, and this drop
  // is refused either way.
  if (Settings::shared().defaultFilterModus() != 0) {
    auto* box =
        new QMessageBox(QMessageBox::Information, tr("Tidewell"),
                        tr("Please switch to the 'All Items' view before rearranging folders or feeds"),
                        QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("switchFilterSheet"));
    box->setInformativeText(tr("Do you want to activate the 'All Items' view?"));
    QPushButton* show = box->addButton(tr("Show All Items"), QMessageBox::AcceptRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    connect(box, &QMessageBox::finished, this, [this, box, show] {
      if (box->clickedButton() != show) return;
      if (auto* window = qobject_cast<WindowController*>(this->window())) {
        window->filterFeeds(0);
      } else {
        Settings::shared().setDefaultFilterModus(0);
        refetchOutline(0);
      }
    });
    showSheet(box);
    return false;
  }
  // A negative row, meaning a drop onto a row and not between rows, is refused. So are drops
  // during a sync, and the proposal is checked again here.
  if (row < 0 || SyncManager::shared().syncing() || !validateDrop(row, parent)) return false;
  ManagedObject* dragged = draggedObject_ ? context_.existingObject(*draggedObject_) : nullptr;
  const QModelIndex draggedIndex = model_->indexOf(dragged);
  if (!draggedIndex.isValid()) return false;
  std::shared_ptr<FeedsDragAndDropOperation> operation;
  if (qobject_cast<Channel*>(dragged)) {
    auto* folder = qobject_cast<Category*>(model_->objectAt(parent));
    const bool sameFolder = draggedIndex.parent() == parent;
    // The target index takes the drag's own place into account when the feed stays in its folder.
    const int target = SidebarDrag::feedTargetIndex(sameFolder, draggedIndex.row(), row);
    operation = std::make_shared<FeedsDragAndDropOperation>(dragged, target, folder);
    // The row moves in the model at once, before the operation runs, so the outline shows the new
    // order straight away. The timed refetch after the operation reads the stored order back.
    model_->moveRow(draggedIndex, parent, target);
  } else {
    const auto target = SidebarDrag::folderTargetIndex(draggedIndex.row(), !parent.isValid(), row,
                                                       parent.isValid() ? parent.row() : -1);
    // No folder target means the drop is refused before anything moves.
    if (!target) return false;
    operation = std::make_shared<FeedsDragAndDropOperation>(dragged, *target, nullptr);
    model_->moveRow(draggedIndex, QModelIndex(), *target);
  }
  std::weak_ptr<bool> alive = alive_;
  operation->setCompletionBlock([this, alive] {
    MutationManager::performOnMainQueue([this, alive] {
      if (auto living = alive.lock(); living && *living) refreshFeeds();
    });
  });
  SyncManager::shared().serviceQueue().addOperation(operation);
  return true;
}

// --- Appearance --------------------------------------------------------------

void FeedsViewController::setSyncing(bool syncing) {
  // Disabled while a sync runs, and its tooltip says so.
  syncButton_->setEnabled(!syncing);
  syncButton_->setToolTip(syncing ? tr("Refreshing…") : tr("Refresh all feeds"));
}

void FeedsViewController::applyTheme(const ThemeColors& colors) {
  // The sidebar is a shade apart from the article list, dark or light with the theme.
  QPalette palette = this->palette();
  // The shade and text color are chosen only by the theme's sidebarDark value.
  const QColor background = colors.sidebarDark ? QColor(0x26, 0x26, 0x28) : QColor(0xee, 0xee, 0xf0);
  const QColor text = colors.sidebarDark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x20, 0x20, 0x20);
  palette.setColor(QPalette::Base, background);
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::PlaceholderText,
                   colors.sidebarDark ? QColor(0x9a, 0x9a, 0x9e) : QColor(0x80, 0x80, 0x86));
  palette.setColor(QPalette::Mid, colors.sidebarDark ? QColor(0x55, 0x55, 0x5a) : QColor(0xc8, 0xc8, 0xcc));
  setPalette(palette);
  // Without auto-fill the new Window color would not paint behind the pane.
  setAutoFillBackground(true);
  // The delegate's settings are read again, since a theme change may go with other appearance
  // settings.
  delegate_->setGrayscaleIcons(Settings::shared().defaultUseGrayScaleIcons());
  chooseCounterStyle();
  outline_->viewport()->update();
}

void FeedsViewController::chooseCounterStyle() {
  // The style depends on the stored counter setting, the theme and dark mode.
  delegate_->setCounterStyle(
      FeedCellDelegate::counterStyle(defaults().integerForKey(QStringLiteral("defaultUnreadCounterStyle")),
                                     StorageCommon::theme(), StorageCommon::darkMode()));
}

void FeedsViewController::updateFilterButtons(int filter) {
  // Modes other than 0 and 1 check the third (starred) button. For example, mode 5 maps to 2.
  const int mapped = filter == 0 ? 0 : (filter == 1 ? 1 : 2);
  for (int tag = 0; tag < int(filterButtons_.size()); ++tag) filterButtons_[tag]->setChecked(tag == mapped);
}

QWidget* FeedsViewController::focusTarget() {
  // Focus for the pane goes to the outline, so keys reach FeedsOutlineView.
  return outline_;
}

}  // namespace tidewell
