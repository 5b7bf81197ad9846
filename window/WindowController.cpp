/*
 * Builds and runs the main window and routes articles from outside into its panes. The constructor
 * builds the panes, toolbar and menus. It then sets up the appearance monitor, sync alerts, widget
 * export and notification observers, and restores sort, theme, the View menu checks, the frame and
 * the remembered source. Articles named from outside go through `openItem`, which may reset the
 * sidebar filter, then `revealItem`, which switches to the split view, selects the feed and ends
 * in `revealInList` and a later `selectionCheck`. Delayed work runs through `after`, guarded by
 * the shared `alive_` flag that the destructor clears. Drops become an OPML import, an add-feed
 * sheet or a refusal alert.
 */
#include "window/WindowController.h"

#include "window/WindowControllerParts.h"

#include "platform/desktop/AppearanceMonitor.h"
#include "platform/desktop/ThemeIcons.h"
#include "platform/desktop/WindowActivation.h"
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

namespace {

// Defaults key of the sidebar filter mode. In `openItem`, 0 never needs a reset, 1 needs one only
// for an article already read, and any other value always needs one.
const QString filterKey = QStringLiteral("defaultFilterModus");

}  // namespace

WindowController::WindowController(Clock& clock, NotificationCenter& center)
    : clock_(clock), center_(center), stack_(new QStackedWidget(this)), splitter_(new QSplitter(this)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Tidewell"));
  setAcceptDrops(true);
  setCentralWidget(stack_);
  // Before the panes' first icons: a theme chosen after them would drop the base
  // theme's index Qt has read for them and read it again.
  ThemeIcons::ensureTheme();
  // The toolbar starts with the split view's identifiers, matching the initial value of
  // `content_`.
  buildPanes();
  buildToolbarItems();
  buildMenus();
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::SplitView));
  updateShareMenu();

  appearance_ = new AppearanceMonitor(QDBusConnection::sessionBus(), AppearanceMonitor::portalService, this);
  // The theme is applied again whenever the desktop's dark setting changes.
  connect(appearance_, &AppearanceMonitor::darkChanged, this, [this] { applyTheme(); });
  dialogAppearance_ = new DialogAppearance(this);

  SheetPresenter& presenter = sheets();
  SyncAlerts::Actions actions;
  // Iterates a copy, so `floatWindows_` may change while windows close; entries whose window is
  // already gone are null and skipped.
  actions.closeFloatingWindows = [this] {
    for (const auto& window : std::vector(floatWindows_))
      if (window) window->close();
  };
  actions.clearPanes = [this] {
    list_->setCurrentSelectedItem(nullptr);
    article_->showItem(nullptr);
  };
  actions.resetIntroduction = [this] { introductionShown_ = false; };
  // Prefers the hook made for after a purge and falls back to the plain resync hook; with neither
  // set, nothing runs.
  actions.resyncAllAfterPurge = [] {
    const WindowHooks& hooks = WindowHooks::shared();
    if (hooks.resyncAllAfterPurge)
      hooks.resyncAllAfterPurge();
    else if (hooks.resyncAll)
      hooks.resyncAll();
  };
  alerts_ = new SyncAlerts(this, presenter, std::move(actions), center_);

  // Export work is submitted to the sync manager's service queue through a `CoalescedSubmission`;
  // the block does nothing while the `widgetExport` hook is unset.
  widgetExport_ = std::make_unique<CoalescedSubmission>(
      [](std::function<void()> block) {
        SyncManager::shared().serviceQueue().addOperation(std::move(block));
      },
      [] {
        if (const auto& exportData = WindowHooks::shared().widgetExport) exportData();
      });

  observeNotifications();
  SyncManager::shared().setDelegate(this);
  connectedToNetwork_ = isConnected();
  ReachabilityManager::shared().setDelegate(this);
  // Listens for logind's PrepareForSleep signal on the system bus; it carries true before the
  // machine sleeps and false after it wakes.
  QDBusConnection::systemBus().connect(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
      SLOT(onPrepareForSleep(bool)));

  // The stored sort is applied only when the direction or the field is 1. For example, direction 0
  // and field 1 sets both (0 and 1); with both 0, the storage layer's own order stays.
  if (defaults().integerForKey(QStringLiteral("defaultSortDirection")) == 1 ||
      defaults().integerForKey(QStringLiteral("defaultSortField")) == 1) {
    StorageCommon::setSortDirection(defaults().integerForKey(QStringLiteral("defaultSortDirection")));
    StorageCommon::setSortField(defaults().integerForKey(QStringLiteral("defaultSortField")));
  }
  const qint64 storedTheme = defaults().integerForKey(QStringLiteral("defaultTheme"));
  // A stored theme outside 0…5, negative values included, is ignored.
  if (storedTheme >= 0 && storedTheme <= 5) StorageCommon::setTheme(unsigned(storedTheme), false);
  // Tags 3–5 form the filter group, so mode 0 checks tag 3 and mode 2 checks tag 5; tags 1–2 form
  // another group, with 1 checked.
  checkViewMenuItem(int(Settings::shared().defaultFilterModus()) + 3, {3, 4, 5});
  checkViewMenuItem(1, {1, 2});
  restoreFrame();
  applyTheme();
  restoreSelectedSource();
  updateArticleControls();
  updateSidebarToggleTitle();
  // With the sidebar collapsed at start, keyboard work begins in the article list.
  if (sidebarCollapsed()) after(2000, [this] { focusArticleList(true); });
  StorageCommon::refreshRemoteConfiguration();
}

