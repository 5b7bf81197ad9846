#include "window/WindowController.h"

#include "platform/desktop/AppearanceMonitor.h"
#include "platform/desktop/ThemeIcons.h"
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

#include "app/AppDelegate.h"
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

namespace {

// The platform's binding for a standard command, else the Linux desktops' own
// (the Mac's Command key becomes Ctrl).
QKeySequence standardOr(QKeySequence::StandardKey key, const QKeySequence& fallback) {
  const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
  return bindings.isEmpty() ? fallback : bindings.first();
}

const QString frameKey = QStringLiteral("NSWindow Frame ") + WindowController::frameAutosaveName;
const QString splitKey = QStringLiteral("NSSplitView Subview Frames Main Split View");
const QString filterKey = QStringLiteral("defaultFilterModus");
const QString identifierProperty = QStringLiteral("parentIdentifier");
constexpr int sidebarTag = 8;

ManagedObjectContext& viewContext() {
  return *CoreDataStackManager::shared().managedObjectContext();
}

UserDefaults& defaults() {
  return UserDefaults::standard();
}

QString plainTitle(QString text) {
  return text.remove(QLatin1Char('&'));
}

SourceFacts factsOf(ManagedObject* object, int row) {
  SourceFacts facts;
  facts.row = row;
  if (auto* feed = qobject_cast<Channel*>(object)) {
    facts.kind = SourceFacts::Kind::Feed;
    facts.system = feed->isSmartList();
    facts.type = feed->type().value_or(QString());
    facts.authentication = feed->authentication().value_or(0);
  } else if (qobject_cast<Category*>(object)) {
    facts.kind = SourceFacts::Kind::Folder;
  } else if (object) {
    facts.kind = SourceFacts::Kind::Other;
  }
  if (object) {
    facts.markAllAsReadApplicable = StorageCommon::isMarkAllAsReadApplicable(object);
    facts.listHidesReadItems = StorageCommon::listHidesReadItems(object);
  }
  return facts;
}

ArticleFacts factsOf(Item* item, int row) {
  ArticleFacts facts;
  if (!item) return facts;
  facts.exists = true;
  facts.row = row;
  facts.read = item->read().has_value();
  facts.starred = item->starred().has_value();
  facts.hasLink = item->link() && !item->link()->isEmpty();
  if (Channel* feed = item->itemChannel()) facts.feedTitle = feed->title().value_or(QString());
  return facts;
}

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
  buildPanes();
  buildToolbarItems();
  buildMenus();
  // Escape leaves an article the timeline opened, straight back to the timeline,
  // wherever the focus is: the article's web view takes every key it is given.
  leaveArticle_ = new QAction(QStringLiteral("Back to Timeline"), this);
  leaveArticle_->setObjectName(QStringLiteral("leaveArticle"));
  leaveArticle_->setShortcut(QKeySequence(Qt::Key_Escape));
  leaveArticle_->setEnabled(false);
  connect(leaveArticle_, &QAction::triggered, this, [this] { navigate(true, true); });
  addAction(leaveArticle_);
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::SplitView));
  updateShareMenu();

  appearance_ = new AppearanceMonitor(QDBusConnection::sessionBus(), AppearanceMonitor::portalService, this);
  connect(appearance_, &AppearanceMonitor::darkChanged, this, [this] { applyTheme(); });
  dialogAppearance_ = new DialogAppearance(this);

  SheetPresenter& presenter = sheets();
  SyncAlerts::Actions actions;
  actions.closeFloatingWindows = [this] {
    for (const auto& window : std::vector(floatWindows_))
      if (window) window->close();
  };
  actions.clearPanes = [this] {
    list_->setCurrentSelectedItem(nullptr);
    article_->showItem(nullptr);
  };
  actions.resetIntroduction = [this] { introductionShown_ = false; };
  actions.resyncAllAfterPurge = [] {
    const WindowHooks& hooks = WindowHooks::shared();
    if (hooks.resyncAllAfterPurge)
      hooks.resyncAllAfterPurge();
    else if (hooks.resyncAll)
      hooks.resyncAll();
  };
  alerts_ = new SyncAlerts(this, presenter, std::move(actions), center_);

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
  QDBusConnection::systemBus().connect(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
      SLOT(onPrepareForSleep(bool)));

  if (defaults().integerForKey(QStringLiteral("defaultSortDirection")) == 1 ||
      defaults().integerForKey(QStringLiteral("defaultSortField")) == 1) {
    StorageCommon::setSortDirection(defaults().integerForKey(QStringLiteral("defaultSortDirection")));
    StorageCommon::setSortField(defaults().integerForKey(QStringLiteral("defaultSortField")));
  }
  const qint64 storedTheme = defaults().integerForKey(QStringLiteral("defaultTheme"));
  if (storedTheme >= 0 && storedTheme <= 5) StorageCommon::setTheme(unsigned(storedTheme), false);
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

void WindowController::restoreSelectedSource() {
  const StorageCommon::RememberedSource remembered = StorageCommon::rememberedSource();
  if (!remembered.guid) return;
  FetchRequest request(remembered.isFeed ? Channel::entity() : Category::entity(),
                       Predicate::fromFormat(QStringLiteral("guid == %@"), {*remembered.guid}));
  request.fetchLimit = 1;
  const auto found = viewContext().fetch(request);
  if (!found.empty()) sources_->selectSource(found.front());
}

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

void WindowController::after(qint64 milliseconds, std::function<void()> block) {
  std::weak_ptr<bool> alive = alive_;
  std::erase_if(timers_, [](const std::unique_ptr<OneShotTimer>& timer) { return !timer->isScheduled(); });
  auto timer = std::make_unique<OneShotTimer>(clock_);
  timer->schedule(milliseconds, 0, [alive, block] {
    MainQueue::async([alive, block] {
      if (auto living = alive.lock(); living && *living) block();
    });
  });
  timers_.push_back(std::move(timer));
}

// ---- Building ----

void WindowController::buildPanes() {
  PaneFactory& factory = PaneFactory::shared();
  sources_ = factory.makeSources(splitter_);
  list_ = factory.makeArticleList(splitter_);
  article_ = factory.makeArticle(splitter_);
  splitter_->setObjectName(QStringLiteral("splitView"));
  splitter_->addWidget(sources_);
  splitter_->addWidget(list_);
  splitter_->addWidget(article_);
  splitter_->setChildrenCollapsible(true);
  splitter_->setCollapsible(1, false);
  splitter_->setCollapsible(2, false);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setStretchFactor(2, 2);
  splitter_->setSizes({230, 360, 610});
  stack_->addWidget(splitter_);

  // The panes never call each other: the window hands the chosen source and article on.
  connect(sources_, &SourcesPane::sourceSelected, this,
          [this](ManagedObject* source) { showSource(source); });
  connect(sources_, &SourcesPane::viewOptionsRequested, this,
          [this](ManagedObject* feed) { showViewOptions(feed); });
  connect(list_, &ArticleListPane::itemChosen, this, [this](Item* item) { showArticle(item); });
  connect(list_, &ArticleListPane::floatRequested, this,
          [this](Item* item, bool fullScreen) { openFloatingItem(item, fullScreen); });
  connect(list_, &ArticleListPane::endReached, this, [this](bool forward) {
    forward ? sources_->selectNextSource() : sources_->selectPreviousSource();
  });
  connect(list_, &ArticleListPane::readerToggleRequested, this,
          [this](Item*, bool show) { toggleArticleReader(show); });
  connect(list_, &ArticleListPane::originalRequested, this, [this] { openOriginal(); });
  connect(list_, &ArticleListPane::articleFocusRequested, this, [this] {
    if (content_ == WindowContent::SplitView) article_->focusTarget()->setFocus();
  });
  connect(article_, &ArticlePane::itemStateChanged, this, [this] { updateArticleControls(); });
  connect(article_, &ArticlePane::picturesRequested, this,
          [this](const QString& link) { openImageView(article_->currentItem(), {}, link); });
  followArticlePane(article_);
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { updateSidebarToggleTitle(); });
  list_->focusTarget()->installEventFilter(this);
}

