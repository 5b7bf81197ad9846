/*
 * Runs the window's commands from menus, toolbar and keys: syncing, resyncing, marking read and
 * starred, reader and website views, feed and folder sheets, backup and restore, OPML, sorting,
 * filtering and search. Most commands branch on content_ and act on whichever pane is showing: the
 * sources and article list in the split view, the timeline pane, or the lone article pane. Sheets
 * and hooks are reached through WindowHooks callbacks, and each command does nothing when its
 * callback is unset. Commands that need the network check isConnected first and show the
 * no-network warning instead. Confirmation and warning alerts go through sheets() with the queue
 * policy.
 */
#include "window/WindowController.h"

#include "window/WindowControllerParts.h"

#include "platform/desktop/AppearanceMonitor.h"
#include "platform/desktop/ThemeIcons.h"
#include "window/ApplicationHooks.h"
#include "window/ArticleListPane.h"
#include "window/ArticlePane.h"
#include "window/DialogAppearance.h"
#include "window/DropDecision.h"
#include "window/FeedCounts.h"
#include "window/FloatWindowController.h"
#include "window/FontList.h"
#include "window/FrameGeometry.h"
#include "window/LinkPolicy.h"
#include "window/MediaViewerPane.h"
#include "window/PaneFactory.h"
#include "window/SheetPresenter.h"
#include "window/SourcesPane.h"
#include "window/SyncAlerts.h"
#include "window/ThemeColors.h"
#include "window/TimelinePane.h"
#include "window/UsageEvents.h"
#include "window/WindowHooks.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/ReachabilityManager.h"
#include "refresh/SyncManager.h"
#include "store/AddressRedaction.h"
#include "store/ArticlePresentation.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/RemoteConfiguration.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "store/ViewState.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QSysInfo>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