// Looks the remembered guid up as a Channel or a Category, according to `isFeed`, and takes at
// most one match; with no stored guid or no match, the selection is left as it is.
void WindowController::restoreSelectedSource() {
  const StorageCommon::RememberedSource remembered = StorageCommon::rememberedSource();
  if (!remembered.guid) return;
  FetchRequest request(remembered.isFeed ? Channel::entity() : Category::entity(),
                       Predicate::fromFormat(QStringLiteral("guid == %@"), {*remembered.guid}));
  request.fetchLimit = 1;
  const auto found = viewContext().fetch(request);
  if (!found.empty()) sources_->selectSource(found.front());
}

// `alive_` is cleared first, so any block already queued by `after` or by `event` returns without
// touching this object. The delegates are cleared only while they still point here, so one set by
// another object stays. Floating windows and the tab widget that still exist are deleted here.
WindowController::~WindowController() {
  *alive_ = false;
  timers_.clear();
  for (auto token : observers_) center_.removeObserver(token);
  if (SyncManager::shared().delegate() == this) SyncManager::shared().setDelegate(nullptr);
  if (ReachabilityManager::shared().delegate() == this) ReachabilityManager::shared().setDelegate(nullptr);
  for (const auto& window : floatWindows_)
    if (window) delete window.data();
  if (floatTabs_) delete floatTabs_.data();
}

// Timers that have already fired are pruned on each call, so `timers_` holds only the pending ones
// plus the new one.
void WindowController::after(qint64 milliseconds, std::function<void()> block) {
  std::weak_ptr<bool> alive = alive_;
  std::erase_if(timers_, [](const std::unique_ptr<OneShotTimer>& timer) { return !timer->isScheduled(); });
  auto timer = std::make_unique<OneShotTimer>(clock_);
  // The timer fires on the window's clock, then hops to the main queue, where the block runs only
  // if the flag is still alive and true.
  timer->schedule(milliseconds, 0, [alive, block] {
    MainQueue::async([alive, block] {
      if (auto living = alive.lock(); living && *living) block();
    });
  });
  timers_.push_back(std::move(timer));
}