void WindowController::buildToolbarItems() {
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
  view->setCheckable(true);
  addAction(QStringLiteral("Check"), QStringLiteral("Mark All as Read"), QStringLiteral("mail-read"),
            [this] { markAllAsRead(); });
  addAction(QStringLiteral("Refresh"), QStringLiteral("Refresh"), QStringLiteral("view-refresh"), [this] {
    timelineSyncInitiated_ = true;
    manualSync();
  });
  connect(toolbarAction(QStringLiteral("Star")), &QAction::triggered, this,
          [this] { toggleStarredStatus(); });
  connect(toolbarAction(QStringLiteral("Slideshow")), &QAction::triggered, this,
          [this] { openImageView(timelineOrListItem()); });

  syncProgress_ = new QProgressBar(this);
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
  searchField_->setFixedWidth(200);
  connect(searchField_, &QLineEdit::textChanged, this, [this] { performSearch(); });
  connect(searchField_, &QLineEdit::returnPressed, this, [this] {
    if (content_ == WindowContent::SplitView) list_->focusList(false);
  });
  auto* search = new QWidgetAction(this);
  search->setDefaultWidget(searchField_);
  toolbarActions_.insert(QStringLiteral("Search"), search);

  channelList_->setObjectName(QStringLiteral("channelList"));
  connect(channelList_, &QComboBox::activated, this, [this] {
    if (content_ == WindowContent::Video) {
      const QUrl video = channelList_->currentData().toUrl();
      if (video_ && video.isValid()) video_->showMedia(video_->item(), {video}, video.toString(), {});
      return;
    }
    refreshTimeline();
  });
}

void WindowController::buildMenus() {
  QMenuBar* bar = menuBar();
  auto menu = [this, bar](const QString& identifier, const QString& title) {
    QMenu* created = bar->addMenu(title);
    created->setObjectName(identifier);
    menus_.insert(identifier, created);
    connect(created, &QMenu::aboutToShow, this, &WindowController::validateMenus);
    return created;
  };
  // An item is known by its identifier and its parent's, never by its title.
  auto item = [this](QMenu* parent, const QString& parentIdentifier, const QString& identifier,
                     const QString& title, const QKeySequence& shortcut = {},
                     std::function<void()> handler = {}) {
    QAction* action = parent->addAction(title);
    action->setObjectName(identifier);
    action->setProperty("parentIdentifier", parentIdentifier);
    action->setProperty("validated", true);
    action->setShortcut(shortcut);
    // The application's commands answer from every window of the program,
    // floating article windows included.
    if (commandOwner(menuItemRef(action)) == CommandOwner::Application)
      action->setShortcutContext(Qt::ApplicationShortcut);
    if (handler)
      connect(action, &QAction::triggered, this, std::move(handler));
    else
      connect(action, &QAction::triggered, this, [this, action] { handleMenuItem(action); });
    return action;
  };

  QMenu* file = menu(QStringLiteral("File"), QStringLiteral("&File"));
  item(file, "File", "Sync", QStringLiteral("Sync"), QKeySequence(Qt::CTRL | Qt::Key_R),
       [this] { manualSync(); });
  item(file, "File", "Resync All", QStringLiteral("Resync All…"), {}, [this] { resyncAll(); });
  file->addSeparator();
  item(file, "File", "Search", QStringLiteral("Search Feeds…"), {}, [this] { searchFeed(); });
  item(file, "File", "Find", QStringLiteral("Find"), QKeySequence::Find, [this] { startSearch(); });
  file->addSeparator();
  item(file, "File", "Import", QStringLiteral("Import Subscriptions…"), {}, [this] { importOPMLFile(); });
  item(file, "File", "Export", QStringLiteral("Export Subscriptions…"), {}, [this] { exportOPMLFile(); });
  item(file, "File", "Backup", QStringLiteral("Back Up Database…"), {}, [this] { backupDatabase(); });
  item(file, "File", "Restore", QStringLiteral("Restore Database…"), {}, [this] { restoreDatabase(); });
  file->addSeparator();
  item(file, "File", "Print", QStringLiteral("Print…"), QKeySequence::Print, [this] { printNewsArticle(); });
  item(file, "File", "Settings", QStringLiteral("Settings…"),
       standardOr(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma)),
       [] { AppDelegate::shared().showSettings(); });
  item(file, "File", "Quit", QStringLiteral("Quit"),
       standardOr(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)),
       [] { AppDelegate::shared().quit(); });

  QMenu* view = menu(QStringLiteral("View"), QStringLiteral("&View"));
  auto tagged = [&](const QString& identifier, const QString& title, int tag, std::function<void()> handler,
                    const QKeySequence& shortcut = {}) {
    QAction* action = item(view, "View", identifier, title, shortcut, std::move(handler));
    action->setData(tag);
    action->setCheckable(tag != sidebarTag);
    return action;
  };
  tagged("Three Panes", QStringLiteral("Three Panes"), 1, [this] { openSplitView(); });
  tagged(
      "Timeline", QStringLiteral("Timeline"), 2, [this] { openCollectionView(); },
      QKeySequence(Qt::CTRL | Qt::Key_T));
  view->addSeparator();
  tagged("All Articles", QStringLiteral("All Articles"), 3, [this] { filterFeeds(0); });
  tagged("Unread Articles", QStringLiteral("Unread Articles"), 4, [this] { filterFeeds(1); });
  tagged("Favorite Articles", QStringLiteral("Favorites"), 5, [this] { filterFeeds(2); });
  view->addSeparator();
  tagged(
      "Sidebar", QStringLiteral("Hide Sidebar"), sidebarTag, [this] { toggleSidebar(); },
      QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  view->addSeparator();
  QMenu* sortBy = view->addMenu(QStringLiteral("Sort By"));
  sortBy->menuAction()->setObjectName(QStringLiteral("Sort By"));
  sortBy->menuAction()->setProperty("parentIdentifier", QStringLiteral("View"));
  sortBy->menuAction()->setProperty("validated", true);
  const char* sortTitles[] = {"Date", "Date Added", "Oldest First", "Newest First"};
  for (int tag = 0; tag < 4; ++tag) {
    QAction* order = item(sortBy, "Sort By", QStringLiteral("Sort %1").arg(tag),
                          QLatin1String(sortTitles[tag]), {}, [this, tag] { orderFeeds(tag); });
    order->setData(tag);
    order->setCheckable(true);
  }
  item(view, "View", "Group By", QStringLiteral("Group by Feed"), {}, [this] { groupFeeds(); });
  QMenu* themes = view->addMenu(QStringLiteral("Theme"));
  themes->menuAction()->setObjectName(QStringLiteral("Theme"));
  auto* themeGroup = new QActionGroup(this);
  const char* themeTitles[] = {
      "Light", "Dark", "Follow System", "Light with Dark Sidebar", "Bright", "Follow System (Full Height)"};
  for (int theme = 0; theme < 6; ++theme) {
    QAction* action = themes->addAction(QLatin1String(themeTitles[theme]));
    action->setObjectName(QStringLiteral("Theme %1").arg(theme));
    action->setData(theme);
    action->setCheckable(true);
    themeGroup->addAction(action);
    connect(action, &QAction::triggered, this, [this, theme] { setThemeFromMenu(theme); });
  }
  menus_.insert(QStringLiteral("Theme"), themes);
  QMenu* fonts = view->addMenu(QStringLiteral("Font"));
  fonts->menuAction()->setObjectName(QStringLiteral("Font"));
  fonts->menuAction()->setProperty("parentIdentifier", QStringLiteral("View"));
  fonts->menuAction()->setProperty("validated", true);
  for (const Font& font : Font::load()) {
    QAction* choice = item(fonts, "Font", QStringLiteral("Font ") + font.name, font.menuTitle(), {},
                           [this, name = font.name] { handleFontSelection(name); });
    choice->setCheckable(true);
    // A family that is not installed would show as another one: it is listed, not offered.
    choice->setProperty("unavailable", !font.shownFamily());
  }
  fonts->addSeparator();
  item(fonts, "Font", "Font Reset", QStringLiteral("Reset"), {},
       [this] { handleFontSelection(QStringLiteral("Reset")); });
  // The one command that opens the settings on their Reading tab; the others
  // show the tab last chosen.
  item(fonts, "Font", "Reading Settings", QStringLiteral("Reading Settings…"), {},
       [this] { AppDelegate::shared().showSettings(this); });
  item(view, "View", "Toggle Theme", QStringLiteral("Next Theme"),
       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [this] { toggleTheme(); });
  view->addSeparator();
  item(view, "View", "Actual Size", QStringLiteral("Actual Size"), QKeySequence(Qt::CTRL | Qt::Key_0))
      ->setCheckable(true);
  item(view, "View", "Zoom In", QStringLiteral("Zoom In"), QKeySequence::ZoomIn);
  item(view, "View", "Zoom Out", QStringLiteral("Zoom Out"), QKeySequence::ZoomOut);

  QMenu* feed = menu(QStringLiteral("Subscription"), QStringLiteral("&Subscription"));
  item(feed, "Subscription", "New", QStringLiteral("New Feed…"), QKeySequence::New,
       [this] { addFeed(QString()); });
  item(feed, "Subscription", "Search", QStringLiteral("Search Feeds…"));
  feed->addSeparator();
  for (const auto& [identifier, title] :
       std::vector<std::pair<QString, QString>>{{"Mark All as Read", "Mark All as Read"},
                                                {"Clear Read Items", "Clear Read Articles"},
                                                {"Next", "Next Feed"},
                                                {"Previous", "Previous Feed"},
                                                {"Reload Entire Feed", "Reload Entire Feed"},
                                                {"Resync", "Resync"},
                                                {"Rename", "Rename…"},
                                                {"Delete", "Delete…"},
                                                {"Website", "Open Website"},
                                                {"Slideshow", "Slideshow"},
                                                {"Copy Link", "Copy Feed Address"},
                                                {"Copy Icon", "Copy Icon"},
                                                {"Select Icon", "Select Icon…"},
                                                {"View Options", "View Options…"},
                                                {"Credentials", "Credentials…"}})
    item(feed, "Subscription", identifier, title);

  QMenu* folder = menu(QStringLiteral("Folder"), QStringLiteral("F&older"));
  item(folder, "Folder", "New", QStringLiteral("New Folder…"), {}, [this] { addFolder(); });
  folder->addSeparator();
  for (const auto& [identifier, title] :
       std::vector<std::pair<QString, QString>>{{"Mark All as Read", "Mark All as Read"},
                                                {"Clear Read Items", "Clear Read Articles"},
                                                {"Next", "Next Folder"},
                                                {"Previous", "Previous Folder"},
                                                {"Rename", "Rename…"},
                                                {"Delete", "Delete…"}})
    item(folder, "Folder", identifier, title);

  QMenu* article = menu(QStringLiteral("Item"), QStringLiteral("&Article"));
  item(article, "Item", "Next", QStringLiteral("Next Article"), QKeySequence(Qt::CTRL | Qt::Key_Down));
  item(article, "Item", "Previous", QStringLiteral("Previous Article"), QKeySequence(Qt::CTRL | Qt::Key_Up));
  article->addSeparator();
  item(article, "Item", "Mark as Read", QStringLiteral("Mark as Read"), QKeySequence(Qt::CTRL | Qt::Key_U));
  item(article, "Item", "Mark as Favorite", QStringLiteral("Mark as Favorite"),
       QKeySequence(Qt::CTRL | Qt::Key_D));
  item(article, "Item", "markAboveAsRead", QStringLiteral("Mark Above as Read"));
  item(article, "Item", "markBelowAsRead", QStringLiteral("Mark Below as Read"));
  item(article, "Item", "markAboveAsUnread", QStringLiteral("Mark Above as Unread"));
  item(article, "Item", "markBelowAsUnread", QStringLiteral("Mark Below as Unread"));
  article->addSeparator();
  item(article, "Item", "View Reader", QStringLiteral("Reader View"),
       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] {
         QAction* reader = toolbarAction(QStringLiteral("Reader"));
         reader->setChecked(!reader->isChecked());
         toggleReadView();
       });
  item(article, "Item", "View Slideshow", QStringLiteral("Pictures"), {},
       [this] { openImageView(timelineOrListItem()); });
  item(article, "Item", "View Original", QStringLiteral("Open Web Page"),
       QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { openOriginal(); });
  item(article, "Item", "Open Link in Safari", QStringLiteral("Open Link in Browser"),
       QKeySequence(Qt::CTRL | Qt::Key_B));
  item(article, "Item", "Preload in Safari", QStringLiteral("Open Link in Background"));
  item(article, "Item", "Copy Link", QStringLiteral("Copy Link"),
       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  item(article, "Item", "Float", QStringLiteral("Open in New Window"));
  item(article, "Item", "Float Full Screen", QStringLiteral("Open in New Window, Full Screen"));
  item(article, "Item", "SelectFeed", QStringLiteral("Select Feed in Sidebar"));
  article->addSeparator();
  QAction* share = article->addMenu(shareMenu_);
  share->setObjectName(QStringLiteral("Share"));
  share->setProperty("parentIdentifier", QStringLiteral("Item"));
  share->setProperty("validated", true);

  QMenu* help = menu(QStringLiteral("Help"), QStringLiteral("&Help"));
  item(help, "Help", "Help", QStringLiteral("Tidewell Help"), {},
       [] { AppDelegate::shared().openHelpPage(); });
  item(help, "Help", "Shortcuts", QStringLiteral("Keyboard Shortcuts"), {},
       [] { AppDelegate::shared().openShortcutsPage(); });
  item(help, "Help", "What's New", QStringLiteral("What's New"), {},
       [] { AppDelegate::shared().showWhatsNew(); });
  item(help, "Help", "About", QStringLiteral("About Tidewell"), {},
       [] { AppDelegate::shared().openAbout(); });
}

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
    if (SyncManager::shared().syncing() && note.object().typeId() == QMetaType::QString)
      showStatus(note.object().toString());
  });
  onMain(QStringLiteral("showNoNetworkWarning"), [this](const Notification&) { showNoNetworkWarning(); });
  onMain(QStringLiteral("detailItemChanged"), [this](const Notification&) { updateArticleControls(); });
  onMain(QStringLiteral("defaultReaderEngineChanged"),
         [this](const Notification&) { updateArticleControls(); });
  onMain(NotificationName::feedsUpdated, [this](const Notification&) { sources_->refreshOutline(); });
}

