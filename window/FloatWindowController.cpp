#include "window/FloatWindowController.h"

#include "window/ArticlePane.h"
#include "window/FrameGeometry.h"
#include "window/PaneFactory.h"
#include "window/ThemeColors.h"
#include "window/WindowHooks.h"

#include "app/AppDelegate.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/MainQueue.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/ViewState.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>

namespace tidewell {

namespace {

const QString frameKey = QStringLiteral("NSWindow Frame ") + FloatWindowController::frameAutosaveName;

}  // namespace

FloatWindowController::FloatWindowController(NotificationCenter& center, QWidget* parent)
    : BaseWindowController(parent), center_(center), article_(PaneFactory::shared().makeArticle(this)) {
  setObjectName(QStringLiteral("floatWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setCentralWidget(article_);
  auto* unread = new QAction(QStringLiteral("Unread"), this);
  unread->setProperty("iconName", QStringLiteral("mail-unread"));
  unread->setObjectName(QStringLiteral("Unread"));
  unread->setCheckable(true);
  toolbarActions_.insert(QStringLiteral("Unread"), unread);
  connect(unread, &QAction::triggered, this, &FloatWindowController::toggleReadStatus);
  connect(toolbarAction(QStringLiteral("Star")), &QAction::triggered, this, &FloatWindowController::toggleFavoriteStatus);
  rebuildToolbar(ToolbarLayout::floatingIdentifiers(WindowContent::ArticleAlone));
  rebuildShareMenu();
  connect(article_, &ArticlePane::itemStateChanged, this, [this] {
    updateArticleControls();
    if (Item* item = article_->currentItem())
      toolbarAction(QStringLiteral("Unread"))->setChecked(!item->read().has_value());
  });
  const auto saved = FrameGeometry::decode(UserDefaults::standard().objectForKey(frameKey).toString());
  if (saved && QGuiApplication::primaryScreen()) {
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    setGeometry(FrameGeometry::clampOntoScreens(*saved, screens, QGuiApplication::primaryScreen()->availableGeometry()));
  } else {
    resize(760, 720);
  }
  QPointer<FloatWindowController> self(this);
  themeObserver_ = center_.addObserver(NotificationName::themeChanged, QVariant(), [self](const Notification&) {
    MainQueue::async([self] {
      if (self) self->applyTheme();
    });
  });
  applyTheme();
}

FloatWindowController::~FloatWindowController() { center_.removeObserver(themeObserver_); }

void FloatWindowController::configure(Item* item) {
  objectID_ = item ? item->objectID() : ObjectID();
  setWindowTitle(item && item->title() && !item->title()->isEmpty() ? *item->title() : QStringLiteral("No title"));
  article_->showItem(item);
  updateArticleControls();
  if (item) toolbarAction(QStringLiteral("Unread"))->setChecked(!item->read().has_value());
}

ArticlePane* FloatWindowController::visibleDetailViewController() const { return article_; }

void FloatWindowController::navigate(bool back, bool) {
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

void FloatWindowController::toggleReadStatus() {
  Item* item = article_->currentItem();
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
  if (auto* host = AppDelegate::shared().mainWindowController()) main = host->window();
  if (main) dark = main->palette().color(QPalette::Window).lightness() < 128;
  const ThemeColors colors = ThemeColors::forTheme(StorageCommon::theme(), dark);
  if (main) setPalette(main->palette());
  article_->applyTheme(colors);
  refreshToolbarIcons();
}

void FloatWindowController::closeEvent(QCloseEvent* event) {
  if (isWindow()) UserDefaults::standard().setObject(FrameGeometry::encode(geometry()), frameKey);
  article_->stop();
  if (!closedPosted_) {
    closedPosted_ = true;
    center_.post(closedNotification, objectID_.isNull() ? QVariant() : QVariant::fromValue(objectID_));
  }
  BaseWindowController::closeEvent(event);
}

void FloatWindowController::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    if (QMainWindow* main = AppDelegate::shared().ensureMainWindow()) main->activateWindow();
    return;
  }
  BaseWindowController::keyPressEvent(event);
}

}  // namespace tidewell