// Each handler is queued to the main queue and runs only while the window still exists; the tokens
// are kept so the destructor can remove them.
void WindowController::observeNotifications() {
  QPointer<WindowController> self(this);
  auto onMain = [this, self](const QString& name, std::function<void(const Notification&)> handler) {
    observers_.push_back(center_.addObserver(name, QVariant(), [self, handler](const Notification& note) {
      MainQueue::async([self, handler, note] {
        if (self) handler(note);
      });
    }));
  };
  onMain(NotificationName::themeChanged, [this](const Notification&) { applyTheme(); });
  onMain(NotificationName::sharingChanged, [this](const Notification&) { updateShareMenu(); });
  onMain(FloatWindowController::closedNotification,
         [this](const Notification& note) { closeFloatingWindow(note.object()); });
  onMain(SyncManager::syncStatusUpdateNotification, [this](const Notification& note) {
    // Status text is shown only while a sync runs and only when the notification's object is a
    // string.
    if (SyncManager::shared().syncing() && note.object().typeId() == QMetaType::QString)
      showStatus(note.object().toString());
  });
  // An import of subscriptions shows how far it has come like a refresh does, and
  // gives the line back when it ends.
  onMain(NotificationName::importProgress, [this](const Notification& note) {
    // Empty text marks the end of the import. The progress bar and status line are cleared only
    // when no sync runs, so a running refresh keeps its own display.
    const QString text = note.object().toString();
    if (!text.isEmpty()) {
      syncProgress_->setVisible(true);
      list_->setStatusLine(text, true);
    } else if (!SyncManager::shared().syncing()) {
      syncProgress_->setVisible(false);
      list_->setStatusLine(QString(), false);
    }
  });
  onMain(QStringLiteral("showNoNetworkWarning"), [this](const Notification&) { showNoNetworkWarning(); });
  onMain(QStringLiteral("detailItemChanged"), [this](const Notification&) { updateArticleControls(); });
  onMain(QStringLiteral("defaultReaderEngineChanged"),
         [this](const Notification&) { updateArticleControls(); });
  onMain(NotificationName::feedsUpdated, [this](const Notification&) { sources_->refreshOutline(); });
}

void WindowController::showSource(ManagedObject* source, ArticleListPane::ShowFlags flags) {
  // A null source stores an empty remembered source, which `restoreSelectedSource` then skips.
  StorageCommon::RememberedSource remembered;
  if (source) {
    remembered.guid = source->valueForKey(QStringLiteral("guid")).toString();
    remembered.isFeed = qobject_cast<Channel*>(source) != nullptr;
  }
  StorageCommon::setRememberedSource(remembered);
  list_->showList(source, flags);
  // A search already typed is applied again to the newly shown list.
  if (!searchField_->text().isEmpty()) list_->search(searchField_->text());
  toolbarAction(QStringLiteral("Check"))->setEnabled(StorageCommon::isMarkAllAsReadApplicable(source));
  validateMenus();
}

// Before the first paint only the article's ID is kept, but the list's selection and the controls
// update at once.
void WindowController::showArticle(Item* item) {
  // The article view starts the web engine, the slowest part of a start: until the
  // window has painted once, the article waits, so the window shows without it.
  if (!painted_ && item) {
    articleAfterPaint_ = item->objectID();
  } else {
    articleAfterPaint_ = ObjectID();
    article_->showItem(item);
  }
  list_->setCurrentSelectedItem(item);
  updateArticleControls();
}

bool WindowController::event(QEvent* event) {
  // Only the first Paint event does this work. Example: the restored article X is chosen at start,
  // so its ID waits. The first paint queues a block that finds X again, clears the ID and, if the
  // list still has X selected, calls `showArticle(X)`, which now reaches `article_->showItem`
  // because `painted_` is true.
  if (event->type() == QEvent::Paint && !painted_) {
    painted_ = true;
    if (!articleAfterPaint_.isNull()) {
      std::weak_ptr<bool> alive = alive_;
      // Queued behind the paint.
      MainQueue::async([this, alive] {
        if (auto living = alive.lock(); !living || !*living || articleAfterPaint_.isNull()) return;
        auto* item = qobject_cast<Item*>(viewContext().existingObject(articleAfterPaint_));
        articleAfterPaint_ = ObjectID();
        if (item && list_->currentSelectedItem() == item) showArticle(item);
      });
    }
  }
  return BaseWindowController::event(event);
}