// ---- Showing sources and articles ----

void WindowController::showSource(ManagedObject* source) {
  StorageCommon::RememberedSource remembered;
  if (source) {
    remembered.guid = source->valueForKey(QStringLiteral("guid")).toString();
    remembered.isFeed = qobject_cast<Channel*>(source) != nullptr;
  }
  StorageCommon::setRememberedSource(remembered);
  list_->showList(source, {});
  if (!searchField_->text().isEmpty()) list_->search(searchField_->text());
  toolbarAction(QStringLiteral("Check"))->setEnabled(StorageCommon::isMarkAllAsReadApplicable(source));
  validateMenus();
}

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

void WindowController::updateArticleControls() {
  Item* item = content_ == WindowContent::Timeline && timeline_ ? timeline_->selectedItem() : nullptr;
  if (item) {
    // The timeline has no article pane of its own: its selected article decides.
    setArticleControlsEnabled(true);
    shareButton_->setEnabled(currentSharingObject().link.has_value());
    toolbarAction(QStringLiteral("Star"))->setChecked(item->starred().has_value());
    readerAvailable_ = true;
    toolbarAction(QStringLiteral("Slideshow"))->setEnabled(StorageCommon::hasImage(*item));
  } else {
    BaseWindowController::updateArticleControls();
  }
  validateMenus();
}

ArticlePane* WindowController::visibleDetailViewController() const {
  if (content_ == WindowContent::SplitView) return article_;
  if (content_ == WindowContent::ArticleAlone) return articleAlone_;
  return nullptr;
}

Item* WindowController::socialActionItem() const {
  return content_ == WindowContent::Timeline && timeline_ ? timeline_->selectedItem() : nullptr;
}

Item* WindowController::timelineOrListItem() const {
  if (content_ == WindowContent::Timeline && timeline_) return timeline_->selectedItem();
  if (content_ == WindowContent::ArticleAlone && articleAlone_) return articleAlone_->currentItem();
  if (Item* item = list_->actionItem()) return item;
  return article_->currentItem();
}

SharingObject WindowController::currentSharingObject() const {
  SharingObject object;
  if (content_ == WindowContent::SplitView) {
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
    MediaViewerPane* viewer = content_ == WindowContent::Pictures ? pictures_.data() : video_.data();
    if (Item* item = viewer ? viewer->item() : nullptr) {
      object.link = LinkPolicy::sharingURL(item->link());
      object.subject = item->title();
      object.content = item->summary().value_or(QStringLiteral("No content"));
    }
    return object;
  }
  return BaseWindowController::currentSharingObject();
}

// ---- Content switching ----

void WindowController::showContent(QWidget* page, WindowContent content) {
  if (stack_->indexOf(page) < 0) stack_->addWidget(page);
  stack_->setCurrentWidget(page);
  content_ = content;
  leaveArticle_->setEnabled(content == WindowContent::ArticleAlone);
  validateMenus();
}

