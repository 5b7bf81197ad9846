/*
 * Builds the main window's three-pane splitter of sources, article list and article, routes the
 * panes' signals through the window, collapses and restores the sidebar, applies font choices and
 * themes, and keeps the window frame in user defaults. The panes come from PaneFactory with the
 * splitter as parent. The splitter is added as a page of stack_. The sidebar counts as collapsed
 * when its width is zero or its pane is hidden. savedSizes_ holds the widths from before a
 * collapse so toggleSidebar can bring them back. saveFrame runs on close, and restoreFrame reads
 * the same two defaults keys back, falling back to a centred first-start frame.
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

namespace {

// Defaults key for the encoded window geometry. It is built from a fixed prefix and the
// controller's autosave name.
const QString frameKey = QStringLiteral("NSWindow Frame ") + WindowController::frameAutosaveName;
// Defaults key for the encoded splitter widths. saveFrame and restoreFrame use it in pairs.
const QString splitKey = QStringLiteral("NSSplitView Subview Frames Main Split View");

}  // namespace

// The frame, the split view and its sidebar, and the appearance of the window.

void WindowController::buildPanes() {
  // Each pane is created with splitter_ as its parent, then added in order: index 0 is sources, 1
  // is the list, 2 is the article.
  PaneFactory& factory = PaneFactory::shared();
  sources_ = factory.makeSources(splitter_);
  list_ = factory.makeArticleList(splitter_);
  article_ = factory.makeArticle(splitter_);
  splitter_->setObjectName(QStringLiteral("splitView"));
  splitter_->addWidget(sources_);
  splitter_->addWidget(list_);
  splitter_->addWidget(article_);
  splitter_->setChildrenCollapsible(true);
  // Only index 0, the sidebar, can be dragged down to zero width. The list and the article always
  // keep some width.
  splitter_->setCollapsible(1, false);
  splitter_->setCollapsible(2, false);
  // When the window resizes, the sidebar keeps its width and the extra space goes 1:2 to the list
  // and the article.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setStretchFactor(2, 2);
  // The three widths add up to 1200, the first-start window width in restoreFrame. Saved widths
  // replace them there when they decode.
  splitter_->setSizes({230, 360, 610});
  stack_->addWidget(splitter_);

  // The panes never call each other: the window hands the chosen source and article on.
  connect(sources_, &SourcesPane::sourceSelected, this,
          [this](ManagedObject* source, ArticleListPane::ShowFlags flags) { showSource(source, flags); });
  // View options for a feed are shown by the window, not by the sources pane.
  connect(sources_, &SourcesPane::viewOptionsRequested, this,
          [this](ManagedObject* feed) { showViewOptions(feed); });
  connect(list_, &ArticleListPane::itemChosen, this, [this](Item* item) { showArticle(item); });
  connect(list_, &ArticleListPane::floatRequested, this,
          [this](Item* item, bool fullScreen) { openFloatingItem(item, fullScreen); });
  // Moving past either end of the article list moves the sidebar selection, forward to the next
  // source and back to the previous one.
  connect(list_, &ArticleListPane::endReached, this, [this](bool forward) {
    forward ? sources_->selectNextSource() : sources_->selectPreviousSource();
  });
  connect(list_, &ArticleListPane::readerToggleRequested, this,
          [this](Item*, bool show) { toggleArticleReader(show); });
  connect(list_, &ArticleListPane::originalRequested, this, [this] { openOriginal(); });
  connect(list_, &ArticleListPane::articleFocusRequested, this, [this] {
    // The article pane is only on screen in the split view, so in other layouts the request is
    // ignored.
    if (content_ == WindowContent::SplitView) article_->focusTarget()->setFocus();
  });
  connect(article_, &ArticlePane::itemStateChanged, this, [this] { updateArticleControls(); });
  // The image view opens on the article currently shown, with the link the pane asked for.
  connect(article_, &ArticlePane::picturesRequested, this,
          [this](const QString& link) { openImageView(article_->currentItem(), {}, link); });
  followArticlePane(article_);
  // Dragging the divider can collapse or reopen the sidebar, so the menu entry's title is
  // refreshed.
  connect(splitter_, &QSplitter::splitterMoved, this, [this] { updateSidebarToggleTitle(); });
  // The window's eventFilter sees the list's events before the list does.
  list_->focusTarget()->installEventFilter(this);
}

// True when the sidebar was dragged or toggled to zero width, or when its pane is hidden.
bool WindowController::sidebarCollapsed() const {
  return splitter_->sizes().value(0) == 0 || sources_->isHidden();
}

void WindowController::toggleSidebar() {
  // The sidebar only exists on screen in the split view, so other layouts ignore the toggle.
  if (content_ != WindowContent::SplitView) return;
  QList<int> sizes = splitter_->sizes();
  if (sidebarCollapsed()) {
    sources_->show();
    // The width saved before the last collapse comes back. It falls back to 230 when nothing was
    // saved or the saved width was itself 0.
    const int width = savedSizes_.value(0, 230) > 0 ? savedSizes_.value(0, 230) : 230;
    sizes[0] = width;
    // The width is taken from the list, which keeps at least 200. Example: a list of 300 with
    // width 230 gives 70, raised to 200. QSplitter then spreads the surplus over the panes by
    // their relative sizes.
    sizes[1] = std::max(200, sizes[1] - width);
  } else {
    // All widths are kept before collapsing. The sidebar's width goes to the list, so the total
    // stays the same.
    savedSizes_ = sizes;
    sizes[1] += sizes[0];
    sizes[0] = 0;
  }
  splitter_->setSizes(sizes);
  updateSidebarToggleTitle();
  // Focus left in a hidden sidebar would leave the keyboard nowhere visible, so it moves to the
  // article list.
  if (sidebarCollapsed() && sources_->focusTarget()->hasFocus()) focusArticleList(true);
}

// The entry says what choosing it will do.
void WindowController::updateSidebarToggleTitle() {
  // The entry is found by its tag and object name together, so a retitled entry is still found.
  for (QAction* action : menus_.value(QStringLiteral("View"))->actions())
    if (action->data().toInt() == sidebarMenuTag && action->objectName() == QLatin1String("Sidebar"))
      action->setText(sidebarCollapsed() ? QStringLiteral("Show Sidebar") : QStringLiteral("Hide Sidebar"));
}

void WindowController::setThemeFromMenu(int theme) {
  Settings::shared().setDefaultTheme(theme);
}

void WindowController::handleFontSelection(const QString& title) {
  Settings& settings = Settings::shared();
  UserDefaults& store = defaults();
  // Any title that starts with "Reset" puts back every body and title font default, not only the
  // family.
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
    // Only a font whose name matches the title exactly is applied. An unknown title changes
    // nothing, but the notification below is still posted.
    for (const Font& font : Font::load()) {
      if (font.name != title) continue;
      store.setObject(font.titleFontName(), QStringLiteral("defaultTitleFontName"));
      settings.setDefaultFontName(font.name);
      break;
    }
  }
  // Posted in both branches with this window as the object.
  center_.post(QStringLiteral("updateWeightsIfNeeded"), Notification::objectFor(this));
}

void WindowController::applyTheme() {
  const unsigned theme = StorageCommon::theme();
  // Without an appearance monitor the system is treated as light.
  const ThemeColors colors = ThemeColors::forTheme(theme, appearance_ ? appearance_->isDark() : false);
  // Whether the theme itself wants a dark window, kept apart from the viewer override below.
  darkAppearance_ = colors.windowDark;
  StorageCommon::setDarkMode(appearance_ ? appearance_->isDark() : false);
  // The viewers are dark whatever the theme.
  const bool dark =
      colors.windowDark || content_ == WindowContent::Pictures || content_ == WindowContent::Video;
  setPalette(ThemeColors::windowPalette(dark));
  // Menus take the window's palette, so they turn dark in the viewers too.
  for (QMenu* menu : menus_) menu->setPalette(ThemeColors::windowPalette(dark));
  // The toolbar lets go of the title between layouts, and a title is read,
  // never disabled: it wears the window's text colour in every state.
  QPalette title = ThemeColors::windowPalette(dark);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    title.setColor(group, QPalette::WindowText, title.color(QPalette::Active, QPalette::WindowText));
  titleLabel_->setPalette(title);
  // Dialogs follow the theme's own darkness, not the viewers' forced dark.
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
  // The theme entry whose data equals the stored theme number is checked, and every other entry is
  // unchecked.
  if (QMenu* themes = menus_.value(QStringLiteral("Theme")))
    for (QAction* action : themes->actions()) action->setChecked(action->data().toUInt() == theme);
  // Floating article windows re-theme themselves.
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

void WindowController::saveFrame() const {
  // The geometry is stored as an encoded string under frameKey.
  defaults().setObject(FrameGeometry::encode(geometry()), frameKey);
  QList<int> sizes = splitter_->sizes();
  if (sizes.value(0) == 0 && savedSizes_.size() == sizes.size()) sizes[0] = 0;
  defaults().setObject(FrameGeometry::encodeSizes(sizes), splitKey);
}

void WindowController::restoreFrame() {
  // Without a primary screen, a 1280×800 area stands in for the target.
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  QList<QRect> screens;
  // The available areas of all screens are gathered, so a frame saved on a display that is gone
  // can be moved back onto one that is present.
  for (QScreen* each : QGuiApplication::screens()) screens << each->availableGeometry();
  // A damaged saved state is ignored and the window takes its first-start frame.
  if (const auto saved = FrameGeometry::decode(defaults().objectForKey(frameKey).toString())) {
    setGeometry(FrameGeometry::clampOntoScreens(*saved, screens, available));
  } else {
    // First start: 1200×780 centred, shrunk to fit. Example: on a 1024×768 area the window becomes
    // 1024×768.
    const QSize size(std::min(1200, available.width()), std::min(780, available.height()));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
  }
  // Saved widths apply only when they decode for the splitter's current pane count. Otherwise the
  // widths from buildPanes stay.
  if (const auto sizes =
          FrameGeometry::decodeSizes(defaults().objectForKey(splitKey).toString(), splitter_->count()))
    splitter_->setSizes(*sizes);
}

void WindowController::closeEvent(QCloseEvent* event) {
  // The frame is written before the base class handles the close, while the geometry is still the
  // one shown.
  saveFrame();
  BaseWindowController::closeEvent(event);
}

}  // namespace tidewell