// Only the split view and the article shown alone have a detail pane; every other content gives
// null.
ArticlePane* WindowController::visibleDetailViewController() const {
  if (content_ == WindowContent::SplitView) return article_;
  if (content_ == WindowContent::ArticleAlone) return articleAlone_;
  return nullptr;
}

Item* WindowController::socialActionItem() const {
  return content_ == WindowContent::Timeline && timeline_ ? timeline_->selectedItem() : nullptr;
}

// Fallback order: the timeline's selection, then the article shown alone, then the list's action
// item, then the article pane's article.
Item* WindowController::timelineOrListItem() const {
  if (content_ == WindowContent::Timeline && timeline_) return timeline_->selectedItem();
  if (content_ == WindowContent::ArticleAlone && articleAlone_) return articleAlone_->currentItem();
  if (Item* item = list_->actionItem()) return item;
  return article_->currentItem();
}

SharingObject WindowController::currentSharingObject() const {
  SharingObject object;
  if (content_ == WindowContent::SplitView) {
    // In the split view, a web page loaded without article HTML is shared by its URL and title.
    if (article_->currentHtml().isEmpty() && article_->pageUrl().isValid()) {
      object.link = article_->pageUrl();
      object.subject = article_->pageTitle();
      return object;
    }
    Item* item = article_->currentItem();
    if (!item) item = list_->actionItem();
    if (item) {
      object.link = LinkPolicy::sharingURL(item->link());
      object.subject = item->title();
      object.content = item->summary();
      return object;
    }
    // With no article, the selected feed is shared, unless it is a smart list; its website is used
    // when set, else its feed URL.
    if (auto* feed = qobject_cast<Channel*>(sources_->selectedObject()); feed && !feed->isSmartList()) {
      object.link = LinkPolicy::sharingURL(feed->website() ? feed->website() : feed->url());
      object.subject = feed->title();
      object.content = feed->summary();
    }
    return object;
  }
  if (content_ == WindowContent::Timeline && timeline_) {
    if (Item* item = timeline_->selectedItem()) {
      object.link = LinkPolicy::sharingURL(item->link());
      object.subject = item->title();
      object.content = item->summary().value_or(QStringLiteral("No content"));
    }
    return object;
  }
  if ((content_ == WindowContent::Pictures || content_ == WindowContent::Video)) {
    // The viewer pointer may be null if that pane was never made or is gone; then an empty object
    // is returned.
    MediaViewerPane* viewer = content_ == WindowContent::Pictures ? pictures_.data() : video_.data();
    if (Item* item = viewer ? viewer->item() : nullptr) {
      object.link = LinkPolicy::sharingURL(item->link());
      object.subject = item->title();
      object.content = item->summary().value_or(QStringLiteral("No content"));
    }
    return object;
  }
  // Any other content falls back to the base controller's sharing object.
  return BaseWindowController::currentSharingObject();
}

// Checked in order: "url", then the search identifier, then the guid pair. The pair is used only
// when both values are strings; otherwise nothing opens.
void WindowController::restoreUserActivityState(const QVariantMap& userInfo) {
  const QVariant url = userInfo.value(QStringLiteral("url"));
  if (url.isValid() && !url.toString().isEmpty()) {
    openItem(url.toString());
    return;
  }
  const QString searchIdentifier =
      userInfo.value(QStringLiteral("kCSSearchableItemActivityIdentifier")).toString();
  if (!searchIdentifier.isEmpty()) {
    openItem(searchIdentifier);
    return;
  }
  const QVariant guid = userInfo.value(QStringLiteral("guid"));
  const QVariant channelGuid = userInfo.value(QStringLiteral("channelGuid"));
  if (guid.typeId() == QMetaType::QString && channelGuid.typeId() == QMetaType::QString)
    openItem(channelGuid.toString(), guid.toString());
}