void WindowController::openSplitView(bool fromTimeline) {
  const bool fromViewer = content_ == WindowContent::Pictures || content_ == WindowContent::Video;
  if (content_ == WindowContent::Video && video_) video_->stop();
  if (timeline_ && Settings::shared().defaultFilterModus() == 1)
    after(1000, [this] { sources_->refreshOutline(); });
  list_->setFollowsStoreChanges(true);
  showContent(splitter_, WindowContent::SplitView);
  searchField_->setEnabled(true);
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::SplitView));
  toolbarAction(QStringLiteral("View"))->setChecked(false);
  toolbarAction(QStringLiteral("Check"))
      ->setEnabled(StorageCommon::isMarkAllAsReadApplicable(sources_->selectedObject()));
  // The list keeps its source and selection; only a source changed in the
  // timeline is loaded again.
  if (!fromTimeline && !fromViewer) {
    ManagedObject* selected = sources_->selectedObject();
    if (selected) list_->showList(selected, {.keepSelection = true});
  }
  QPointer<WindowController> self(this);
  MainQueue::async([self] {
    if (!self) return;
    if (!self->searchField_->text().isEmpty())
      self->searchField_->setFocus();
    else
      self->list_->focusList(false);
  });
  checkViewMenuItem(1, {1, 2});
  syncProgress_->setVisible(SyncManager::shared().syncing());
  updateArticleControls();
  applyTheme();
}

void WindowController::openCollectionView() {
  const bool fromSplitView = content_ == WindowContent::SplitView;
  if (fromSplitView) list_->setFollowsStoreChanges(false);
  if (content_ == WindowContent::ArticleAlone && articleAlone_) articleAlone_->stop();
  if (content_ == WindowContent::Video && video_) video_->stop();
  if (!timeline_) {
    timeline_ = PaneFactory::shared().makeTimeline(stack_);
    connect(timeline_, &TimelinePane::itemChosen, this, [this] { updateArticleControls(); });
    connect(timeline_, &TimelinePane::itemOpened, this, [this](Item* item) { openArticleAlone(item); });
  }
  showContent(timeline_, WindowContent::Timeline);
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::Timeline));
  fillChannelList();
  ManagedObject* selected = sources_->selectedObject();
  int index = -1;
  if (selected)
    for (int row = 0; row < channelList_->count(); ++row)
      if (channelList_->itemData(row).value<ObjectID>() == selected->objectID()) index = row;
  if (index < 0 && channelList_->count() > 1) index = 1;
  channelList_->setCurrentIndex(index);
  refreshTimeline();
  timeline_->focusTarget()->setFocus();
  toolbarAction(QStringLiteral("View"))->setChecked(true);
  toolbarAction(QStringLiteral("Reader"))->setEnabled(true);
  readerAvailable_ = true;
  checkViewMenuItem(2, {1, 2});
  updateArticleControls();
  applyTheme();
  UsageEvents::record(QStringLiteral("openCollectionView(_:)"));
}

void WindowController::toggleView() {
  if (content_ == WindowContent::SplitView)
    openCollectionView();
  else
    openSplitView();
}

void WindowController::openArticleAlone(Item* item) {
  if (!articleAlone_) {
    articleAlone_ = PaneFactory::shared().makeArticle(stack_);
    connect(articleAlone_, &ArticlePane::itemStateChanged, this, [this] { updateArticleControls(); });
    connect(articleAlone_, &ArticlePane::picturesRequested, this,
            [this](const QString& link) { openImageView(articleAlone_->currentItem(), {}, link); });
    followArticlePane(articleAlone_);
  }
  showContent(articleAlone_, WindowContent::ArticleAlone);
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::ArticleAlone));
  articleAlone_->showItem(item);
  articleAlone_->focusTarget()->setFocus();
  updateArticleControls();
  applyTheme();
}

void WindowController::openImageView(Item* item, const QList<QUrl>& links, const QString& selectedLink,
                                     const QList<ObjectID>& ids, const QString& title) {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  if (!pictures_ && (pictures_ = PaneFactory::shared().makePictures(stack_))) {
    connect(pictures_, &MediaViewerPane::closeRequested, this, [this] {
      if (content_ == WindowContent::Pictures) navigate(true, true);
    });
    connect(pictures_, &MediaViewerPane::openArticle, this, [this](const ObjectID& id) {
      if (auto* item = qobject_cast<Item*>(viewContext().existingObject(id))) openFloatingItem(item, false);
    });
  }
  if (!pictures_) return;
  if (content_ != WindowContent::Pictures && content_ != WindowContent::Video) viewerOrigin_ = content_;
  showContent(pictures_, WindowContent::Pictures);
  if (!pictures_->showMedia(item, links, selectedLink, ids)) {
    qInfo("Nothing selected for imagePageController");
    return;
  }
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::Pictures));
  toolbarAction(QStringLiteral("Back"))->setEnabled(true);
  titleLabel_->setText(!title.isEmpty() ? title : item ? item->title().value_or(QString()) : QString());
  pictures_->setFocus();
  applyTheme();
  UsageEvents::record(QStringLiteral("openImageView(_:selectedLink:links:ids:)"));
}

void WindowController::openVideoView(Item* item, const QList<QUrl>& videos, const QString& title) {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  if (!video_ && (video_ = PaneFactory::shared().makeVideo(stack_))) {
    connect(video_, &MediaViewerPane::closeRequested, this, [this] {
      if (content_ == WindowContent::Video) navigate(true, true);
    });
  }
  if (!video_) return;
  if (content_ != WindowContent::Pictures && content_ != WindowContent::Video) viewerOrigin_ = content_;
  showContent(video_, WindowContent::Video);
  if (!video_->showMedia(item, videos.isEmpty() ? QList<QUrl>() : QList<QUrl>{videos.first()}, QString(),
                         {})) {
    qInfo("Nothing selected for videoViewController");
    return;
  }
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::Video, int(videos.size())));
  if (videos.size() >= 2) {
    channelList_->clear();
    for (const QUrl& video : videos) channelList_->addItem(video.toString(), video);
  }
  titleLabel_->setText(!title.isEmpty() ? title : (item ? item->title().value_or(QString()) : QString()));
  video_->setFocus();
  applyTheme();
  UsageEvents::record(QStringLiteral("openVideoView(_:title:)"));
}

void WindowController::navigate(bool back, bool closing) {
  switch (content_) {
    case WindowContent::SplitView:
      if (!back)
        article_->goForward();
      else if (article_->canGoBack())
        article_->goBack();
      else if (Item* item = article_->currentItem())
        article_->showFeedArticle(item);
      return;
    case WindowContent::Pictures:
    case WindowContent::Video:
      if (!back) return;
      if (content_ == WindowContent::Video && video_) video_->stop();
      if (viewerOrigin_ == WindowContent::ArticleAlone && articleAlone_)
        openArticleAlone(articleAlone_->currentItem());
      else if (viewerOrigin_ == WindowContent::Timeline || viewerOrigin_ == WindowContent::ArticleAlone)
        openCollectionView();
      else
        openSplitView();
      return;
    case WindowContent::ArticleAlone:
      if (!articleAlone_) return;
      if (!back)
        articleAlone_->goForward();
      else if (articleAlone_->canGoBack() && !closing)
        articleAlone_->goBack();
      else
        openCollectionView();
      return;
    case WindowContent::Timeline:
      return;
  }
}

void WindowController::fillChannelList() {
  channelList_->clear();
  ManagedObjectContext& context = viewContext();
  const qint64 filter = Settings::shared().defaultFilterModus();
  // One grouped count for every feed, not one query per feed.
  const FeedCounts counts = filter == 0 ? FeedCounts() : FeedCounts::count(context);
  for (ManagedObject* object :
       context.fetch(FetchRequest(Category::entity(), {}, StorageCommon::categorySortDescriptors()))) {
    auto* folder = qobject_cast<Category*>(object);
    if (!folder) continue;
    FetchRequest feedsRequest(Channel::entity(),
                              Predicate::fromFormat(QStringLiteral("channel_category == %@"),
                                                    {QVariant::fromValue(ObjectReference::of(*folder))}),
                              StorageCommon::channelSortDescriptors());
    std::vector<Channel*> feeds;
    for (ManagedObject* feedObject : context.fetch(feedsRequest))
      if (auto* feed = qobject_cast<Channel*>(feedObject)) feeds.push_back(feed);
    if (feeds.empty()) continue;
    const bool system = folder->system().value_or(false);
    if (system) {
      for (Channel* feed : feeds)
        channelList_->addItem(feed->title().value_or(QString()), QVariant::fromValue(feed->objectID()));
      channelList_->insertSeparator(channelList_->count());
      continue;
    }
    if (filter != 0) {
      const auto& wanted = filter == 1 ? counts.unread : counts.starred;
      std::erase_if(feeds, [&](Channel* feed) { return wanted.value(feed->objectID().rowID()) < 1; });
      if (feeds.empty()) continue;
    }
    channelList_->addItem(folder->title().value_or(QString()), QVariant::fromValue(folder->objectID()));
    for (Channel* feed : feeds)
      channelList_->addItem(QStringLiteral("    ") + feed->title().value_or(QString()),
                            QVariant::fromValue(feed->objectID()));
  }
}