namespace tidewell {

using namespace windowparts;

// The window's own commands: what the menu items, toolbar buttons and keys run.

void WindowController::manualSync() {
  // The network check comes before the syncing check, so offline the warning shows even while a
  // sync is running.
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  SyncManager& sync = SyncManager::shared();
  // A second request during a sync is dropped without marking anything read.
  if (sync.syncing()) return;
  // Scrolled-past items are handed to setRead before the sync is asked for, so their read changes
  // are already made when it starts.
  markScrolledItemsRead();
  sync.syncAskedByUser();
}

void WindowController::markScrolledItemsRead() {
  const QList<ObjectID> scrolled = list_->takeScrolledObjectIDs();
  // An empty list returns before setRead, so nothing is written when no items were scrolled past.
  if (scrolled.isEmpty()) return;
  WindowHooks::setRead(scrolled, true);
}

void WindowController::resyncAll() {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  // The usage event is recorded even when a running sync stops the alert from appearing.
  UsageEvents::record(QStringLiteral("resyncAll(_:)"));
  if (SyncManager::shared().syncing()) return;
  // The alert has no parent and is handed to the sheet presenter, which queues it behind any sheet
  // already showing.
  auto* alert = new QMessageBox;
  alert->setObjectName(QStringLiteral("resyncAllAlert"));
  alert->setText(QStringLiteral("Are you sure you want to resync all subscriptions with the sync database?"));
  alert->setInformativeText(
      QStringLiteral("This will delete all local news items, and retrieve all items for all "
                     "subscriptions from the sync database. All recent unsynced changes will be lost."));
  QPushButton* resync = alert->addButton(QStringLiteral("Resync All"), QMessageBox::DestructiveRole);
  QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Cancel is the default button, so pressing Enter does not delete the local items.
  alert->setDefaultButton(cancel);
  connect(alert, &QMessageBox::buttonClicked, this, [this, resync](QAbstractButton* button) {
    // Only the Resync All button goes on; Cancel or any other way of closing the alert returns
    // here.
    if (button != resync) return;
    // The list selection and the shown article are cleared before the hook runs, so neither pane
    // still shows an item the resync deletes.
    list_->setCurrentSelectedItem(nullptr);
    article_->showItem(nullptr);
    // With no resyncAll hook the panes are still cleared, but nothing is resynced.
    if (const auto& hook = WindowHooks::shared().resyncAll) hook();
  });
  sheets().present(alert, SheetPresenter::WhenBusy::Queue);
}

void WindowController::markAllAsRead() {
  // In the split view nothing happens without a selected source; the hook, when set, gets the
  // source and this window, and only without it does the sources pane mark all read itself. In any
  // other content the command is ignored.
  if (content_ == WindowContent::SplitView) {
    ManagedObject* source = sources_->selectedObject();
    if (!source) return;
    if (const auto& hook = WindowHooks::shared().markAllAsRead)
      hook(source, this);
    else
      sources_->perform(SourcesPane::Command::MarkAllAsRead);
  } else if (content_ == WindowContent::Timeline && timeline_) {
    timeline_->perform(TimelinePane::Command::MarkAllAsRead);
  }
}

void WindowController::toggleStarredStatus() {
  if (content_ == WindowContent::SplitView) {
    list_->perform(ArticleListPane::Command::ToggleStarred);
  } else if (content_ == WindowContent::Timeline && timeline_) {
    timeline_->perform(TimelinePane::Command::ToggleStarred);
  } else if (content_ == WindowContent::ArticleAlone && articleAlone_) {
    Item* item = articleAlone_->currentItem();
    // Any value in starred() counts as starred, so such an item gets false and an item with no
    // value gets true.
    if (item) WindowHooks::setStarred({item->objectID()}, !item->starred().has_value());
  }
}

void WindowController::toggleReadView() {
  // Only an item selected in the timeline can open in the reader here; every other case, including
  // the split view, uses the base class toggle.
  Item* item = content_ == WindowContent::Timeline && timeline_ ? timeline_->selectedItem() : nullptr;
  // Tweets and Mastodon posts offer their actions instead, as everywhere.
  if (!item || socialKind(item) != SocialKind::None || !readerAvailable_) {
    BaseWindowController::toggleReadView();
    return;
  }
  timeline_->perform(TimelinePane::Command::OpenDetailsInReader);
}

void WindowController::showViewOptions(ManagedObject* feed) {
  if (const auto& show = WindowHooks::shared().showViewOptions) show(feed, this);
}

ManagedObject* WindowController::shownArticleFeed() const {
  ArticlePane* pane = visibleDetailViewController();
  // The socialActionItem fallback is used only when no article pane is visible; a visible pane
  // with no current item gives null.
  Item* item = pane ? pane->currentItem() : socialActionItem();
  return item ? item->itemChannel() : nullptr;
}

void WindowController::openOriginal() {
  if (content_ == WindowContent::SplitView) {
    Item* item = list_->currentSelectedItem();
    if (!item) return;
    // The item is reselected and its feed article loaded into the article pane before showWebsite
    // switches that same pane to the website.
    list_->selectItem(item);
    article_->showFeedArticle(item);
    Settings& settings = Settings::shared();
    // toggleSidebar flips the state, so it is called only while the sidebar is open, and not at
    // all when auto-expand is disabled.
    if (!settings.defaultAutoExpandDisabled() && !sidebarCollapsed()) toggleSidebar();
    // The same suppress setting decides both the focus here and the argument to showWebsite.
    if (!settings.defaultSuppressAutoFocus()) article_->focusTarget()->setFocus();
    article_->showWebsite(!settings.defaultSuppressAutoFocus());
  } else if (content_ == WindowContent::Timeline && timeline_) {
    if (Item* item = timeline_->selectedItem()) {
      // In the timeline the item opens in the article-alone view, which always gets focus for the
      // website.
      openArticleAlone(item);
      articleAlone_->showWebsite(true);
    }
  }
}

void WindowController::toggleArticleReader(bool show) {
  // Outside the split view this does nothing, the Reader button included; inside, the button's
  // checked state follows the mode even when a menu or key calls this.
  if (content_ != WindowContent::SplitView) return;
  article_->setReaderMode(show);
  if (QAction* reader = toolbarAction(QStringLiteral("Reader"))) reader->setChecked(show);
  // Reading wants the room: the sidebar steps aside unless the user keeps it.
  if (!Settings::shared().defaultAutoExpandDisabled() && !sidebarCollapsed()) toggleSidebar();
}

void WindowController::addFeed(const QString& address) {
  // An empty address keeps any address still waiting: addFeed("x") while offline stores x, and a
  // later addFeed("") while online passes x to the sheet.
  if (!address.isEmpty()) pendingAddress_ = address;
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  // The view switches to the split view before the sheet opens, and before any log line.
  if (content_ != WindowContent::SplitView) openSplitView();
  if (!pendingAddress_.isEmpty())
    StorageCommon::log(QStringLiteral("Feed address received: ") + redactingAddresses(pendingAddress_));
  const auto& sheet = WindowHooks::shared().showAddFeedSheet;
  // Without the add-feed sheet the address waits here for it.
  if (!sheet) return;
  // std::exchange passes the waiting address and clears it in one step, so each address reaches
  // the sheet only once.
  sheet(std::exchange(pendingAddress_, QString()), this);
}

void WindowController::searchFeed() {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  if (const auto& sheet = WindowHooks::shared().showSearchFeedSheet) sheet(this);
  // Recorded even when the search sheet hook is unset, but not when offline.
  UsageEvents::record(QStringLiteral("searchFeed(_:)"));
}

void WindowController::addFolder() {
  if (const auto& sheet = WindowHooks::shared().showAddFolderSheet) sheet(this);
}

void WindowController::renameFolder() {
  // Any selected row below 1, including the first row, is never renamed.
  if (content_ != WindowContent::SplitView || sources_->selectedRow() < 1) return;
  ManagedObject* source = sources_->selectedObject();
  if (!source) return;
  if (const auto& sheet = WindowHooks::shared().showRenameSheet) sheet(source, this);
}

void WindowController::restoreDatabase() {
  // Being offline blocks a restore only when CloudKit is in use.
  if (Settings::shared().defaultUseCloudKit() && !isConnected()) {
    showNoNetworkWarning();
    return;
  }
  SyncManager& sync = SyncManager::shared();
  if (sync.restoreInProgress() || sync.syncing()) {
    auto* alert = new QMessageBox;
    // When a restore is in progress and a sync is running at once, the restore message is shown.
    alert->setText(sync.restoreInProgress() ? QStringLiteral("There is already a restore procedure active")
                                            : QStringLiteral("The app is currently syncing"));
    alert->setInformativeText(
        QStringLiteral("Wait until the current sync session is finished, or restart the app, to start a new "
                       "restore procedure."));
    alert->setStandardButtons(QMessageBox::Ok);
    sheets().present(alert, SheetPresenter::WhenBusy::Queue);
    return;
  }
  if (const auto& sheet = WindowHooks::shared().showRestoreSheet) sheet(this);
}

void WindowController::backupDatabase() {
  if (const auto& hook = WindowHooks::shared().backupDatabase) hook(this);
}

void WindowController::importOPMLFile() {
  if (const auto& hook = WindowHooks::shared().importOPMLPanel) hook(this);
  UsageEvents::record(QStringLiteral("importOPMLFile(_:)"));
}

void WindowController::exportOPMLFile() {
  if (const auto& hook = WindowHooks::shared().exportOPMLPanel) hook(this);
  UsageEvents::record(QStringLiteral("exportOPMLFile(_:)"));
}

void WindowController::groupFeeds() {
  // Reloads the list for the selected source with default options; with no selected source it does
  // nothing.
  if (ManagedObject* source = sources_->selectedObject()) list_->showList(source, {});
}

// Tags 0 and 1 set the sort field, tag 2 sets direction 1, and any other tag, negative or above 2,
// sets direction 0; each call changes only one of the two.
void WindowController::orderFeeds(int tag) {
  if (tag == 0)
    StorageCommon::setSortField(0);
  else if (tag == 1)
    StorageCommon::setSortField(1);
  else if (tag == 2)
    StorageCommon::setSortDirection(1);
  else
    StorageCommon::setSortDirection(0);
  // The list reloads selecting its first item, and the timeline reloads only while it is showing.
  if (ManagedObject* source = sources_->selectedObject()) list_->showList(source, {.selectFirst = true});
  if (timeline_ && content_ == WindowContent::Timeline) refreshTimeline();
  // Both values are written back, so the stored defaults always match StorageCommon, the half that
  // was not changed included.
  defaults().setInteger(StorageCommon::sortField(), QStringLiteral("defaultSortField"));
  defaults().setInteger(StorageCommon::sortDirection(), QStringLiteral("defaultSortDirection"));
  UsageEvents::record(QStringLiteral("orderFeeds(_:)"));
}

void WindowController::filterFeeds(int filter) {
  // Negative filters become 0; values above 0 pass through unchanged.
  if (filter < 1) filter = 0;
  StorageCommon::setFilterMode(filter);
  // The outline is refetched with the filter mode read back from Settings, not with the argument.
  sources_->refetchOutline(int(Settings::shared().defaultFilterModus()));
  if (ManagedObject* source = sources_->selectedObject()) list_->showList(source, {.keepSelection = true});
  if (content_ == WindowContent::Timeline) {
    // The chosen entry is kept across the refill; if it was filtered out, row 2 is chosen for
    // filter 2 and above, otherwise row 1, capped at the last row. With filter 1, a lost entry and
    // one row left, that gives min(1, 0) = 0.
    const QVariant previous = channelList_->currentData();
    fillChannelList();
    int index = channelList_->findData(previous);
    if (index < 0) index = filter >= 2 ? 2 : 1;
    channelList_->setCurrentIndex(std::min(index, channelList_->count() - 1));
    refreshTimeline();
  }
  // View menu tags 3, 4 and 5 stand for filters 0, 1 and 2, so filter + 3 checks one of them and
  // unchecks the others.
  checkViewMenuItem(filter + 3, {3, 4, 5});
  UsageEvents::record(QStringLiteral("filterFeeds(_:)"));
}

void WindowController::startSearch() {
  searchField_->setFocus();
  searchField_->selectAll();
}

void WindowController::performSearch() {
  const QString text = searchField_->text();
  if (content_ == WindowContent::SplitView) {
    // The split view hands the raw text to the list pane; the timeline builds its own predicate
    // below.
    list_->search(text);
    return;
  }
  if (content_ != WindowContent::Timeline || !timeline_) return;
  ManagedObject* source = channelListSource();
  // With no source chosen in the channel list, the search does nothing.
  if (!source) return;
  Predicate predicate = StorageCommon::itemListPredicate(source);
  // Empty text leaves the source's own predicate, so clearing the search brings back the full
  // timeline. QVariantList(4, text) binds the same text to all four %@ placeholders, and [cd]
  // matches ignoring case and diacritics.
  if (!text.isEmpty())
    predicate = Predicate::andPredicate(
        {predicate,
         Predicate::fromFormat(QStringLiteral("summary CONTAINS[cd] %@ OR title CONTAINS[cd] %@ OR "
                                              "content CONTAINS[cd] %@ OR reader CONTAINS[cd] %@"),
                               QVariantList(4, text))});
  timeline_->loadTimeline(source, predicate, true, false);
}

void WindowController::focusArticleList(bool selectFirst) {
  list_->focusList(selectFirst);
}

}  // namespace tidewell
