/*
 * Runs a floating article window: a stacked widget holds the one article pane and, once asked for,
 * a pictures viewer and a video viewer made through the shared pane factory, and whichever is
 * current decides the toolbar layout, the Back button and the palette. Menu items are enabled from
 * a snapshot of the article and checked again before a command runs. The window restores its saved
 * frame when made, follows theme notifications on the main queue, and on close saves the frame,
 * stops every pane and posts its closed notification once.
 */
#include "window/FloatWindowController.h"

#include "window/ApplicationHooks.h"
#include "window/ArticlePane.h"
#include "window/FrameGeometry.h"
#include "window/MediaViewerPane.h"
#include "window/MenuValidation.h"
#include "window/PaneFactory.h"
#include "window/ThemeColors.h"
#include "window/WindowCommands.h"
#include "window/WindowHooks.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/MainQueue.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/ViewState.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>

namespace tidewell {

namespace {

// The defaults key the frame is written to on close and read from when the window is made.
const QString frameKey = QStringLiteral("NSWindow Frame ") + FloatWindowController::frameAutosaveName;

}  // namespace

FloatWindowController::FloatWindowController(NotificationCenter& center, QWidget* parent)
    : BaseWindowController(parent),
      center_(center),
      stack_(new QStackedWidget(this)),
      article_(PaneFactory::shared().makeArticle(stack_)) {
  setObjectName(QStringLiteral("floatWindow"));
  // Closing deletes the window, which runs the destructor that removes the theme observer.
  setAttribute(Qt::WA_DeleteOnClose);
  stack_->addWidget(article_);
  setCentralWidget(stack_);
  // Escape is the window's here: it closes the window unless the article leaves a linked page first.
  article_->setEscapeLeftToWindow(true);
  // The Unread toggle is made here and stored under its name in toolbarActions_, so
  // toolbarAction("Unread") finds it; it is checked while the article has no read value.
  auto* unread = new QAction(QStringLiteral("Unread"), this);
  unread->setProperty("iconName", QStringLiteral("mail-unread"));
  unread->setObjectName(QStringLiteral("Unread"));
  unread->setCheckable(true);
  toolbarActions_.insert(QStringLiteral("Unread"), unread);
  connect(unread, &QAction::triggered, this, &FloatWindowController::toggleReadStatus);
  connect(toolbarAction(QStringLiteral("Star")), &QAction::triggered, this,
          &FloatWindowController::toggleFavoriteStatus);
  connect(toolbarAction(QStringLiteral("Slideshow")), &QAction::triggered, this, [this] { openImageView(); });
  connect(article_, &ArticlePane::picturesRequested, this, &FloatWindowController::openImageView);
  followArticlePane(article_);
  // With several videos the pop-up chooses the one playing.
  connect(channelList_, &QComboBox::activated, this, [this] {
    const QUrl video = channelList_->currentData().toUrl();
    if (showsVideo() && video.isValid()) video_->showMedia(video_->item(), {video}, video.toString(), {});
  });
  rebuildToolbar(ToolbarLayout::floatingIdentifiers(WindowContent::ArticleAlone));
  rebuildShareMenu();
  // Whenever the article's state changes, the controls and menus are refreshed and Unread shows
  // whether the item is still unread.
  connect(article_, &ArticlePane::itemStateChanged, this, [this] {
    updateArticleControls();
    if (Item* item = article_->currentItem())
      toolbarAction(QStringLiteral("Unread"))->setChecked(!item->read().has_value());
  });
  // A saved frame is used only if it decodes and a primary screen exists, and it is pulled onto
  // the available area when no screen shows enough of it; otherwise the window opens at 760 by
  // 720.
  const auto saved = FrameGeometry::decode(UserDefaults::standard().objectForKey(frameKey).toString());
  if (saved && QGuiApplication::primaryScreen()) {
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    setGeometry(FrameGeometry::clampOntoScreens(*saved, screens,
                                                QGuiApplication::primaryScreen()->availableGeometry()));
  } else {
    resize(760, 720);
  }
  // The observer holds a guarded pointer and defers to the main queue, so a notification arriving
  // after the window was deleted does nothing.
  QPointer<FloatWindowController> self(this);
  themeObserver_ =
      center_.addObserver(NotificationName::themeChanged, QVariant(), [self](const Notification&) {
        MainQueue::async([self] {
          if (self) self->applyTheme();
        });
      });
  // Applied once now, since the observer only answers later theme changes.
  applyTheme();
}

FloatWindowController::~FloatWindowController() {
  center_.removeObserver(themeObserver_);
}

void FloatWindowController::configure(Item* item) {
  // A null item leaves a null object ID, which the close notification then sends as an empty
  // value, and the title falls back to "No title".
  objectID_ = item ? item->objectID() : ObjectID();
  setWindowTitle(item && item->title() && !item->title()->isEmpty() ? *item->title()
                                                                    : QStringLiteral("No title"));
  article_->showItem(item);
  updateArticleControls();
  if (item) toolbarAction(QStringLiteral("Unread"))->setChecked(!item->read().has_value());
}

ArticlePane* FloatWindowController::visibleDetailViewController() const {
  return article_;
}

// Back from a viewer returns to the article, while forward over a viewer does nothing; in the
// article, back walks the page history and, once it is used up, shows the item's feed article
// again.
void FloatWindowController::navigate(bool back, bool) {
  if (showsPictures() || showsVideo()) {
    if (back) showArticleView();
    return;
  }
  if (!back) {
    article_->goForward();
    return;
  }
  if (article_->canGoBack()) {
    article_->goBack();
    return;
  }
  if (Item* item = article_->currentItem()) article_->showFeedArticle(item);
}

bool FloatWindowController::showsPictures() const {
  return pictures_ && stack_->currentWidget() == pictures_;
}

bool FloatWindowController::showsVideo() const {
  return video_ && stack_->currentWidget() == video_;
}

bool FloatWindowController::showViewer(QPointer<MediaViewerPane>& viewer,
                                       MediaViewerPane* (PaneFactory::*make)(QWidget*) const) {
  // The assignment inside the condition makes a viewer only while the guarded pointer is null, so
  // a viewer that was deleted is made again on the next request.
  if (!viewer && (viewer = (PaneFactory::shared().*make)(stack_))) {
    stack_->addWidget(viewer);
    MediaViewerPane* made = viewer;
    // Done or Escape in the viewer goes back to the article, unless another view is shown by then.
    connect(made, &MediaViewerPane::closeRequested, this, [this, made] {
      if (stack_->currentWidget() == made) showArticleView();
    });
  }
  if (!viewer) return false;
  stack_->setCurrentWidget(viewer);
  return true;
}

void FloatWindowController::openImageView(const QString& selectedLink) {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  if (!showViewer(pictures_, &PaneFactory::makePictures)) return;
  // Always the pictures of this window's one article.
  Item* item = article_->currentItem();
  if (!pictures_->showMedia(item, {}, selectedLink, {})) {
    qInfo("Nothing selected for imagePageController");
    return;
  }
  // applyTheme comes after the stack switch so that showsPictures() is already true and the dark
  // viewer palette is chosen.
  rebuildToolbar(ToolbarLayout::floatingIdentifiers(WindowContent::Pictures));
  validateMenus();
  toolbarAction(QStringLiteral("Back"))->setEnabled(true);
  titleLabel_->setText(item ? item->title().value_or(QString()) : QString());
  applyTheme();
  pictures_->setFocus();
}

void FloatWindowController::openVideoView(Item* item, const QList<QUrl>& videos, const QString& title) {
  if (!isConnected()) {
    showNoNetworkWarning();
    return;
  }
  if (!showViewer(video_, &PaneFactory::makeVideo)) return;
  Item* shown = item ? item : article_->currentItem();
  // Only the first of the given videos is handed to the viewer; an empty list leaves it to the
  // item's own video.
  if (!video_->showMedia(shown, videos.isEmpty() ? QList<QUrl>() : QList<QUrl>{videos.first()}, QString(),
                         {})) {
    qInfo("Nothing selected for videoViewController");
    return;
  }
  // The video count goes to the toolbar layout, and with two or more videos the pop-up is refilled
  // with each URL as both text and data, which the activated handler in the constructor plays.
  rebuildToolbar(ToolbarLayout::floatingIdentifiers(WindowContent::Video, int(videos.size())));
  validateMenus();
  if (videos.size() >= 2) {
    channelList_->clear();
    for (const QUrl& video : videos) channelList_->addItem(video.toString(), video);
  }
  toolbarAction(QStringLiteral("Back"))->setEnabled(true);
  titleLabel_->setText(!title.isEmpty() ? title : shown ? shown->title().value_or(QString()) : QString());
  applyTheme();
  video_->setFocus();
}

// Both viewers are stopped before the article comes back so neither keeps playing behind it; the
// Unread check and the focus are then restored for the article.
void FloatWindowController::showArticleView() {
  if (pictures_) pictures_->stop();
  if (video_) video_->stop();
  stack_->setCurrentWidget(article_);
  rebuildToolbar(ToolbarLayout::floatingIdentifiers(WindowContent::ArticleAlone));
  applyTheme();
  updateArticleControls();
  if (Item* item = article_->currentItem())
    toolbarAction(QStringLiteral("Unread"))->setChecked(!item->read().has_value());
  article_->focusTarget()->setFocus();
}

void FloatWindowController::toggleReadStatus() {
  Item* item = article_->currentItem();
  // The new state is the opposite of the current one: an item with no read value is marked read.
  if (item) WindowHooks::setRead({item->objectID()}, !item->read().has_value());
}

void FloatWindowController::toggleFavoriteStatus() {
  Item* item = article_->currentItem();
  if (item) WindowHooks::setStarred({item->objectID()}, !item->starred().has_value());
}

void FloatWindowController::applyTheme() {
  // Floating windows follow the main window's appearance; without it, the palette.
  bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  QMainWindow* main = nullptr;
  if (const auto& mainWindow = ApplicationHooks::shared().mainWindow) main = mainWindow();
  if (main) dark = main->palette().color(QPalette::Window).lightness() < 128;
  const ThemeColors colors = ThemeColors::forTheme(StorageCommon::theme(), dark);
  // The main window's palette is copied first, then overridden while a viewer is current, so
  // returning to the article needs another applyTheme to restore it.
  if (main) setPalette(main->palette());
  // The viewers are dark whatever the theme.
  if (showsPictures() || showsVideo()) setPalette(ThemeColors::windowPalette(true));
  article_->applyTheme(colors);
  refreshToolbarIcons();
}

void FloatWindowController::buildMenus(const MainWindowAction& mainWindowAction) {
  QHash<QString, QMenu*> menus;
  // Rows with no parent menu make top-level menus; each later row goes into the menu named by its
  // menu field, and a row whose parent was not made yet is dropped, so the table must list menus
  // before their items.
  for (const WindowCommand& command : floatingWindowCommands()) {
    if (command.menu.isEmpty()) {
      QMenu* created = menuBar()->addMenu(command.title);
      created->setObjectName(command.identifier);
      menus.insert(command.identifier, created);
      connect(created, &QMenu::aboutToShow, this, &FloatWindowController::validateMenus);
      continue;
    }
    QMenu* parent = menus.value(command.menu);
    if (!parent) continue;
    if (command.separatorBefore) parent->addSeparator();
    // Application rows and the Theme row take the main window's action and are not kept in
    // menuActions_, so this window never validates or handles them.
    if (command.owner == CommandOwner::Application || command.identifier == QLatin1String("Theme")) {
      if (QAction* action = mainWindowAction ? mainWindowAction(command) : nullptr) parent->addAction(action);
      continue;
    }
    QAction* action = nullptr;
    // The Share row becomes the share submenu instead of a plain item; every kept action records
    // its parent's identifier for validation.
    if (command.identifier == QLatin1String("Share")) {
      action = parent->addMenu(shareMenu_);
    } else {
      action = parent->addAction(command.title);
      action->setShortcut(command.shortcut);
      connect(action, &QAction::triggered, this, [this, action] { handleMenuItem(action); });
    }
    action->setObjectName(command.identifier);
    action->setProperty("parentIdentifier", command.menu);
    menuActions_ << action;
  }
  validateMenus();
}

// Searches every menu under the menu bar by object name, so the main window's actions added to
// these menus are found too.
QAction* FloatWindowController::menuAction(const QString& parentIdentifier, const QString& identifier) const {
  for (QMenu* menu : menuBar()->findChildren<QMenu*>())
    if (menu->objectName() == parentIdentifier)
      for (QAction* action : menu->actions())
        if (action->objectName() == identifier) return action;
  return nullptr;
}

FloatingSnapshot FloatWindowController::snapshot() const {
  FloatingSnapshot window;
  Item* item = article_->currentItem();
  window.hasItem = item != nullptr;
  window.read = item && item->read().has_value();
  window.starred = item && item->starred().has_value();
  window.articleShown = !showsPictures() && !showsVideo();
  // As the toolbar says: a video article's reader button plays its video.
  window.readerAvailable = toolbarAction(QStringLiteral("Reader"))->isEnabled();
  window.htmlNonEmpty = !article_->currentHtml().isEmpty();
  return window;
}

void FloatWindowController::validateMenus() {
  const FloatingSnapshot window = snapshot();
  for (const QPointer<QAction>& action : std::as_const(menuActions_)) {
    if (!action) continue;
    MenuItemRef item;
    item.identifier = action->objectName();
    item.parentIdentifier = action->property("parentIdentifier").toString();
    const MenuItemState state = validateFloatingMenuItem(item, window);
    action->setEnabled(state.enabled);
    // Ampersands in a new title are doubled so Qt shows them as text and not as a mnemonic marker.
    if (state.title) action->setText(QString(*state.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
  }
}

void FloatWindowController::handleMenuItem(QAction* action) {
  MenuItemRef item;
  item.identifier = action->objectName();
  item.parentIdentifier = action->property("parentIdentifier").toString();
  // A shortcut may come before the menus were validated again: the rules decide once more.
  if (!validateFloatingMenuItem(item, snapshot()).enabled) return;
  // Every command acts on this window's one article; CopyLink copies only a non-empty link.
  switch (floatingCommandFor(item)) {
    case FloatingCommand::ToggleStarred:
      toggleFavoriteStatus();
      break;
    case FloatingCommand::ToggleRead:
      toggleReadStatus();
      break;
    case FloatingCommand::ToggleReader:
      toggleReaderFromMenu();
      break;
    case FloatingCommand::Pictures:
      openImageView();
      break;
    case FloatingCommand::CopyLink:
      if (Item* shown = article_->currentItem(); shown && shown->link() && !shown->link()->isEmpty())
        QApplication::clipboard()->setText(*shown->link());
      break;
    case FloatingCommand::Print:
      printNewsArticle();
      break;
    case FloatingCommand::None:
      break;
  }
  validateMenus();
}

void FloatWindowController::updateArticleControls() {
  BaseWindowController::updateArticleControls();
  // Over the pictures or the video, Back returns to the article whatever the page's history says.
  if (showsPictures() || showsVideo()) toolbarAction(QStringLiteral("Back"))->setEnabled(true);
  validateMenus();
}

void FloatWindowController::changeEvent(QEvent* event) {
  // Shortcuts follow the article as it is when the window comes to the front.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) validateMenus();
  BaseWindowController::changeEvent(event);
}

void FloatWindowController::closeEvent(QCloseEvent* event) {
  // The frame is saved only while this is a top-level window, and the closed notification is
  // posted once even if closeEvent runs again.
  if (isWindow()) UserDefaults::standard().setObject(FrameGeometry::encode(geometry()), frameKey);
  article_->stop();
  if (pictures_) pictures_->stop();
  if (video_) video_->stop();
  if (!closedPosted_) {
    closedPosted_ = true;
    center_.post(closedNotification, objectID_.isNull() ? QVariant() : QVariant::fromValue(objectID_));
  }
  BaseWindowController::closeEvent(event);
}

void FloatWindowController::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // In the article, Escape first leaves a linked page; only when there is none does it close the
    // window and activate the main window that ensureMainWindow returns.
    if (stack_->currentWidget() == article_ && article_->leaveLinkedPage()) return;
    close();
    if (const auto& ensureMainWindow = ApplicationHooks::shared().ensureMainWindow)
      if (QMainWindow* main = ensureMainWindow()) main->activateWindow();
    return;
  }
  BaseWindowController::keyPressEvent(event);
}

}  // namespace tidewell