void WindowController::openItem(const QString& objectURI) {
  ManagedObjectContext& context = viewContext();
  Item* item = nullptr;
  // The string is first tried as an object URI.
  if (const auto id = CoreDataStackManager::shared().persistentContainer()->objectIDForURI(objectURI))
    item = qobject_cast<Item*>(context.existingObject(*id));
  // The search index files an article under its `identifier`, which need not be
  // an object URI: look the article up by it then.
  if (!item && !objectURI.isEmpty()) {
    FetchRequest request(Item::entity(),
                         Predicate::fromFormat(QStringLiteral("identifier == %@"), {objectURI}));
    request.fetchLimit = 1;
    const auto found = context.fetch(request);
    if (!found.empty()) item = qobject_cast<Item*>(found.front());
  }
  if (!item) return;
  // Example: filter 1 with an unread article reveals it at once, while filter 1 with a read
  // article, or filter 2, resets the filter first.
  const qint64 filter = defaults().integerForKey(filterKey);
  const bool resetNeeded = (filter == 1 && item->read()) || (filter != 0 && filter != 1);
  if (!resetNeeded) {
    revealItem(item);
    return;
  }
  resetSidebarFilter();
  const ObjectID id = item->objectID();
  // After the reset the article is fetched again by ID after 1 s, so one deleted meanwhile is
  // skipped.
  after(1000, [this, id] {
    if (auto* revealed = qobject_cast<Item*>(viewContext().existingObject(id))) revealItem(revealed);
  });
}

void WindowController::openItem(const QString& channelGuid, const QString& itemGuid) {
  // The filter reset is always attempted. The lookup waits 1 s only when the filter actually
  // changed, and it falls back to downloading the feed when the article is not found.
  const bool changed = resetSidebarFilter();
  auto lookUp = [this, channelGuid, itemGuid] {
    if (!revealItem(channelGuid, itemGuid)) downloadAndReveal(channelGuid, itemGuid);
  };
  if (changed)
    after(1000, lookUp);
  else
    lookUp();
}

bool WindowController::revealItem(const QString& channelGuid, const QString& itemGuid) {
  FetchRequest request(Item::entity(),
                       Predicate::fromFormat(QStringLiteral("item_channel.guid == %@ AND guid == %@"),
                                             {channelGuid, itemGuid}));
  const auto found = viewContext().fetch(request);
  // Exactly one match is required; zero or several give false.
  auto* item = found.size() == 1 ? qobject_cast<Item*>(found.front()) : nullptr;
  if (item) revealItem(item);
  return item != nullptr;
}

// An article another device or the desktop search names may not have arrived
// here yet: its feed is downloaded now and the article looked for again.
void WindowController::downloadAndReveal(const QString& channelGuid, const QString& itemGuid) {
  // A feed unknown here ends the attempt silently.
  Channel* feed = MutationManager::fetchChannel(channelGuid, &viewContext());
  if (!feed) return;
  QPointer<WindowController> self(this);
  MutationManager::shared().reloadFeed(*feed, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
                                       [self, channelGuid, itemGuid] {
                                         // The completion hops to the main queue and waits 2 s
                                         // more; if the article is still missing, only a log line
                                         // is written.
                                         MainQueue::async([self, channelGuid, itemGuid] {
                                           if (!self) return;
                                           self->after(2000, [self, channelGuid, itemGuid] {
                                             if (self && !self->revealItem(channelGuid, itemGuid))
                                               qInfo("Item still not found after downloading");
                                           });
                                         });
                                       });
}

