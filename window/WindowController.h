#pragma once

#include "window/ArticleListPane.h"
#include "window/ArticlePane.h"
#include "window/BaseWindowController.h"
#include "window/CoalescedSubmission.h"
#include "window/MediaViewerPane.h"
#include "window/MenuValidation.h"
#include "window/TimelinePane.h"

#include "platform/objectstore/ObjectID.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/ReachabilityManagerDelegate.h"
#include "refresh/SyncManagerDelegate.h"

#include <QPointer>

#include <memory>
#include <vector>

class QLineEdit;
class QSplitter;
class QStackedWidget;
class QTabWidget;

namespace tidewell {

class AppearanceMonitor;
class DialogAppearance;
class OneShotTimer;
class ArticleListPane;
class FloatWindowController;
class ManagedObject;
class SourcesPane;
class SyncAlerts;
struct WindowCommand;

// The main window: the three panes in a split view, or one full-window view
// (timeline, pictures, video, an article alone) in their place; the toolbar of
// whatever is shown; the main menu with its validation and dispatch; floating
// article windows; sync status, search, keyboard, themes, drops and alerts.
class WindowController : public BaseWindowController,
                         public SyncManagerDelegate,
                         public ReachabilityManagerDelegate {
  Q_OBJECT
 public:
  static inline const QString frameAutosaveName = QStringLiteral("Main App Window");
  // The View menu's entry that shows or hides the sidebar.
  static constexpr int sidebarMenuTag = 8;

  explicit WindowController(Clock& clock = Clock::system(),
                            NotificationCenter& center = NotificationCenter::defaultCenter());
  ~WindowController() override;

  // What the application shell asks of its main window (app/MainWindowHost.h,
  // through the program's adapter).
  QMainWindow* window() { return this; }
  // Opens what a user activity names: the "url" entry is an article's object URI
  // or a search-index identifier.
  void restoreUserActivityState(const QVariantMap& userInfo);
  void addFeed(const QString& address);
  void openItem(const QString& objectURI);
  void syncFinished() { syncEnded(true); }

  // SyncManagerDelegate
  void syncStarted() override;
  void syncEnded(bool regularSync) override;

  // ReachabilityManagerDelegate
  void connectionChanged(bool connected) override;
  void didWakeUp();

  // Content switching.
  WindowContent content() const { return content_; }
  // The clock the window and its panes time their waits by.
  Clock& clock() const { return clock_; }
  void openSplitView(bool fromTimeline = false);
  void openCollectionView();
  void toggleView();
  // `ids` names the article of each of `links`; `title`, when given, is shown in
  // place of the article's title (a feed's slideshow shows the feed's).
  void openImageView(Item* item, const QList<QUrl>& links = {}, const QString& selectedLink = {},
                     const QList<ObjectID>& ids = {}, const QString& title = {});
  void openVideoView(Item* item, const QList<QUrl>& videos, const QString& title) override;
  void openArticleAlone(Item* item, ArticleView view = ArticleView::asConfigured);
  void navigate(bool back, bool closing = false) override;
  // Escape on the article shown alone: a page reached by a link from its text
  // gives way to that text, else back to the timeline.
  void leaveArticleAlone();

  // Articles from outside the panes.
  void openItem(const QString& channelGuid, const QString& itemGuid);
  bool resetSidebarFilter();
  void revealItem(Item* item);
  FloatWindowController* openFloatingItem(Item* item, bool fullScreen);
  const std::vector<QPointer<FloatWindowController>>& floatWindowControllers() const { return floatWindows_; }

  // Window commands.
  void manualSync();
  void resyncAll();
  void markAllAsRead();
  void toggleStarredStatus();
  // The reader button over the timeline opens the selected article alone, in its reader view.
  void toggleReadView() override;
  // The article a command applies to: the timeline's, the one shown alone, the list's.
  Item* timelineOrListItem() const;
  // The per-feed view options, as a sheet on this window.
  void showViewOptions(ManagedObject* feed);
  void openOriginal();
  // The article pane's reader view on or off, from the article list.
  void toggleArticleReader(bool show);
  void toggleSidebar();
  bool sidebarCollapsed() const;
  void searchFeed();
  void addFolder();
  void renameFolder();
  void restoreDatabase();
  void backupDatabase();
  void importOPMLFile();
  void exportOPMLFile();
  void groupFeeds();
  void orderFeeds(int tag);
  void filterFeeds(int filter);
  void startSearch();
  void performSearch();
  void focusArticleList(bool selectFirst);
  void setThemeFromMenu(int theme);
  // The Font menu: a font of the list, or "Reset" to the typography defaults.
  void handleFontSelection(const QString& title);
  // New-article notifications show only while the main window is out of sight.
  bool shouldPresentNotification() const;
  void applyTheme();
  void updateShareMenu();

  // Drops: an OPML file imports, an address opens the add-feed sheet.
  bool performDrop(const QStringList& filePaths, const QString& text);

  // Menu validation and dispatch.
  WindowSnapshot snapshot() const;
  // Run when a menu opens and whenever the selection or the view changes, so
  // that shortcuts follow what is shown without a menu being opened.
  void validateMenus();
  void handleMenuItem(QAction* action);
  QAction* menuAction(const QString& parentIdentifier, const QString& identifier) const;
  static MenuItemRef menuItemRef(const QAction* action);

  // Frame and split positions.
  void saveFrame() const;
  void restoreFrame();

  // Panes, for the window's own parts and for tests.
  SourcesPane* sourcesPane() const { return sources_; }
  ArticleListPane* articleListPane() const { return list_; }
  ArticlePane* articlePane() const { return article_; }
  TimelinePane* timelinePane() const { return timeline_; }
  MediaViewerPane* picturesPane() const { return pictures_; }
  MediaViewerPane* videoPane() const { return video_; }
  ArticlePane* articleAlonePane() const { return articleAlone_; }
  QSplitter* splitter() const { return splitter_; }
  QLineEdit* searchField() const { return searchField_; }
  QComboBox* channelList() const { return channelList_; }
  bool darkAppearance() const { return darkAppearance_; }

  ArticlePane* visibleDetailViewController() const override;
  Item* socialActionItem() const override;
  SharingObject currentSharingObject() const override;

  // Runs the block on the main queue after the delay, on the window's clock.
  void after(qint64 milliseconds, std::function<void()> block);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void updateArticleControls() override;
  void toolbarRebuilt() override;

 private slots:
  void onPrepareForSleep(bool sleeping);

 private:
  void buildPanes();
  void buildToolbarItems();
  void buildMenus();
  QAction* makeCommandAction(const WindowCommand& command, QAction* action);
  void buildThemeMenu(QMenu* themes);
  void buildFontMenu(QMenu* fonts);
  void observeNotifications();
  void showContent(QWidget* page, WindowContent content);
  void fillChannelList();
  void refreshTimeline();
  ManagedObject* channelListSource() const;
  void showSource(ManagedObject* source, ArticleListPane::ShowFlags flags = {});
  void restoreSelectedSource();
  void showArticle(Item* item);
  void selectionCheck(Item* item);
  // Reveals the one article of the pair; false when there is none.
  bool revealItem(const QString& channelGuid, const QString& itemGuid);
  void downloadAndReveal(const QString& channelGuid, const QString& itemGuid);
  void revealInList(Item* item);
  void closeFloatingWindow(const QVariant& objectURI);
  void addFloatingTab(FloatWindowController* first, FloatWindowController* controller);
  void checkViewMenuItem(int tag, const QList<int>& tags);
  void updateSidebarToggleTitle();
  void afterReconnecting();
  void syncDecision();
  void afterSyncBookkeeping(bool regularSync);
  void markScrolledItemsRead();
  void showStatus(const QString& text);
  bool handleArrowKey(int key);
  void selectOutlineRow(QWidget* outline, int row);
  void runCommand(MenuCommand command, const MenuItemRef& item);
  void runSourceCommand(MenuCommand command);
  void runItemCommand(MenuCommand command, const MenuItemRef& item);
  void runTimelineCommand(MenuCommand command);
  // The feed of the article on screen: the article pane's, or the timeline's selected one.
  ManagedObject* shownArticleFeed() const;
  void startReaderLongPress();

  Clock& clock_;
  NotificationCenter& center_;
  std::vector<NotificationCenter::ObserverToken> observers_;
  std::vector<std::unique_ptr<OneShotTimer>> timers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // An article chosen before the window's first paint (the restored one) waits for it.
  bool painted_ = false;
  ObjectID articleAfterPaint_;

  QStackedWidget* stack_;
  QSplitter* splitter_;
  SourcesPane* sources_ = nullptr;
  ArticleListPane* list_ = nullptr;
  ArticlePane* article_ = nullptr;
  QPointer<TimelinePane> timeline_;
  QPointer<MediaViewerPane> pictures_;
  QPointer<MediaViewerPane> video_;
  QPointer<ArticlePane> articleAlone_;
  WindowContent content_ = WindowContent::SplitView;
  WindowContent viewerOrigin_ = WindowContent::SplitView;
  bool timelineSyncInitiated_ = false;

  QLineEdit* searchField_ = nullptr;
  QProgressBar* syncProgress_ = nullptr;
  QHash<QString, QMenu*> menus_;
  QString pendingAddress_;
  std::vector<QPointer<FloatWindowController>> floatWindows_;
  QPointer<QTabWidget> floatTabs_;
  AppearanceMonitor* appearance_ = nullptr;
  DialogAppearance* dialogAppearance_ = nullptr;
  SyncAlerts* alerts_ = nullptr;
  std::unique_ptr<CoalescedSubmission> widgetExport_;
  bool darkAppearance_ = false;
  bool connectedToNetwork_ = false;
  bool metricsSent_ = false;
  bool introductionShown_ = false;
  QList<int> savedSizes_;
  QAction* leaveArticle_ = nullptr;
  QPointer<QWidget> readerButton_;
  std::unique_ptr<OneShotTimer> readerLongPress_;
};

}  // namespace tidewell