ManagedObject* WindowController::channelListSource() const {
  const QVariant data = channelList_->currentData();
  if (!data.canConvert<ObjectID>()) return nullptr;
  const ObjectID id = data.value<ObjectID>();
  return id.isNull() ? nullptr : viewContext().existingObject(id);
}

void WindowController::refreshTimeline() {
  if (!timeline_) return;
  ManagedObject* source = channelListSource();
  if (!source) return;
  StorageCommon::RememberedSource remembered;
  remembered.guid = source->valueForKey(QStringLiteral("guid")).toString();
  remembered.isFeed = qobject_cast<Channel*>(source) != nullptr;
  StorageCommon::setRememberedSource(remembered);
  timeline_->loadTimeline(source, StorageCommon::itemListPredicate(source), true, false);
  if (!searchField_->text().isEmpty()) performSearch();
}

void WindowController::checkViewMenuItem(int tag, const QList<int>& tags) {
  QMenu* view = menus_.value(QStringLiteral("View"));
  if (!view) return;
  for (QAction* action : view->actions())
    if (tags.contains(action->data().toInt()) && action->isCheckable() && action->data().isValid())
      action->setChecked(action->data().toInt() == tag);
}

// ---- Opening and revealing articles ----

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
  const qint64 filter = defaults().integerForKey(filterKey);
  const bool resetNeeded = (filter == 1 && item->read()) || (filter != 0 && filter != 1);
  if (!resetNeeded) {
    revealItem(item);
    return;
  }
  resetSidebarFilter();
  const ObjectID id = item->objectID();
  after(1000, [this, id] {
    if (auto* revealed = qobject_cast<Item*>(viewContext().existingObject(id))) revealItem(revealed);
  });
}

void WindowController::openItem(const QString& channelGuid, const QString& itemGuid) {
  const bool changed = resetSidebarFilter();
  auto lookUp = [this, channelGuid, itemGuid] {
    FetchRequest request(Item::entity(),
                         Predicate::fromFormat(QStringLiteral("item_channel.guid == %@ AND guid == %@"),
                                               {channelGuid, itemGuid}));
    const auto found = viewContext().fetch(request);
    if (found.size() == 1)
      if (auto* item = qobject_cast<Item*>(found.front())) revealItem(item);
  };
  if (changed)
    after(1000, lookUp);
  else
    lookUp();
}

bool WindowController::resetSidebarFilter() {
  if (content_ != WindowContent::SplitView) openSplitView();
  if (defaults().integerForKey(filterKey) == 0) return false;
  StorageCommon::setFilterMode(0);
  sources_->refetchOutline(0);
  if (ManagedObject* source = sources_->selectedObject()) list_->showList(source, {.keepSelection = true});
  checkViewMenuItem(3, {3, 4, 5});
  return true;
}

void WindowController::revealItem(Item* item) {
  if (!item) return;
  show();
  raise();
  activateWindow();
  if (content_ != WindowContent::SplitView) openSplitView();
  if (list_->containsItem(item)) {
    revealInList(item);
    return;
  }
  Channel* feed = item->itemChannel();
  if (!feed || !sources_->selectSource(feed)) return;
  list_->focusList(false);
  const ObjectID id = item->objectID();
  after(1000, [this, id] {
    if (auto* revealed = qobject_cast<Item*>(viewContext().existingObject(id))) revealInList(revealed);
  });
}

void WindowController::revealInList(Item* item) {
  article_->showItem(item);
  list_->setCurrentSelectedItem(item);
  list_->selectItem(item);
  updateArticleControls();
}

FloatWindowController* WindowController::openFloatingItem(Item* item, bool fullScreen) {
  if (!item) return nullptr;
  for (const auto& window : floatWindows_) {
    if (window && window->objectID() == item->objectID()) {
      if (floatTabs_ && floatTabs_->indexOf(window) >= 0) floatTabs_->setCurrentWidget(window);
      window->window()->show();
      window->window()->raise();
      window->window()->activateWindow();
      return window;
    }
  }
  FloatWindowController* first = nullptr;
  for (const auto& window : floatWindows_)
    if (window) {
      first = window;
      break;
    }
  auto* controller = new FloatWindowController(center_);
  floatWindows_.emplace_back(controller);
  controller->configure(item);
  if (defaults().boolForKey(QStringLiteral("defaultUseTabs")) && first) addFloatingTab(first, controller);
  QWidget* window = controller->window();
  window->show();
  window->raise();
  window->activateWindow();
  controller->articlePane()->focusTarget()->setFocus();
  if (fullScreen) QMetaObject::invokeMethod(window, &QWidget::showFullScreen, Qt::QueuedConnection);
  UsageEvents::record(QStringLiteral("openFloatingItem(_:fullScreen:)"));
  return controller;
}

// The second and later floating windows become tabs of the first one's window.
void WindowController::addFloatingTab(FloatWindowController* first, FloatWindowController* controller) {
  if (!floatTabs_) {
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("floatingTabs"));
    tabs->setAttribute(Qt::WA_DeleteOnClose);
    tabs->setTabsClosable(true);
    tabs->setDocumentMode(true);
    tabs->setGeometry(first->geometry());
    connect(tabs, &QTabWidget::tabCloseRequested, tabs, [tabs](int index) {
      if (QWidget* page = tabs->widget(index)) page->close();
    });
    connect(tabs, &QTabWidget::currentChanged, tabs, [tabs](int index) {
      if (QWidget* page = tabs->widget(index)) tabs->setWindowTitle(page->windowTitle());
    });
    floatTabs_ = tabs;
  }
  QTabWidget* tabs = floatTabs_;
  for (FloatWindowController* page : {first, controller}) {
    if (tabs->indexOf(page) >= 0) continue;
    tabs->addTab(page, page->windowTitle());
    connect(page, &QObject::destroyed, tabs, [tabs] {
      QMetaObject::invokeMethod(
          tabs,
          [tabs] {
            if (tabs->count() == 0) tabs->close();
          },
          Qt::QueuedConnection);
    });
  }
  tabs->setCurrentWidget(controller);
}

void WindowController::closeFloatingWindow(const QVariant& object) {
  if (!object.canConvert<ObjectID>()) return;
  const ObjectID id = object.value<ObjectID>();
  for (auto it = floatWindows_.begin(); it != floatWindows_.end(); ++it) {
    if (*it && !(*it)->objectID().isNull() && (*it)->objectID() == id) {
      floatWindows_.erase(it);
      break;
    }
  }
  std::erase_if(floatWindows_, [](const QPointer<FloatWindowController>& window) { return window.isNull(); });
}

// ---- Window commands ----

void WindowController::manualSync() {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  SyncManager& sync = SyncManager::shared();
  if (sync.syncing()) return;
  markScrolledItemsRead();
  sync.sync();
}

void WindowController::markScrolledItemsRead() {
  const QList<ObjectID> scrolled = list_->takeScrolledObjectIDs();
  if (scrolled.isEmpty()) return;
  WindowHooks::setRead(scrolled, true);
}

void WindowController::resyncAll() {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  UsageEvents::record(QStringLiteral("resyncAll(_:)"));
  if (SyncManager::shared().syncing()) return;
  auto* alert = new QMessageBox;
  alert->setObjectName(QStringLiteral("resyncAllAlert"));
  alert->setText(QStringLiteral("Are you sure you want to resync all subscriptions with iCloud?"));
  alert->setInformativeText(
      QStringLiteral("This will delete all local news items, and retrieve all items for all "
                     "subscriptions from iCloud. All recent unsynced changes will be lost."));
  QPushButton* resync = alert->addButton(QStringLiteral("Resync All"), QMessageBox::DestructiveRole);
  QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  alert->setDefaultButton(cancel);
  connect(alert, &QMessageBox::buttonClicked, this, [this, resync](QAbstractButton* button) {
    if (button != resync) return;
    list_->setCurrentSelectedItem(nullptr);
    article_->showItem(nullptr);
    if (const auto& hook = WindowHooks::shared().resyncAll) hook();
  });
  sheets().present(alert, SheetPresenter::WhenBusy::Queue);
}

void WindowController::markAllAsRead() {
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
    if (item) WindowHooks::setStarred({item->objectID()}, !item->starred().has_value());
  }
}

void WindowController::toggleReadView() {
  Item* item = content_ == WindowContent::Timeline && timeline_ ? timeline_->selectedItem() : nullptr;
  // Tweets and Mastodon posts offer their actions instead, as everywhere.
  if (!item || socialKind(item) != SocialKind::None || !readerAvailable_) {
    BaseWindowController::toggleReadView();
    return;
  }
  toolbarAction(QStringLiteral("Reader"))->setChecked(false);
  openArticleAlone(item);
  articleAlone_->setReaderMode(true);
}

