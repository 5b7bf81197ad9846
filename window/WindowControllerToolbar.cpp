/*
 * Builds and drives the main window's toolbar, and reacts to sync, network and sleep events.
 * buildToolbarItems creates the View, Mark All as Read and Refresh actions, a hidden busy bar and
 * a search field, registers them by identifier in toolbarActions_, and wires the Star, Slideshow
 * and channel-list controls. Sync and connection callbacks post their UI work to MainQueue and
 * hold the window through a QPointer, so work posted for a window that is gone is skipped. The end
 * of each sync counts the user's feeds, which decides between recording first-sync usage events
 * and showing the welcome hook. An event filter times long presses on the reader button and turns
 * unmodified Left/Right in the article list into focus moves between the sidebar and the article
 * pane.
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

#include "mutations/MutationManager.h"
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
#include <QAbstractItemView>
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
#include <QTreeView>
#include <QWidgetAction>

#include <memory>

namespace tidewell {

using namespace windowparts;

// The toolbar: its items, the article controls, the reader button, the sync status and the arrow keys.

void WindowController::buildToolbarItems() {
  // Each action belongs to the window, keeps its icon name as a property, and is registered under
  // its identifier so it can be looked up later.
  auto addAction = [this](const QString& identifier, const QString& text, const QString& icon,
                          std::function<void()> handler) {
    auto* action = new QAction(text, this);
    action->setObjectName(identifier);
    action->setProperty("iconName", icon);
    action->setToolTip(text);
    connect(action, &QAction::triggered, this, std::move(handler));
    toolbarActions_.insert(identifier, action);
    return action;
  };
  QAction* view = addAction(QStringLiteral("View"), QStringLiteral("Timeline"), QStringLiteral("view-grid"),
                            [this] { toggleView(); });
  // Because the action is checkable, triggering it flips its checked state before toggleView runs.
  view->setCheckable(true);
  addAction(QStringLiteral("Check"), QStringLiteral("Mark All as Read"), QStringLiteral("mail-read"),
            [this] { markAllAsRead(); });
  addAction(QStringLiteral("Refresh"), QStringLiteral("Refresh"), QStringLiteral("view-refresh"), [this] {
    // Only a toolbar refresh sets this flag, so syncEnded refreshes the timeline only after such
    // syncs.
    timelineSyncInitiated_ = true;
    manualSync();
  });
  // Star and Slideshow are not created here; only their triggered signals are connected, to the
  // actions toolbarAction already returns.
  connect(toolbarAction(QStringLiteral("Star")), &QAction::triggered, this,
          [this] { toggleStarredStatus(); });
  connect(toolbarAction(QStringLiteral("Slideshow")), &QAction::triggered, this,
          [this] { openImageView(timelineOrListItem()); });

  syncProgress_ = new QProgressBar(this);
  // A 0..0 range makes the bar an indeterminate busy indicator; it stays hidden until syncStarted
  // shows it.
  syncProgress_->setRange(0, 0);
  syncProgress_->setMaximumSize(60, 10);
  syncProgress_->setTextVisible(false);
  syncProgress_->setVisible(false);
  syncProgress_->setObjectName(QStringLiteral("progressIndicator"));
  auto* progress = new QWidgetAction(this);
  progress->setDefaultWidget(syncProgress_);
  toolbarActions_.insert(QStringLiteral("Progress"), progress);

  searchField_ = new QLineEdit(this);
  searchField_->setObjectName(QStringLiteral("searchField"));
  searchField_->setPlaceholderText(QStringLiteral("Search"));
  searchField_->setClearButtonEnabled(true);
  searchField_->setMinimumWidth(30);
  searchField_->setMaximumWidth(220);
  // setFixedWidth sets both the minimum and the maximum to 200, so the field stays 200 wide.
  searchField_->setFixedWidth(200);
  // Every edit re-runs the search, so results follow typing without pressing Return.
  connect(searchField_, &QLineEdit::textChanged, this, [this] { performSearch(); });
  connect(searchField_, &QLineEdit::returnPressed, this, [this] {
    // Return moves focus into the list only in split view; elsewhere it does nothing more.
    if (content_ == WindowContent::SplitView) list_->focusList(false);
  });
  auto* search = new QWidgetAction(this);
  search->setDefaultWidget(searchField_);
  toolbarActions_.insert(QStringLiteral("Search"), search);

  channelList_->setObjectName(QStringLiteral("channelList"));
  connect(channelList_, &QComboBox::activated, this, [this] {
    // In video content, each entry carries a URL and choosing one plays it in the media pane,
    // keeping the current item; an invalid URL or a missing pane does nothing. In all other
    // content the choice refreshes the timeline.
    if (content_ == WindowContent::Video) {
      const QUrl video = channelList_->currentData().toUrl();
      if (video_ && video.isValid()) video_->showMedia(video_->item(), {video}, video.toString(), {});
      return;
    }
    refreshTimeline();
  });
}

void WindowController::updateArticleControls() {
  // A null item, either outside the timeline or with nothing selected there, falls through to the
  // base class.
  Item* item = content_ == WindowContent::Timeline && timeline_ ? timeline_->selectedItem() : nullptr;
  if (item) {
    // The timeline has no article pane of its own: its selected article decides.
    setArticleControlsEnabled(true);
    shareButton_->setEnabled(currentSharingObject().link.has_value());
    // The star state follows whether the item has a starred date at all.
    toolbarAction(QStringLiteral("Star"))->setChecked(item->starred().has_value());
    readerAvailable_ = true;
    toolbarAction(QStringLiteral("Slideshow"))->setEnabled(StorageCommon::hasImage(*item));
  } else {
    BaseWindowController::updateArticleControls();
  }
  // Menus are revalidated in both branches.
  validateMenus();
}

void WindowController::toolbarRebuilt() {
  // The toolbar may have replaced the reader action's button, or it may not show the action,
  // giving null. Comparing with the stored button keeps the filter from being installed twice on
  // the same widget.
  QWidget* button = toolbar_->widgetForAction(toolbarAction(QStringLiteral("Reader")));
  if (button == readerButton_) return;
  readerButton_ = button;
  if (button) button->installEventFilter(this);
}

// Holding the reader button down opens the view options of the shown article's
// feed; the press then does not also switch the view.
void WindowController::startReaderLongPress() {
  if (!readerButton_ || !readerButton_->isEnabled()) return;
  ArticlePane* pane = visibleDetailViewController();
  // Items of the Twitter social kind get no long press, so pressing just acts as a normal click.
  if (socialKind(pane ? pane->currentItem() : socialActionItem()) == SocialKind::Twitter) return;
  // The timer is created on first use and reused for later presses.
  if (!readerLongPress_) readerLongPress_ = std::make_unique<OneShotTimer>(clock_);
  // If the window is gone or alive_ holds false when the timer fires, the posted work returns
  // without doing anything.
  std::weak_ptr<bool> alive = alive_;
  readerLongPress_->schedule(500, 0, [this, alive] {
    MainQueue::async([this, alive] {
      if (auto living = alive.lock(); !living || !*living) return;
      // Releasing the button's down state before the mouse comes up means Qt emits no click on
      // release, so the view does not also switch.
      if (auto* button = qobject_cast<QAbstractButton*>(readerButton_.data())) button->setDown(false);
      showViewOptions(shownArticleFeed());
    });
  });
}

void WindowController::showStatus(const QString& text) {
  list_->setStatusLine(text, true);
}

void WindowController::syncStarted() {
  QPointer<WindowController> self(this);
  // Selection tracking in the list is paused for the whole sync; syncEnded resumes it.
  MainQueue::async([self] {
    if (!self) return;
    self->list_->trackSelectionDuringSync(false);
    self->syncProgress_->setVisible(true);
    self->showStatus(QStringLiteral("Starting new sync session…"));
    self->sources_->setSyncing(true);
    self->validateMenus();
  });
}

void WindowController::syncEnded(bool regularSync) {
  QPointer<WindowController> self(this);
  MainQueue::async([self, regularSync] {
    if (!self) return;
    self->syncProgress_->setVisible(false);
    self->list_->setStatusLine(QString(), false);
    self->sources_->setSyncing(false);
    self->validateMenus();
    // The flag is cleared after every sync, so a later automatic sync does not refresh the
    // timeline.
    if (self->content_ == WindowContent::Timeline && self->timelineSyncInitiated_) self->refreshTimeline();
    self->timelineSyncInitiated_ = false;
    // The outline is refreshed 1000 later through after, and the guard skips it if the window is
    // gone by then.
    self->after(1000, [self] {
      if (self) self->sources_->refreshOutline();
    });
    self->list_->trackSelectionDuringSync(true);
    // Lists that hide read items drop the rows that were read during the sync.
    if (StorageCommon::listHidesReadItems(self->sources_->selectedObject()))
      self->list_->hideReadRowsAfterSync();
    self->afterSyncBookkeeping(regularSync);
  });
}

void WindowController::afterSyncBookkeeping(bool regularSync) {
  // Counts non-system channels on the view context. For example, with 0 feeds after a regular
  // sync, the welcome hook runs once per controller and the zero-channel event is recorded. With 0
  // feeds after any other sync, only that event is recorded.
  const qint64 feeds = viewContext().count(
      FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"))));
  if (feeds > 0) {
    // First-sync events are sent at most once per controller, and never while
    // defaultDisableAnalytics is set.
    if (!metricsSent_ && !defaults().boolForKey(QStringLiteral("defaultDisableAnalytics"))) {
      metricsSent_ = true;
      Settings& settings = Settings::shared();
      for (const QString& event :
           UsageEvents::firstSyncEvents(feeds, settings.syncReadRemovalPeriod(),
                                        settings.syncUnreadRemovalPeriod(), settings.defaultUseCloudKit(),
                                        settings.defaultUseFeedIntervalData(), QSysInfo::prettyProductName()))
        UsageEvents::record(event);
    }
    if (Settings::shared().spotlightIndexArticles())
      if (const auto& index = WindowHooks::shared().spotlightIndex) index();
    return;
  }
  if (regularSync && !introductionShown_) {
    introductionShown_ = true;
    if (const auto& welcome = WindowHooks::shared().showWelcome) welcome(this);
  }
  UsageEvents::record(QStringLiteral("numberOfChannels_Is_0"));
}

bool WindowController::shouldPresentNotification() const {
  // Notifications are presented only when the window is hidden or minimized.
  return !isVisible() || isMinimized();
}

void WindowController::connectionChanged(bool connected) {
  QPointer<WindowController> self(this);
  MainQueue::async([self, connected] {
    if (!self) return;
    // Only transitions matter: losing the network clears the flag, and repeated connected reports
    // while already online return early, so afterReconnecting runs once per reconnection.
    if (!connected) {
      self->connectedToNetwork_ = false;
      return;
    }
    if (self->connectedToNetwork_) return;
    self->connectedToNetwork_ = true;
    self->afterReconnecting();
    // The no-network sheet is recognised only by its exact title and is closed as accepted.
    if (QDialog* sheet = self->sheets().currentSheet();
        sheet && sheet->windowTitle() == QLatin1String("No network"))
      sheet->accept();
  });
}

void WindowController::onPrepareForSleep(bool sleeping) {
  // Going to sleep is ignored; only waking up acts.
  if (!sleeping) didWakeUp();
}

void WindowController::didWakeUp() {
  // Waking while offline does nothing here; the next connected report from connectionChanged takes
  // over.
  if (connectedToNetwork_) afterReconnecting();
}

// Back online (or awake while online): the account may have changed meanwhile, and
// what is due or waiting in the cloud is fetched.
void WindowController::afterReconnecting() {
  // The cloud account is checked only while cloud sync is on and the zones have not yet been
  // checked. A sync is decided only when none is already running.
  if (Settings::shared().defaultUseCloudKit() && !MutationManager::shared().zonesChecked())
    if (const auto& check = ApplicationHooks::shared().checkCloudAccountStatus) check(true);
  if (!SyncManager::shared().syncing()) syncDecision();
}

void WindowController::syncDecision() {
  SyncManager& sync = SyncManager::shared();
  // With no next sync (off), a full sync runs if refresh-on-start is set, otherwise a quick cloud
  // sync runs if cloud sync is on. An overdue interval (0 or less) syncs at once. Otherwise the
  // next sync is scheduled: with cloud sync on, 30 seconds schedules it and also quick-syncs,
  // while 4 seconds only schedules and logs. The "- 1" and "- 2" suffixes tell the branches apart
  // in the log.
  const SyncManager::NextSync next = sync.nextSyncTimeInterval();
  const bool cloudSync = Settings::shared().defaultUseCloudKit();
  auto quickSync = [](const QString& line) {
    StorageCommon::log(line);
    if (const auto& quick = ApplicationHooks::shared().performQuickSync) quick();
  };
  if (next.off) {
    if (Settings::shared().defaultRefreshOnStart()) {
      StorageCommon::log(QStringLiteral("connectionChanged: sync() initiated - 2"));
      sync.sync();
    } else if (cloudSync) {
      quickSync(QStringLiteral("connectionChanged: performQuickSync() initiated - 2"));
    }
    return;
  }
  if (next.seconds <= 0) {
    StorageCommon::log(QStringLiteral("connectionChanged: sync() initiated - 1"));
    sync.sync();
    return;
  }
  sync.initNextSync(qint64(next.seconds));
  // A refresh due within seconds brings the cloud's changes itself.
  if (cloudSync && next.seconds > 6)
    quickSync(QStringLiteral("connectionChanged: performQuickSync() initiated - 1"));
  else
    StorageCommon::log(QStringLiteral("connectionChanged: nothing initiated, nextSyncTimeInterval = ") +
                       QString::number(next.seconds));
}

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
  // A left press starts the 500 timer and any release cancels it, so a short press stays an
  // ordinary click.
  if (watched == readerButton_ && readerButton_) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      startReaderLongPress();
    else if (event->type() == QEvent::MouseButtonRelease && readerLongPress_)
      readerLongPress_->cancel();
  }
  if (event->type() == QEvent::KeyPress && watched == list_->focusTarget()) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only unmodified Left/Right in the list's focus target are taken; a false result from
    // handleArrowKey lets the list handle the key normally.
    if (key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right))
      return handleArrowKey(key->key());
  }
  return BaseWindowController::eventFilter(watched, event);
}

// Rows as the outline shows them: a folder's feeds count while it is open.
void WindowController::selectOutlineRow(QWidget* outline, int row) {
  // Starting at the first top-level row, it steps down row times. In a tree, indexBelow enters
  // expanded folders: with an open first folder holding one feed, row 2 lands on the row after
  // that feed. If there are fewer rows, the index becomes invalid and nothing is selected.
  auto* view = qobject_cast<QAbstractItemView*>(outline);
  if (!view || !view->model()) return;
  QModelIndex index = view->model()->index(0, 0);
  auto* tree = qobject_cast<QTreeView*>(view);
  for (int step = 0; step < row && index.isValid(); ++step)
    index = tree ? tree->indexBelow(index) : index.sibling(index.row() + 1, 0);
  if (index.isValid()) view->setCurrentIndex(index);
}

bool WindowController::handleArrowKey(int key) {
  // Outside split view the key is not consumed; inside it, every path returns true.
  if (content_ != WindowContent::SplitView) return false;
  Settings& settings = Settings::shared();
  const bool autoExpand = !settings.defaultAutoExpandDisabled();
  if (key == Qt::Key_Left) {
    if (autoExpand && sidebarCollapsed()) toggleSidebar();
    // With auto-expand disabled, a collapsed sidebar stays shut and Left is swallowed without
    // moving focus.
    if (sidebarCollapsed()) return true;
    QWidget* outline = sources_->focusTarget();
    outline->setFocus();
    // Arriving in a sidebar with nothing chosen, the keys start from its third row.
    if (sources_->selectedRow() < 0) selectOutlineRow(outline, 2);
    return true;
  }
  // Right, with auto-expand on, collapses an open sidebar before the article pane takes focus.
  if (autoExpand && !sidebarCollapsed()) toggleSidebar();
  article_->focusTarget()->setFocus();
  if (defaults().boolForKey(QStringLiteral("defaultDoNotOpenArticleWithRightArrow"))) return true;
  // The reader view stays: the web page would take its place.
  if (QAction* reader = toolbarAction(QStringLiteral("Reader")); reader && reader->isChecked()) return true;
  Item* item = article_->currentItem();
  // Items without a link, or with an empty one, only receive focus.
  if (!item || !item->link() || item->link()->isEmpty()) return true;
  // Passes the inverse of the suppress-auto-focus setting.
  article_->showWebsite(!settings.defaultSuppressAutoFocus());
  return true;
}

}  // namespace tidewell