bool WindowController::resetSidebarFilter() {
  // Switches to the split view even when the filter is already 0.
  if (content_ != WindowContent::SplitView) openSplitView();
  if (defaults().integerForKey(filterKey) == 0) return false;
  // Resets to mode 0, refetches the outline, shows the selected source again with its selection
  // kept, and checks tag 3; returns true only in this case.
  StorageCommon::setFilterMode(0);
  sources_->refetchOutline(0);
  if (ManagedObject* source = sources_->selectedObject()) list_->showList(source, {.keepSelection = true});
  checkViewMenuItem(3, {3, 4, 5});
  return true;
}

void WindowController::revealItem(Item* item) {
  if (!item) return;
  // The window is brought forward and the split view opened before the article is looked for.
  WindowActivation::bringForward(this);
  if (content_ != WindowContent::SplitView) openSplitView();
  if (list_->containsItem(item)) {
    revealInList(item);
    return;
  }
  Channel* feed = item->itemChannel();
  // The article's feed is selected; without a feed, or when it cannot be selected, nothing is
  // revealed.
  if (!feed || !sources_->selectSource(feed)) return;
  list_->focusList(false);
  const ObjectID id = item->objectID();
  // Waits 1 s for the feed's list to load, then reveals the article fetched again by its ID.
  after(1000, [this, id] {
    if (auto* revealed = qobject_cast<Item*>(viewContext().existingObject(id))) revealInList(revealed);
  });
}

void WindowController::revealInList(Item* item) {
  article_->showItem(item);
  list_->setCurrentSelectedItem(item);
  list_->selectItem(item);
  updateArticleControls();
  selectionCheck(item);
}

// A list still loading may drop the selection just made: 2 s later the article is
// selected and shown once more.
void WindowController::selectionCheck(Item* item) {
  const ObjectID id = item->objectID();
  QPointer<WindowController> self(this);
  MainQueue::async([self, id] {
    // The retry is scheduled only when, after the queued turn, the list has no action row.
    if (!self || self->list_->actionRow() >= 0) return;
    self->after(2000, [self, id] {
      auto* again = self ? qobject_cast<Item*>(viewContext().existingObject(id)) : nullptr;
      if (!again) return;
      self->article_->showItem(again);
      self->list_->setCurrentSelectedItem(again);
      self->list_->selectItem(again);
      self->updateArticleControls();
    });
  });
}

bool WindowController::performDrop(const QStringList& filePaths, const QString& text) {
  // The size callback gives -1 for anything that is not a readable file.
  const DropDecision decision = DropDecision::decide(filePaths, text, [](const QString& path) -> qint64 {
    const QFileInfo info(path);
    return info.isFile() && info.isReadable() ? info.size() : -1;
  });
  switch (decision.kind) {
    case DropDecision::Kind::ImportOPML:
      // Reports the drop as handled even when the import hook is unset.
      if (const auto& import = WindowHooks::shared().importOPMLFile) import(decision.value, this);
      return true;
    case DropDecision::Kind::AddFeed:
      addFeed(decision.value);
      return true;
    case DropDecision::Kind::Refused:
      // An alert is shown only when the refusal has a reason; if another sheet is up, it is
      // queued.
      if (!decision.reason.isEmpty()) {
        auto* alert = new QMessageBox;
        alert->setIcon(QMessageBox::Warning);
        alert->setText(QStringLiteral("The file cannot be imported"));
        alert->setInformativeText(decision.reason);
        sheets().present(alert, SheetPresenter::WhenBusy::Queue);
      }
      return false;
  }
  return false;
}

void WindowController::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs or text is accepted here; `dropEvent` decides what it becomes.
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void WindowController::dropEvent(QDropEvent* event) {
  QStringList paths;
  // Only local-file URLs become paths; anything else reaches the decision through the text.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (performDrop(paths, event->mimeData()->text()))
    event->acceptProposedAction();
  else
    event->ignore();
}

}  // namespace tidewell