void WindowController::showViewOptions(ManagedObject* feed) {
  if (const auto& show = WindowHooks::shared().showViewOptions) show(feed, this);
}

ManagedObject* WindowController::shownArticleFeed() const {
  ArticlePane* pane = visibleDetailViewController();
  Item* item = pane ? pane->currentItem() : socialActionItem();
  return item ? item->itemChannel() : nullptr;
}

void WindowController::toolbarRebuilt() {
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
  if (socialKind(pane ? pane->currentItem() : socialActionItem()) == SocialKind::Twitter) return;
  if (!readerLongPress_) readerLongPress_ = std::make_unique<OneShotTimer>(clock_);
  std::weak_ptr<bool> alive = alive_;
  readerLongPress_->schedule(500, 0, [this, alive] {
    MainQueue::async([this, alive] {
      if (auto living = alive.lock(); !living || !*living) return;
      if (auto* button = qobject_cast<QAbstractButton*>(readerButton_.data())) button->setDown(false);
      showViewOptions(shownArticleFeed());
    });
  });
}

void WindowController::openOriginal() {
  if (content_ == WindowContent::SplitView) {
    Item* item = list_->currentSelectedItem();
    if (!item) return;
    list_->selectItem(item);
    article_->showFeedArticle(item);
    Settings& settings = Settings::shared();
    if (!settings.defaultAutoExpandDisabled() && !sidebarCollapsed()) toggleSidebar();
    if (!settings.defaultSuppressAutoFocus()) article_->focusTarget()->setFocus();
    article_->showWebsite(!settings.defaultSuppressAutoFocus());
  } else if (content_ == WindowContent::Timeline && timeline_) {
    if (Item* item = timeline_->selectedItem()) {
      openArticleAlone(item);
      articleAlone_->showWebsite(true);
    }
  }
}

void WindowController::toggleArticleReader(bool show) {
  if (content_ != WindowContent::SplitView) return;
  article_->setReaderMode(show);
  if (QAction* reader = toolbarAction(QStringLiteral("Reader"))) reader->setChecked(show);
  // Reading wants the room: the sidebar steps aside unless the user keeps it.
  if (!Settings::shared().defaultAutoExpandDisabled() && !sidebarCollapsed()) toggleSidebar();
}

bool WindowController::sidebarCollapsed() const {
  return splitter_->sizes().value(0) == 0 || sources_->isHidden();
}

void WindowController::toggleSidebar() {
  if (content_ != WindowContent::SplitView) return;
  QList<int> sizes = splitter_->sizes();
  if (sidebarCollapsed()) {
    sources_->show();
    const int width = savedSizes_.value(0, 230) > 0 ? savedSizes_.value(0, 230) : 230;
    sizes[0] = width;
    sizes[1] = std::max(200, sizes[1] - width);
  } else {
    savedSizes_ = sizes;
    sizes[1] += sizes[0];
    sizes[0] = 0;
  }
  splitter_->setSizes(sizes);
  updateSidebarToggleTitle();
  if (sidebarCollapsed() && sources_->focusTarget()->hasFocus()) focusArticleList(true);
}

// The entry says what choosing it will do.
void WindowController::updateSidebarToggleTitle() {
  for (QAction* action : menus_.value(QStringLiteral("View"))->actions())
    if (action->data().toInt() == sidebarTag && action->objectName() == QLatin1String("Sidebar"))
      action->setText(sidebarCollapsed() ? QStringLiteral("Show Sidebar") : QStringLiteral("Hide Sidebar"));
}

void WindowController::addFeed(const QString& address) {
  if (!address.isEmpty()) pendingAddress_ = address;
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  if (content_ != WindowContent::SplitView) openSplitView();
  if (!pendingAddress_.isEmpty())
    StorageCommon::log(QStringLiteral("Feed address received: ") + redactingAddresses(pendingAddress_));
  const auto& sheet = WindowHooks::shared().showAddFeedSheet;
  // Without the add-feed sheet the address waits here for it.
  if (!sheet) return;
  sheet(std::exchange(pendingAddress_, QString()), this);
}

void WindowController::searchFeed() {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  if (const auto& sheet = WindowHooks::shared().showSearchFeedSheet) sheet(this);
  UsageEvents::record(QStringLiteral("searchFeed(_:)"));
}

void WindowController::addFolder() {
  if (const auto& sheet = WindowHooks::shared().showAddFolderSheet) sheet(this);
}

void WindowController::renameFolder() {
  if (content_ != WindowContent::SplitView || sources_->selectedRow() < 1) return;
  ManagedObject* source = sources_->selectedObject();
  if (!source) return;
  if (const auto& sheet = WindowHooks::shared().showRenameSheet) sheet(source, this);
}

void WindowController::restoreDatabase() {
  if (Settings::shared().defaultUseCloudKit() && !isConnected()) {
    showNoNetworkWarning();
    return;
  }
  SyncManager& sync = SyncManager::shared();
  if (sync.restoreInProgress() || sync.syncing()) {
    auto* alert = new QMessageBox;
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
  if (ManagedObject* source = sources_->selectedObject()) list_->showList(source, {});
}

void WindowController::orderFeeds(int tag) {
  if (tag == 0)
    StorageCommon::setSortField(0);
  else if (tag == 1)
    StorageCommon::setSortField(1);
  else if (tag == 2)
    StorageCommon::setSortDirection(1);
  else
    StorageCommon::setSortDirection(0);
  if (ManagedObject* source = sources_->selectedObject()) list_->showList(source, {.scrollToTop = true});
  if (timeline_ && content_ == WindowContent::Timeline) refreshTimeline();
  defaults().setInteger(StorageCommon::sortField(), QStringLiteral("defaultSortField"));
  defaults().setInteger(StorageCommon::sortDirection(), QStringLiteral("defaultSortDirection"));
  UsageEvents::record(QStringLiteral("orderFeeds(_:)"));
}

void WindowController::filterFeeds(int filter) {
  if (filter < 1) filter = 0;
  StorageCommon::setFilterMode(filter);
  sources_->refetchOutline(int(Settings::shared().defaultFilterModus()));
  if (ManagedObject* source = sources_->selectedObject()) list_->showList(source, {.keepSelection = true});
  if (content_ == WindowContent::Timeline) {
    const QVariant previous = channelList_->currentData();
    fillChannelList();
    int index = channelList_->findData(previous);
    if (index < 0) index = filter >= 2 ? 2 : 1;
    channelList_->setCurrentIndex(std::min(index, channelList_->count() - 1));
    refreshTimeline();
  }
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
    list_->search(text);
    return;
  }
  if (content_ != WindowContent::Timeline || !timeline_) return;
  ManagedObject* source = channelListSource();
  if (!source) return;
  Predicate predicate = StorageCommon::itemListPredicate(source);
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

// ---- Sync status ----

void WindowController::showStatus(const QString& text) {
  list_->setStatusLine(text, true);
}

void WindowController::syncStarted() {
  QPointer<WindowController> self(this);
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
    if (self->content_ == WindowContent::Timeline && self->timelineSyncInitiated_) self->refreshTimeline();
    self->timelineSyncInitiated_ = false;
    self->after(1000, [self] {
      if (self) self->sources_->refreshOutline();
    });
    self->list_->trackSelectionDuringSync(true);
    if (StorageCommon::listHidesReadItems(self->sources_->selectedObject()))
      self->list_->hideReadRowsAfterSync();
    self->afterSyncBookkeeping(regularSync);
  });
}

