/*
 * Switches the window's stacked content between the split view, the timeline, a lone article, and
 * the picture and video viewers, and manages floating article windows. Each open method builds its
 * pane through PaneFactory the first time and connects its signals only then, and calls
 * showContent, which adds the page to the stack, records content_ and revalidates menus. Each then
 * rebuilds the toolbar and applies the theme. viewerOrigin_ records which other content opened a
 * viewer, so navigate can go back there. The channel combo box lists folders and feeds by
 * ObjectID, and its current entry is the timeline's source. Floating windows are kept as weak
 * pointers in floatWindows_; with the tabs default on, the second and later ones are gathered in
 * one tab widget.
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
#include "window/WindowCommands.h"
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
#include <QMenu>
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

// Content switching: the split view, the timeline, an article alone, the picture and video viewers, and the
// floating article windows.

void WindowController::showContent(QWidget* page, WindowContent content) {
  // A page joins the stack only the first time it is shown, so reopening a view never adds it
  // twice.
  if (stack_->indexOf(page) < 0) stack_->addWidget(page);
  stack_->setCurrentWidget(page);
  content_ = content;
  // The leave-article action is enabled only while a lone article is showing.
  leaveArticle_->setEnabled(content == WindowContent::ArticleAlone);
  validateMenus();
}

void WindowController::openSplitView(bool fromTimeline) {
  // Read before showContent changes content_, since it decides below whether the list reloads.
  const bool fromViewer = content_ == WindowContent::Pictures || content_ == WindowContent::Video;
  // Video stops before its page is hidden.
  if (content_ == WindowContent::Video && video_) video_->stop();
  // Only when a timeline has ever been built and the filter mode is 1 does the outline refresh,
  // after a delay of 1000.
  if (timeline_ && Settings::shared().defaultFilterModus() == 1)
    after(1000, [this] { sources_->refreshOutline(); });
  // Turned back on here; openCollectionView turns it off when it leaves the split view.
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
  // The QPointer stops the queued focus call from touching a window destroyed before the main
  // queue runs it.
  QPointer<WindowController> self(this);
  MainQueue::async([self] {
    if (!self) return;
    // Focus goes to the search field when it holds text, otherwise to the list without selecting
    // its first item.
    if (!self->searchField_->text().isEmpty())
      self->searchField_->setFocus();
    else
      self->list_->focusList(false);
  });
  // View menu tags 1 and 2 stand for the split view and the timeline; openCollectionView checks 2.
  checkViewMenuItem(1, {1, 2});
  syncProgress_->setVisible(SyncManager::shared().syncing());
  updateArticleControls();
  applyTheme();
}

void WindowController::openCollectionView() {
  const bool fromSplitView = content_ == WindowContent::SplitView;
  // Store tracking is turned off only when leaving the split view; from other content it is
  // already off.
  if (fromSplitView) list_->setFollowsStoreChanges(false);
  // A lone article or a video being left is stopped before the timeline replaces it.
  if (content_ == WindowContent::ArticleAlone && articleAlone_) articleAlone_->stop();
  if (content_ == WindowContent::Video && video_) video_->stop();
  // The timeline is built and connected once, so its signals never reach the handlers twice.
  if (!timeline_) {
    timeline_ = PaneFactory::shared().makeTimeline(stack_);
    connect(timeline_, &TimelinePane::itemChosen, this, [this] { updateArticleControls(); });
    connect(timeline_, &TimelinePane::itemOpened, this,
            [this](Item* item, ArticleView view) { openArticleAlone(item, view); });
  }
  showContent(timeline_, WindowContent::Timeline);
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::Timeline));
  fillChannelList();
  ManagedObject* selected = sources_->selectedObject();
  int index = -1;
  // The loop keeps the last row whose ObjectID matches the sidebar selection.
  if (selected)
    for (int row = 0; row < channelList_->count(); ++row)
      if (channelList_->itemData(row).value<ObjectID>() == selected->objectID()) index = row;
  // With no match, row 1 is taken when there are at least two rows. Otherwise the index stays -1,
  // no entry is current, and refreshTimeline finds no source and loads nothing.
  if (index < 0 && channelList_->count() > 1) index = 1;
  channelList_->setCurrentIndex(index);
  refreshTimeline();
  timeline_->focusTarget()->setFocus();
  toolbarAction(QStringLiteral("View"))->setChecked(true);
  toolbarAction(QStringLiteral("Reader"))->setEnabled(true);
  // toggleReadView needs this flag before it opens a timeline item in the reader.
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

void WindowController::openArticleAlone(Item* item, ArticleView view) {
  // The lone article pane is built and connected once and reused for every later article.
  if (!articleAlone_) {
    articleAlone_ = PaneFactory::shared().makeArticle(stack_);
    articleAlone_->setEscapeLeftToWindow(true);
    connect(articleAlone_, &ArticlePane::itemStateChanged, this, [this] { updateArticleControls(); });
    connect(articleAlone_, &ArticlePane::picturesRequested, this,
            [this](const QString& link) { openImageView(articleAlone_->currentItem(), {}, link); });
    followArticlePane(articleAlone_);
  }
  showContent(articleAlone_, WindowContent::ArticleAlone);
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::ArticleAlone));
  // navigate passes ArticleView::restore when it comes back here from a viewer.
  articleAlone_->showItemInView(item, view);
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
  // The assignment inside the condition connects signals only when creation succeeds; a failed
  // creation leaves pictures_ null and is tried again on the next call.
  if (!pictures_ && (pictures_ = PaneFactory::shared().makePictures(stack_))) {
    connect(pictures_, &MediaViewerPane::closeRequested, this, [this] {
      // Closing takes effect only while the pictures are still the shown content.
      if (content_ == WindowContent::Pictures) navigate(true, true);
    });
    connect(pictures_, &MediaViewerPane::openArticle, this, [this](const ObjectID& id) {
      // An ID the view context cannot resolve to an Item opens nothing.
      if (auto* item = qobject_cast<Item*>(viewContext().existingObject(id))) openFloatingItem(item, false);
    });
  }
  if (!pictures_) return;
  // The origin is not overwritten when going from one viewer to the other, so back still leads to
  // the content that opened the first viewer.
  if (content_ != WindowContent::Pictures && content_ != WindowContent::Video) viewerOrigin_ = content_;
  showContent(pictures_, WindowContent::Pictures);
  // The page is already shown when showMedia runs; on false the method logs and returns with the
  // toolbar, title, focus and theme not updated.
  if (!pictures_->showMedia(item, links, selectedLink, ids)) {
    qInfo("Nothing selected for imagePageController");
    return;
  }
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::Pictures));
  toolbarAction(QStringLiteral("Back"))->setEnabled(true);
  // The explicit title wins, then the item's title, then an empty string.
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
  // As with the pictures viewer, signals are connected only when the video pane is created.
  if (!video_ && (video_ = PaneFactory::shared().makeVideo(stack_))) {
    connect(video_, &MediaViewerPane::closeRequested, this, [this] {
      if (content_ == WindowContent::Video) navigate(true, true);
    });
  }
  if (!video_) return;
  if (content_ != WindowContent::Pictures && content_ != WindowContent::Video) viewerOrigin_ = content_;
  showContent(video_, WindowContent::Video);
  // Only the first video goes to the viewer; with none it gets an empty list.
  if (!video_->showMedia(item, videos.isEmpty() ? QList<QUrl>() : QList<QUrl>{videos.first()}, QString(),
                         {})) {
    qInfo("Nothing selected for videoViewController");
    return;
  }
  rebuildToolbar(ToolbarLayout::identifiers(WindowContent::Video, int(videos.size())));
  // With two or more videos the channel combo box is reused to list them, URL text shown and the
  // URL as data; fillChannelList restores the feed entries when the timeline opens again.
  if (videos.size() >= 2) {
    channelList_->clear();
    for (const QUrl& video : videos) channelList_->addItem(video.toString(), video);
  }
  // The same title precedence as the image viewer.
  titleLabel_->setText(!title.isEmpty() ? title : (item ? item->title().value_or(QString()) : QString()));
  video_->setFocus();
  applyTheme();
  UsageEvents::record(QStringLiteral("openVideoView(_:title:)"));
}

void WindowController::navigate(bool back, bool closing) {
  switch (content_) {
    case WindowContent::SplitView:
      // Forward always goes forward in the article pane; back goes back in its history, or with
      // none reloads the current item's feed article.
      if (!back)
        article_->goForward();
      else if (article_->canGoBack())
        article_->goBack();
      else if (Item* item = article_->currentItem())
        article_->showFeedArticle(item);
      return;
    case WindowContent::Pictures:
    case WindowContent::Video:
      // Viewers ignore forward; back stops any video and returns to viewerOrigin_.
      if (!back) return;
      if (content_ == WindowContent::Video && video_) video_->stop();
      // A lone article origin reopens that article with restore; when the pane is gone, a lone
      // article origin returns to the timeline, and any other origin to the split view.
      if (viewerOrigin_ == WindowContent::ArticleAlone && articleAlone_)
        openArticleAlone(articleAlone_->currentItem(), ArticleView::restore);
      else if (viewerOrigin_ == WindowContent::Timeline || viewerOrigin_ == WindowContent::ArticleAlone)
        openCollectionView();
      else
        openSplitView();
      return;
    case WindowContent::ArticleAlone:
      if (!articleAlone_) return;
      // With closing set, or with no history left, back leaves the lone article for the timeline.
      if (!back)
        articleAlone_->goForward();
      else if (articleAlone_->canGoBack() && !closing)
        articleAlone_->goBack();
      else
        openCollectionView();
      return;
    // The timeline has no back or forward of its own.
    case WindowContent::Timeline:
      return;
  }
}

void WindowController::leaveArticleAlone() {
  if (content_ != WindowContent::ArticleAlone || !articleAlone_) return;
  // Only when leaveLinkedPage returns false does the lone article close and return to the
  // timeline.
  if (!articleAlone_->leaveLinkedPage()) navigate(true, true);
}

void WindowController::fillChannelList() {
  // Refilling clears every entry, the video list left by openVideoView included.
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
    // Folders with no feeds add no entry at all.
    if (feeds.empty()) continue;
    const bool system = folder->system().value_or(false);
    // System folders add their feeds flat, unfiltered and without a header, followed by a
    // separator at the end of the list.
    if (system) {
      for (Channel* feed : feeds)
        channelList_->addItem(StorageCommon::displayTitle(feed), QVariant::fromValue(feed->objectID()));
      channelList_->insertSeparator(channelList_->count());
      continue;
    }
    if (filter != 0) {
      // Filter 1 keeps feeds with unread items, any other nonzero filter those with starred items;
      // a feed missing from the counts reads as 0 and is dropped, and a folder left empty is
      // skipped.
      const auto& wanted = filter == 1 ? counts.unread : counts.starred;
      std::erase_if(feeds, [&](Channel* feed) { return wanted.value(feed->objectID().rowID()) < 1; });
      if (feeds.empty()) continue;
    }
    // The folder entry carries the folder's ObjectID, so choosing it makes the whole folder the
    // timeline source.
    channelList_->addItem(folder->title().value_or(QString()), QVariant::fromValue(folder->objectID()));
    // Feeds are indented by four spaces under their folder.
    for (Channel* feed : feeds)
      channelList_->addItem(QStringLiteral("    ") + feed->title().value_or(QString()),
                            QVariant::fromValue(feed->objectID()));
  }
}

ManagedObject* WindowController::channelListSource() const {
  const QVariant data = channelList_->currentData();
  // A separator row or no current entry has no ObjectID and gives null, as does a null ID.
  if (!data.canConvert<ObjectID>()) return nullptr;
  const ObjectID id = data.value<ObjectID>();
  return id.isNull() ? nullptr : viewContext().existingObject(id);
}

void WindowController::refreshTimeline() {
  if (!timeline_) return;
  ManagedObject* source = channelListSource();
  if (!source) return;
  // The source's guid, and whether it is a feed rather than a folder, are stored before loading.
  StorageCommon::RememberedSource remembered;
  remembered.guid = source->valueForKey(QStringLiteral("guid")).toString();
  remembered.isFeed = qobject_cast<Channel*>(source) != nullptr;
  StorageCommon::setRememberedSource(remembered);
  timeline_->loadTimeline(source, StorageCommon::itemListPredicate(source), true, false);
  // With search text present, performSearch loads the timeline again with the search predicate, so
  // the text still applies after a source change.
  if (!searchField_->text().isEmpty()) performSearch();
}

FloatWindowController* WindowController::openFloatingItem(Item* item, bool fullScreen) {
  if (!item) return nullptr;
  // A window already open for the item is brought forward, its tab selected if tabbed, and
  // returned instead of a new one.
  for (const auto& window : floatWindows_) {
    if (window && window->objectID() == item->objectID()) {
      if (floatTabs_ && floatTabs_->indexOf(window) >= 0) floatTabs_->setCurrentWidget(window);
      WindowActivation::bringForward(window->window());
      return window;
    }
  }
  // The first live window is found before the new one is added, so the new window is never its own
  // tab anchor.
  FloatWindowController* first = nullptr;
  for (const auto& window : floatWindows_)
    if (window) {
      first = window;
      break;
    }
  auto* controller = new FloatWindowController(center_);
  // The floating window's menu entries reuse this window's actions; Theme maps to the theme
  // submenu's own action.
  controller->buildMenus([this](const WindowCommand& command) -> QAction* {
    if (command.identifier == QLatin1String("Theme")) {
      QMenu* themes = menus_.value(QStringLiteral("Theme"));
      return themes ? themes->menuAction() : nullptr;
    }
    return menuAction(command.menu, command.identifier);
  });
  floatWindows_.emplace_back(controller);
  controller->configure(item);
  // The first floating window stays on its own; only with the tabs default on and another live
  // window does the new one join it as a tab.
  if (defaults().boolForKey(QStringLiteral("defaultUseTabs")) && first) addFloatingTab(first, controller);
  QWidget* window = controller->window();
  window->show();
  window->raise();
  window->activateWindow();
  controller->articlePane()->focusTarget()->setFocus();
  // Full screen is queued, so it runs from the event loop after the window has been shown and
  // activated.
  if (fullScreen) QMetaObject::invokeMethod(window, &QWidget::showFullScreen, Qt::QueuedConnection);
  UsageEvents::record(QStringLiteral("openFloatingItem(_:fullScreen:)"));
  return controller;
}

// The second and later floating windows become tabs of the first one's window.
void WindowController::addFloatingTab(FloatWindowController* first, FloatWindowController* controller) {
  // The tab widget is built once as a top-level window that deletes itself on close, sized to the
  // first window.
  if (!floatTabs_) {
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("floatingTabs"));
    tabs->setAttribute(Qt::WA_DeleteOnClose);
    tabs->setTabsClosable(true);
    tabs->setDocumentMode(true);
    tabs->setGeometry(first->geometry());
    // Closing a tab closes its page, not just the tab.
    connect(tabs, &QTabWidget::tabCloseRequested, tabs, [tabs](int index) {
      if (QWidget* page = tabs->widget(index)) page->close();
    });
    // The tab window's title follows the current tab.
    connect(tabs, &QTabWidget::currentChanged, tabs, [tabs](int index) {
      if (QWidget* page = tabs->widget(index)) tabs->setWindowTitle(page->windowTitle());
    });
    floatTabs_ = tabs;
  }
  QTabWidget* tabs = floatTabs_;
  // Both windows are added unless already tabbed, so the first window becomes a tab when the
  // second arrives.
  for (FloatWindowController* page : {first, controller}) {
    if (tabs->indexOf(page) >= 0) continue;
    tabs->addTab(page, page->windowTitle());
    // The empty check is queued, so it runs after the destroyed page has left the tab widget; the
    // last page gone closes the tabs.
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
  // A value that cannot become an ObjectID returns before the list is touched.
  if (!object.canConvert<ObjectID>()) return;
  const ObjectID id = object.value<ObjectID>();
  for (auto it = floatWindows_.begin(); it != floatWindows_.end(); ++it) {
    // Only the first window whose non-null ObjectID matches is removed; a null ID never matches.
    if (*it && !(*it)->objectID().isNull() && (*it)->objectID() == id) {
      floatWindows_.erase(it);
      break;
    }
  }
  // Entries whose windows have been destroyed are dropped on every call, matched or not.
  std::erase_if(floatWindows_, [](const QPointer<FloatWindowController>& window) { return window.isNull(); });
}

}  // namespace tidewell