void WindowController::afterSyncBookkeeping(bool regularSync) {
  const qint64 feeds = viewContext().count(
      FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"))));
  if (feeds > 0) {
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
  return !isVisible() || isMinimized();
}

void WindowController::connectionChanged(bool connected) {
  QPointer<WindowController> self(this);
  MainQueue::async([self, connected] {
    if (!self) return;
    if (!connected) {
      self->connectedToNetwork_ = false;
      return;
    }
    if (self->connectedToNetwork_) return;
    self->connectedToNetwork_ = true;
    if (!SyncManager::shared().syncing()) self->syncDecision();
    if (QDialog* sheet = self->sheets().currentSheet();
        sheet && sheet->windowTitle() == QLatin1String("No network"))
      sheet->accept();
  });
}

void WindowController::onPrepareForSleep(bool sleeping) {
  if (!sleeping) didWakeUp();
}

void WindowController::didWakeUp() {
  if (connectedToNetwork_ && !SyncManager::shared().syncing()) syncDecision();
}

void WindowController::syncDecision() {
  SyncManager& sync = SyncManager::shared();
  const SyncManager::NextSync next = sync.nextSyncTimeInterval();
  if (next.off) {
    if (Settings::shared().defaultRefreshOnStart()) sync.sync();
    return;
  }
  if (next.seconds <= 0)
    sync.sync();
  else
    sync.initNextSync(qint64(next.seconds));
}

// ---- Themes ----

void WindowController::setThemeFromMenu(int theme) {
  Settings::shared().setDefaultTheme(theme);
}

void WindowController::handleFontSelection(const QString& title) {
  Settings& settings = Settings::shared();
  UserDefaults& store = defaults();
  if (title.startsWith(QLatin1String("Reset"))) {
    store.removeObjectForKey(QStringLiteral("defaultTitleFontFactor"));
    settings.setDefaultFontName(QStringLiteral("San Francisco"));
    store.setObject(QStringLiteral("-apple-system"), QStringLiteral("defaultTitleFontName"));
    settings.setDefaultFontSize(12);
    settings.setDefaultFontLineHeight(15);
    settings.setDefaultFontWeight(300);
    store.setInteger(0, QStringLiteral("defaultFontSmoothing"));
    center_.post(NotificationName::fontChanged);
    settings.setDefaultTitleSeparator(false);
    store.setInteger(700, QStringLiteral("defaultTitleFontWeight"));
    center_.post(NotificationName::fontChanged);
  } else {
    for (const Font& font : Font::load()) {
      if (font.name != title) continue;
      store.setObject(font.titleFontName(), QStringLiteral("defaultTitleFontName"));
      settings.setDefaultFontName(font.name);
      break;
    }
  }
  center_.post(QStringLiteral("updateWeightsIfNeeded"), Notification::objectFor(this));
}

void WindowController::applyTheme() {
  const unsigned theme = StorageCommon::theme();
  const ThemeColors colors = ThemeColors::forTheme(theme, appearance_ ? appearance_->isDark() : false);
  darkAppearance_ = colors.windowDark;
  StorageCommon::setDarkMode(appearance_ ? appearance_->isDark() : false);
  // The viewers are dark whatever the theme.
  const bool dark =
      colors.windowDark || content_ == WindowContent::Pictures || content_ == WindowContent::Video;
  setPalette(ThemeColors::windowPalette(dark));
  for (QMenu* menu : menus_) menu->setPalette(ThemeColors::windowPalette(dark));
  dialogAppearance_->setPalette(ThemeColors::windowPalette(colors.windowDark));
  refreshToolbarIcons();
  sources_->applyTheme(colors);
  list_->applyTheme(colors);
  article_->applyTheme(colors);
  if (timeline_) timeline_->applyTheme(colors);
  if (articleAlone_) articleAlone_->applyTheme(colors);
  QPalette splitterPalette = splitter_->palette();
  splitterPalette.setColor(QPalette::Window, colors.sidebarDivider);
  splitter_->setPalette(splitterPalette);
  if (QMenu* themes = menus_.value(QStringLiteral("Theme")))
    for (QAction* action : themes->actions()) action->setChecked(action->data().toUInt() == theme);
  if (!floatWindows_.empty())
    for (const auto& window : floatWindows_)
      if (window) window->applyTheme();
}

void WindowController::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    // Losing focus: refresh the widget's data (at most one export waiting) and
    // mark the articles scrolled past as read.
    if (!SyncManager::shared().syncing()) widgetExport_->request();
    markScrolledItemsRead();
  }
  BaseWindowController::changeEvent(event);
}

void WindowController::updateShareMenu() {
  rebuildShareMenu();
}

// ---- Menu validation and dispatch ----

MenuItemRef WindowController::menuItemRef(const QAction* action) {
  MenuItemRef ref;
  if (!action->objectName().isEmpty()) ref.identifier = action->objectName();
  const QString parent = action->property("parentIdentifier").toString();
  if (!parent.isEmpty()) ref.parentIdentifier = parent;
  ref.tag = action->data().toInt();
  ref.title = plainTitle(action->text());
  if (QMenu* submenu = action->menu())
    for (const QAction* child : submenu->actions())
      if (!child->isSeparator() && child->data().isValid()) ref.childTags.push_back(child->data().toInt());
  return ref;
}

QAction* WindowController::menuAction(const QString& parentIdentifier, const QString& identifier) const {
  for (QMenu* menu : menuBar()->findChildren<QMenu*>())
    for (QAction* action : menu->actions())
      if (action->objectName() == identifier &&
          action->property("parentIdentifier").toString() == parentIdentifier)
        return action;
  return nullptr;
}

WindowSnapshot WindowController::snapshot() const {
  WindowSnapshot window;
  switch (content_) {
    case WindowContent::SplitView:
      window.layout = WindowLayout::List;
      break;
    case WindowContent::Timeline:
      window.layout = WindowLayout::Timeline;
      break;
    case WindowContent::ArticleAlone:
      window.layout = WindowLayout::ArticleOnly;
      break;
    default:
      window.layout = WindowLayout::Other;
  }
  window.picturesShown = content_ == WindowContent::Pictures;
  window.syncing = SyncManager::shared().syncing();
  Settings& settings = Settings::shared();
  window.cloudKit = settings.defaultUseCloudKit();
  ArticlePane* pane = visibleDetailViewController();
  window.articlePaneExists = pane != nullptr;
  window.articleHtmlNonEmpty = pane && !pane->currentHtml().isEmpty();
  window.sidebarExists = true;
  window.articleListExists = true;
  window.filterMode = settings.defaultFilterModus();
  window.source = factsOf(sources_->selectedObject(), sources_->selectedRow());
  window.actionItem = factsOf(list_->actionItem(), list_->actionRow());
  window.actionItem.shownInArticlePane =
      window.actionItem.exists && article_->currentItem() && article_->currentItem() == list_->actionItem();
  window.listRowCount = list_->rowCount();
  window.readerAvailable = readerAvailable_;
  window.imagesButtonEnabled = toolbarAction(QStringLiteral("Slideshow"))->isEnabled();
  window.fontSize = settings.defaultFontSize();
  window.fontName = settings.defaultFontName();
  window.sortField = StorageCommon::sortField();
  window.sortDirection = StorageCommon::sortDirection();
  if (timeline_) {
    window.timelineEntry = factsOf(channelListSource(), channelList_->currentIndex());
    window.timelineItem = factsOf(timeline_->selectedItem(), 0);
    window.timelineSelection = timeline_->selection();
  }
  return window;
}

void WindowController::validateMenus() {
  const WindowSnapshot window = snapshot();
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    for (QAction* action : menu->actions()) {
      if (!action->property("validated").toBool()) continue;
      const MenuItemState state = validateMenuItem(menuItemRef(action), window);
      action->setEnabled(state.enabled && !action->property("unavailable").toBool());
      if (state.checked) {
        action->setCheckable(true);
        action->setChecked(*state.checked);
      }
      if (state.title) action->setText(QString(*state.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
      if (state.hidden) action->setVisible(!*state.hidden);
    }
  }
  updateSidebarToggleTitle();
}

void WindowController::handleMenuItem(QAction* action) {
  const MenuItemRef ref = menuItemRef(action);
  runCommand(menuCommandFor(ref, snapshot().layout), ref);
  validateMenus();
}

void WindowController::runCommand(MenuCommand command, const MenuItemRef& item) {
  if (command == MenuCommand::None) return;
  if (command == MenuCommand::SearchFeed) {
    searchFeed();
    return;
  }
  Settings& settings = Settings::shared();
  switch (command) {
    case MenuCommand::ActualSize:
      settings.setDefaultFontSize(12);
      return;
    case MenuCommand::ZoomIn:
      settings.modifyDefaultFontSize([](qint64 size) { return size + 1; });
      return;
    case MenuCommand::ZoomOut:
      settings.modifyDefaultFontSize([](qint64 size) { return size - 1; });
      return;
    default:
      break;
  }
  if (content_ == WindowContent::Timeline) {
    runTimelineCommand(command);
    return;
  }
  if (content_ != WindowContent::SplitView) return;
  if (item.parentIdentifier == QLatin1String("Item"))
    runItemCommand(command, item);
  else
    runSourceCommand(command);
}

void WindowController::runSourceCommand(MenuCommand command) {
  using Command = SourcesPane::Command;
  switch (command) {
    case MenuCommand::MarkAllAsRead:
      markAllAsRead();
      break;
    case MenuCommand::ClearReadItems:
      sources_->perform(Command::ClearReadItems);
      break;
    case MenuCommand::NextSource:
      sources_->selectNextSource();
      break;
    case MenuCommand::PreviousSource:
      sources_->selectPreviousSource();
      break;
    case MenuCommand::ReloadFeed:
      if (isConnected())
        sources_->perform(Command::ReloadFeed);
      else
        showNoNetworkWarning();
      break;
    case MenuCommand::ResyncFeed:
      sources_->perform(Command::Resync);
      break;
    case MenuCommand::DeleteFeed:
      sources_->perform(Command::DeleteFeed);
      break;
    case MenuCommand::OpenWebsite:
      sources_->perform(Command::OpenWebsite);
      break;
    case MenuCommand::StartSlideshow:
      sources_->perform(Command::StartSlideshow);
      break;
    case MenuCommand::CopySourceLink:
      sources_->perform(Command::CopyLink);
      break;
    case MenuCommand::CopyIcon:
      sources_->perform(Command::CopyIcon);
      break;
    case MenuCommand::SelectIcon:
      sources_->perform(Command::SelectIcon);
      break;
    case MenuCommand::Credentials:
      sources_->perform(Command::AuthenticateFeed);
      break;
    case MenuCommand::ViewOptions: {
      auto* feed = qobject_cast<Channel*>(sources_->selectedObject());
      if (feed && !feed->isSmartList()) {
        showViewOptions(feed);
      } else if (list_->actionRow() >= 0) {
        // A smart list: the options of the shown article's own feed.
        Item* shown = article_->currentItem();
        if (Channel* own = shown ? shown->itemChannel() : nullptr) showViewOptions(own);
      }
      break;
    }
    case MenuCommand::Rename:
      renameFolder();
      break;
    default:
      break;
  }
}

void WindowController::runItemCommand(MenuCommand command, const MenuItemRef&) {
  using Command = ArticleListPane::Command;
  switch (command) {
    case MenuCommand::Float:
      openFloatingItem(list_->actionItem(), false);
      break;
    case MenuCommand::FloatFullScreen:
      openFloatingItem(list_->actionItem(), true);
      break;
    case MenuCommand::ToggleRead:
      list_->perform(Command::ToggleRead);
      break;
    case MenuCommand::ToggleStarred:
      list_->perform(Command::ToggleStarred);
      break;
    case MenuCommand::MarkAboveAsRead:
      list_->perform(Command::MarkAboveAsRead);
      break;
    case MenuCommand::MarkAboveAsUnread:
      list_->perform(Command::MarkAboveAsUnread);
      break;
    case MenuCommand::MarkBelowAsRead:
      list_->perform(Command::MarkBelowAsRead);
      break;
    case MenuCommand::MarkBelowAsUnread:
      list_->perform(Command::MarkBelowAsUnread);
      break;
    case MenuCommand::NextItem:
      list_->selectNextItem(false);
      break;
    case MenuCommand::PreviousItem:
      list_->selectPreviousItem();
      break;
    case MenuCommand::OpenLink:
      list_->perform(Command::OpenLink);
      break;
    case MenuCommand::PreloadLink:
      list_->perform(Command::PreloadLink);
      break;
    case MenuCommand::CopyItemLink:
      list_->perform(Command::CopyLink);
      break;
    case MenuCommand::SelectFeedInSidebar:
      if (Item* item = list_->actionItem())
        if (Channel* feed = item->itemChannel()) {
          sources_->selectSource(feed);
          sources_->focusTarget()->setFocus();
        }
      break;
    default:
      break;
  }
}

void WindowController::runTimelineCommand(MenuCommand command) {
  if (!timeline_) return;
  using Command = TimelinePane::Command;
  Item* item = timeline_->selectedItem();
  switch (command) {
    case MenuCommand::MarkAllAsRead:
      timeline_->perform(Command::MarkAllAsRead);
      break;
    case MenuCommand::ClearReadItems: {
      const qint64 action = defaults().integerForKey(QStringLiteral("defaultActionAfterClearingReadItems"));
      ManagedObject* source = channelListSource();
      timeline_->loadTimeline(source, StorageCommon::itemListPredicate(source), action == 1, action == 0);
      break;
    }
    case MenuCommand::NextSource:
    case MenuCommand::PreviousSource: {
      const int step = command == MenuCommand::NextSource ? 1 : -1;
      for (int index = channelList_->currentIndex() + step; index >= 0 && index < channelList_->count();
           index += step) {
        if (!channelList_->itemData(index).isValid()) continue;
        channelList_->setCurrentIndex(index);
        refreshTimeline();
        break;
      }
      break;
    }
    case MenuCommand::ToggleRead:
      timeline_->perform(Command::ToggleRead);
      break;
    case MenuCommand::ToggleStarred:
      timeline_->perform(Command::ToggleStarred);
      break;
    case MenuCommand::OpenLink:
      timeline_->perform(Command::OpenLink);
      break;
    case MenuCommand::PreloadLink:
      timeline_->perform(Command::PreloadLink);
      break;
    case MenuCommand::MarkAboveAsRead:
      timeline_->perform(Command::MarkAboveAsRead);
      break;
    case MenuCommand::MarkBelowAsRead:
      timeline_->perform(Command::MarkBelowAsRead);
      break;
    case MenuCommand::Float:
    case MenuCommand::FloatFullScreen:
      if (item) openFloatingItem(item, command == MenuCommand::FloatFullScreen);
      break;
    case MenuCommand::CopyItemLink:
      // The timeline's "Copy Link" copies the link, as everywhere else.
      if (item && item->link()) QApplication::clipboard()->setText(*item->link());
      break;
    default:
      break;
  }
}

// ---- Drops ----

bool WindowController::performDrop(const QStringList& filePaths, const QString& text) {
  const DropDecision decision = DropDecision::decide(filePaths, text, [](const QString& path) -> qint64 {
    const QFileInfo info(path);
    return info.isFile() && info.isReadable() ? info.size() : -1;
  });
  switch (decision.kind) {
    case DropDecision::Kind::ImportOPML:
      if (const auto& import = WindowHooks::shared().importOPMLFile) import(decision.value, this);
      return true;
    case DropDecision::Kind::AddFeed:
      addFeed(decision.value);
      return true;
    case DropDecision::Kind::Refused:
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
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void WindowController::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (performDrop(paths, event->mimeData()->text()))
    event->acceptProposedAction();
  else
    event->ignore();
}

// ---- Frame ----

void WindowController::saveFrame() const {
  defaults().setObject(FrameGeometry::encode(geometry()), frameKey);
  QList<int> sizes = splitter_->sizes();
  if (sizes.value(0) == 0 && savedSizes_.size() == sizes.size()) sizes[0] = 0;
  defaults().setObject(FrameGeometry::encodeSizes(sizes), splitKey);
}

void WindowController::restoreFrame() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  QList<QRect> screens;
  for (QScreen* each : QGuiApplication::screens()) screens << each->availableGeometry();
  // A damaged saved state is ignored and the window takes its first-start frame.
  if (const auto saved = FrameGeometry::decode(defaults().objectForKey(frameKey).toString())) {
    setGeometry(FrameGeometry::clampOntoScreens(*saved, screens, available));
  } else {
    const QSize size(std::min(1200, available.width()), std::min(780, available.height()));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
  }
  if (const auto sizes =
          FrameGeometry::decodeSizes(defaults().objectForKey(splitKey).toString(), splitter_->count()))
    splitter_->setSizes(*sizes);
}

void WindowController::closeEvent(QCloseEvent* event) {
  saveFrame();
  BaseWindowController::closeEvent(event);
}

// ---- Keys ----

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == readerButton_ && readerButton_) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      startReaderLongPress();
    else if (event->type() == QEvent::MouseButtonRelease && readerLongPress_)
      readerLongPress_->cancel();
  }
  if (event->type() == QEvent::KeyPress && watched == list_->focusTarget()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right))
      return handleArrowKey(key->key());
  }
  return BaseWindowController::eventFilter(watched, event);
}

bool WindowController::handleArrowKey(int key) {
  if (content_ != WindowContent::SplitView) return false;
  Settings& settings = Settings::shared();
  const bool autoExpand = !settings.defaultAutoExpandDisabled();
  if (key == Qt::Key_Left) {
    if (autoExpand && sidebarCollapsed()) toggleSidebar();
    if (!sidebarCollapsed()) sources_->focusTarget()->setFocus();
    return true;
  }
  if (autoExpand && !sidebarCollapsed()) toggleSidebar();
  article_->focusTarget()->setFocus();
  if (defaults().boolForKey(QStringLiteral("defaultDoNotOpenArticleWithRightArrow"))) return true;
  Item* item = article_->currentItem();
  if (!item || !item->link() || item->link()->isEmpty()) return true;
  article_->showWebsite(!settings.defaultSuppressAutoFocus());
  return true;
}

}  // namespace tidewell
