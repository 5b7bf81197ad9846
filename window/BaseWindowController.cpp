/*
 * Builds the window's shared article toolbar and routes the commands on it. Each toolbar item is
 * an action or widget action stored in toolbarActions_ under an identifier, and rebuildToolbar
 * lays the items out from a list of those identifiers. The share menu is filled from the
 * WindowHooks destinations, and each entry goes through performShare. performShare reads
 * currentSharingObject afresh and dispatches on the destination kind; read-later results come back
 * through showUploadResult on qApp's thread. The reader button does one of three things, depending
 * on the shown item: toggles reader mode on the visible ArticlePane, opens the video view, or pops
 * up a tweet or Mastodon menu. updateArticleControls keeps readerAvailable_ and the enabled and
 * checked states in step with that pane.
 */
#include "window/BaseWindowController.h"

#include "window/ArticlePane.h"
#include "window/LinkPolicy.h"
#include "window/MastodonConversationDownload.h"
#include "window/MastodonStatusId.h"
#include "window/ShareShortcut.h"
#include "window/SheetPresenter.h"
#include "window/ThemeColors.h"
#include "window/ToolbarIcons.h"
#include "window/TwitterIntent.h"
#include "window/WindowHooks.h"

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/Workspace.h"
#include "platform/net/UrlSession.h"
#include "refresh/ReachabilityManager.h"
#include "sources/MastodonCommon.h"
#include "store/Channel.h"
#include "store/ChannelConfig.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace tidewell {

// Every child is parented to the window, so Qt deletes them with it. The toolbar stays empty until
// rebuildToolbar is given identifiers.
BaseWindowController::BaseWindowController(QWidget* parent)
    : QMainWindow(parent),
      toolbar_(new QToolBar(QStringLiteral("Toolbar"), this)),
      shareButton_(new QToolButton(this)),
      shareMenu_(new QMenu(QStringLiteral("Share"), this)),
      titleLabel_(new QLabel(this)),
      channelList_(new QComboBox(this)),
      activityIndicator_(new QProgressBar(this)),
      sheets_(new SheetPresenter(this)) {
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar_->setIconSize(QSize(20, 20));
  // Room between the window's edges and the first and last items.
  toolbar_->setContentsMargins(6, 0, 6, 0);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setText(QStringLiteral("Loading…"));
  // A range of 0 to 0 turns the progress bar into an indeterminate busy indicator. It starts
  // hidden.
  activityIndicator_->setRange(0, 0);
  activityIndicator_->setMaximumWidth(60);
  activityIndicator_->setMaximumHeight(10);
  activityIndicator_->setTextVisible(false);
  activityIndicator_->hide();
  channelList_->setMinimumWidth(180);
  // The window's menus are popups of their own: they wear the window's palette, dark or light.
  shareMenu_->setAttribute(Qt::WA_WindowPropagation);
  // With InstantPopup, any click on the button opens the menu straight away.
  shareButton_->setMenu(shareMenu_);
  shareButton_->setPopupMode(QToolButton::InstantPopup);
  shareButton_->setText(QStringLiteral("Share"));
  // refreshToolbarIcons reads this property to draw the icon, so the button has no icon until that
  // runs.
  shareButton_->setProperty("iconName", QStringLiteral("emblem-shared"));
  shareButton_->setToolTip(QStringLiteral("Share"));
  // Runs after the share button and the other widgets exist, because it wraps them in widget
  // actions.
  makeToolbarItems();
  // With nothing to share, nothing in the menu can be chosen.
  connect(shareMenu_, &QMenu::aboutToShow, this, [this] {
    // The check runs each time the menu opens, so the enabled state follows the article shown at
    // that moment, not the one shown when the menu was built.
    const bool hasLink = currentSharingObject().link.has_value();
    for (QAction* action : shareMenu_->actions()) action->setEnabled(hasLink);
  });
}

BaseWindowController::~BaseWindowController() = default;

// Registers the action under its identifier. Inserting an identifier that is already in the hash
// replaces its entry.
QAction* BaseWindowController::makeAction(const QString& identifier, const QString& text,
                                          const QString& iconName) {
  auto* action = new QAction(text, this);
  action->setObjectName(identifier);
  action->setProperty("iconName", iconName);
  action->setToolTip(text);
  toolbarActions_.insert(identifier, action);
  return action;
}

// Creates every toolbar item once and places none of them on the toolbar. Star and Slideshow get
// no handler connected here.
void BaseWindowController::makeToolbarItems() {
  QAction* reader =
      makeAction(QStringLiteral("Reader"), QStringLiteral("Reader View"), QStringLiteral("view-paged"));
  reader->setCheckable(true);
  connect(reader, &QAction::triggered, this, &BaseWindowController::toggleReadView);
  QAction* star =
      makeAction(QStringLiteral("Star"), QStringLiteral("Favorite"), QStringLiteral("starred-symbolic"));
  star->setCheckable(true);
  makeAction(QStringLiteral("Slideshow"), QStringLiteral("Pictures"), QStringLiteral("image-x-generic"));
  QAction* back = makeAction(QStringLiteral("Back"), QStringLiteral("Back"), QStringLiteral("go-previous"));
  // Back calls navigate(true) and Forward calls navigate(false). Done passes closing as true, and
  // the subclass decides what that means.
  connect(back, &QAction::triggered, this, [this] { navigate(true); });
  QAction* forward =
      makeAction(QStringLiteral("Forward"), QStringLiteral("Forward"), QStringLiteral("go-next"));
  connect(forward, &QAction::triggered, this, [this] { navigate(false); });
  QAction* done = makeAction(QStringLiteral("Done"), QStringLiteral("Done"), QStringLiteral("object-select"));
  connect(done, &QAction::triggered, this, [this] { navigate(true, true); });

  // Widget actions let the share button, title, channel list and activity bar be placed by
  // identifier, like plain actions.
  auto widgetItem = [this](const QString& identifier, QWidget* widget) {
    auto* action = new QWidgetAction(this);
    action->setObjectName(identifier);
    action->setDefaultWidget(widget);
    toolbarActions_.insert(identifier, action);
  };
  widgetItem(QStringLiteral("Share"), shareButton_);
  widgetItem(QStringLiteral("Title"), titleLabel_);
  widgetItem(QStringLiteral("ChannelList"), channelList_);
  widgetItem(QStringLiteral("Activity"), activityIndicator_);
}

// Icons are drawn in the palette's ButtonText colour, so this must be called again after a palette
// change. Items without an iconName are skipped.
void BaseWindowController::refreshToolbarIcons() {
  const QColor color = palette().color(QPalette::ButtonText);
  for (QAction* action : std::as_const(toolbarActions_)) {
    const QString name = action->property("iconName").toString();
    if (!name.isEmpty()) action->setIcon(ToolbarIcons::named(name, color));
  }
  shareButton_->setIcon(ToolbarIcons::named(shareButton_->property("iconName").toString(), color));
  // When ToolbarIcons yields no icon for the name, the button shows its "Share" text instead, so
  // it is never blank.
  shareButton_->setToolButtonStyle(shareButton_->icon().isNull() ? Qt::ToolButtonTextOnly
                                                                 : Qt::ToolButtonIconOnly);
}

// clear() takes actions off the toolbar but leaves them in toolbarActions_, so each rebuild reuses
// the same action objects and their checked states.
void BaseWindowController::rebuildToolbar(const QStringList& identifiers) {
  toolbar_->clear();
  toolbarIdentifiers_ = identifiers;
  for (const QString& identifier : identifiers) {
    // Example: ["Navigate", "FlexibleSpace", "Share"] gives Back, Forward, then an expanding
    // spacer that pushes Share to the far edge.
    if (identifier == QLatin1String("FlexibleSpace")) {
      auto* spacer = new QWidget(toolbar_);
      spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      toolbar_->addWidget(spacer);
    } else if (identifier == QLatin1String("SidebarTrackingSeparator") ||
               identifier == QLatin1String("Separator")) {
      toolbar_->addSeparator();
    } else if (identifier == QLatin1String("Navigate")) {
      toolbar_->addAction(toolbarActions_.value(QStringLiteral("Back")));
      toolbar_->addAction(toolbarActions_.value(QStringLiteral("Forward")));
    } else if (QAction* action = toolbarActions_.value(identifier)) {
      toolbar_->addAction(action);
    }
  }
  // Runs after every rebuild, so subclasses can find the widgets for the re-added actions again.
  toolbarRebuilt();
}

namespace {

// The menu's groups: the services with an account and Twitter, then copy link and
// the desktop's services, then the browsers.
int shareGroup(ShareDestination::Kind kind) {
  // The group numbers only decide where separators go. The final return covers a kind value
  // outside the listed cases.
  switch (kind) {
    case ShareDestination::Kind::ReadLater:
    case ShareDestination::Kind::Twitter:
      return 0;
    case ShareDestination::Kind::CopyLink:
    case ShareDestination::Kind::SharingService:
      return 1;
    case ShareDestination::Kind::Browser:
      return 2;
  }
  return 2;
}

}  // namespace

// Without a shareDestinations hook the menu stays empty. A separator goes in whenever the group
// changes from one entry to the next, so destinations sorted by group get one separator per group.
// For example, the kinds ReadLater, CopyLink, Twitter give two separators.
void BaseWindowController::rebuildShareMenu() {
  shareMenu_->clear();
  const auto& listed = WindowHooks::shared().shareDestinations;
  if (!listed) return;
  std::optional<int> group;
  for (const ShareDestination& destination : listed()) {
    if (group && *group != shareGroup(destination.kind)) shareMenu_->addSeparator();
    group = shareGroup(destination.kind);
    // Titles may come from outside (a service's name): "&" must not become a mnemonic.
    QString title = destination.title;
    QAction* action = shareMenu_->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setObjectName(destination.identifier);
    action->setIcon(destination.icon);
    action->setShortcut(ShareShortcut::parse(destination.shortcut));
    // The destination is captured by value, so each action holds its own copy, independent of the
    // list listed() returned.
    connect(action, &QAction::triggered, this, [this, destination] { performShare(destination); });
  }
}

// The pane's current item comes first: its link passes through LinkPolicy::sharingURL, its title
// becomes the subject and its summary the content. The loaded page's URL and title are used only
// when no item is shown. With no pane, the object has no link.
SharingObject BaseWindowController::currentSharingObject() const {
  SharingObject object;
  ArticlePane* pane = visibleDetailViewController();
  if (!pane) return object;
  if (Item* item = pane->currentItem()) {
    object.link = LinkPolicy::sharingURL(item->link());
    object.subject = item->title();
    object.content = item->summary().value_or(QStringLiteral("No content"));
    return object;
  }
  if (pane->pageUrl().isValid()) {
    object.link = pane->pageUrl();
    object.subject = pane->pageTitle();
  }
  return object;
}

// Reads the sharing object at the moment of the call, so a shortcut fired while the menu is closed
// shares whatever the pane shows now.
void BaseWindowController::performShare(const ShareDestination& destination) {
  const SharingObject object = currentSharingObject();
  // Nothing to share: nothing is shared (no fallback address stands in).
  if (!object.link) return;
  const QUrl link = *object.link;
  const auto& open = WindowHooks::shared().openURL;
  switch (destination.kind) {
    case ShareDestination::Kind::CopyLink:
      // The clipboard gets the percent-encoded form of the link.
      QApplication::clipboard()->setText(link.toString(QUrl::FullyEncoded));
      break;
    case ShareDestination::Kind::Twitter: {
      const QUrl tweet = TwitterIntent::shareURL(link, object.subject);
      // Order of preference: the tweet popup hook, then the openURL hook, then Workspace::openUrl.
      if (const auto& popup = WindowHooks::shared().showTweetPopup)
        popup(tweet, this);
      else
        open ? open(tweet) : Workspace::openUrl(tweet);
      break;
    }
    case ShareDestination::Kind::SharingService:
      if (destination.service) destination.service->performWithItems(link, object.subject, open);
      break;
    case ShareDestination::Kind::Browser:
      // Browsers receive web links only. A desktop entry that cannot be found means nothing is
      // launched.
      if (!LinkPolicy::isWebLink(link)) return;
      if (const auto entry = DesktopEntry::find(destination.desktopId)) entry->launch(link);
      break;
    case ShareDestination::Kind::ReadLater:
      if (!destination.upload) return;
      // Whatever thread the upload calls back on, the result is posted to qApp's thread. The
      // QPointer skips the dialog if the window is gone by then.
      destination.upload(link, [self = QPointer<BaseWindowController>(this), destination](
                                   std::optional<UploadFailure> failure, std::optional<QString> title) {
        QMetaObject::invokeMethod(qApp, [self, destination, failure, title] {
          if (self) self->showUploadResult(destination, failure, title);
        });
      });
      break;
  }
}

// A failure queues a sheet that stays until dismissed. On success, the alert closes itself after
// 1000 ms, but only when present() returns true. The timer uses the alert as its context, so it
// cannot fire after the alert is deleted.
void BaseWindowController::showUploadResult(const ShareDestination& destination,
                                            const std::optional<UploadFailure>& failure,
                                            const std::optional<QString>& title) {
  auto* alert = new QMessageBox;
  alert->setTextFormat(Qt::PlainText);
  if (failure) {
    // describe() fills in the box's texts for this failure and the destination's name.
    failure->describe(*alert, destination.title);
    sheets_->present(alert, SheetPresenter::WhenBusy::Queue);
    return;
  }
  alert->setText(QStringLiteral("Successfully added to %1!").arg(destination.title));
  alert->setInformativeText(
      title ? QStringLiteral("Article \"%1\" has been saved to %2").arg(*title, destination.title)
            : QStringLiteral("Article has been saved to %1!").arg(destination.title));
  alert->setStandardButtons(QMessageBox::Ok);
  if (sheets_->present(alert, SheetPresenter::WhenBusy::Queue))
    QTimer::singleShot(1000, alert, [alert] { alert->accept(); });
}

// When the isConnected hook is set, it replaces ReachabilityManager's answer.
bool BaseWindowController::isConnected() const {
  const auto& hook = WindowHooks::shared().isConnected;
  return hook ? hook() : ReachabilityManager::shared().isConnected();
}

// Posted to the event loop rather than run at once, so it can be called from inside other
// handlers. The QPointer drops the call if the window has been destroyed. An on-screen sheet
// titled "No network" stops a second one from being queued.
void BaseWindowController::showNoNetworkWarning() {
  QPointer<BaseWindowController> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        if (self->sheets_->currentSheet() &&
            self->sheets_->currentSheet()->windowTitle() == QLatin1String("No network"))
          return;
        auto* alert = new QMessageBox;
        alert->setObjectName(QStringLiteral("noNetworkAlert"));
        alert->setWindowTitle(QStringLiteral("No network"));
        alert->setIcon(QMessageBox::Critical);
        alert->setText(QStringLiteral("No network connection available"));
        alert->setInformativeText(QStringLiteral(
            "A working internet connection is needed for data retrieval, irreversible data deletions and "
            "synchronisation. Please check your network settings."));
        self->sheets_->present(alert, SheetPresenter::WhenBusy::Queue);
      },
      Qt::QueuedConnection);
}

// Needs a shown item. The dialog is opened non-modally with open(), so the printer lives on the
// heap until finished. The handler prints only if the dialog was accepted and the pane still
// exists, then deletes the printer in every case. Margins are 15 points at top and bottom and none
// at the sides.
void BaseWindowController::printNewsArticle() {
  ArticlePane* pane = visibleDetailViewController();
  if (!pane || !pane->currentItem()) return;
  auto* printer = new QPrinter;
  printer->setDocName(pane->currentItem()->title().value_or(QString()));
  printer->setPageMargins(QMarginsF(0, 15, 0, 15), QPageLayout::Point);
  auto* dialog = new QPrintDialog(printer, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [printer, pane = QPointer<ArticlePane>(pane)](int result) {
    if (result == QDialog::Accepted && pane) pane->print(*printer);
    delete printer;
  });
  dialog->open();
}

// Only the stored default theme changes here; this method repaints nothing itself.
void BaseWindowController::toggleTheme() {
  Settings& settings = Settings::shared();
  settings.setDefaultTheme(ThemeColors::nextTheme(settings.defaultTheme()));
}

// Item types 14 to 16 count as Mastodon whatever the channel. Otherwise the channel's type string
// decides, and a missing item type reads as -1. Example: type 15 gives Mastodon; type 3 on a
// "twitter" channel gives Twitter.
BaseWindowController::SocialKind BaseWindowController::socialKind(const Item* item) {
  if (!item) return SocialKind::None;
  const qint64 type = item->type().value_or(-1);
  if (type >= 14 && type <= 16) return SocialKind::Mastodon;
  const Channel* feed = item->itemChannel();
  const QString feedType = feed ? feed->type().value_or(QString()) : QString();
  if (feedType == QLatin1String("mastodon")) return SocialKind::Mastodon;
  if (feedType == QLatin1String("twitter")) return SocialKind::Twitter;
  return SocialKind::None;
}

// The menu deletes itself on close, so each click builds a new one. SocialKind::None gives an
// empty menu titled "Mastodon".
QMenu* BaseWindowController::socialMenu(SocialKind kind) {
  auto* menu =
      new QMenu(kind == SocialKind::Twitter ? QStringLiteral("Twitter") : QStringLiteral("Mastodon"), this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setAttribute(Qt::WA_WindowPropagation);
  if (kind == SocialKind::Twitter) {
    for (const char* title : {"Reply", "Retweet", "Like"}) {
      // Builds the identifiers "TwitterReply", "TwitterRetweet" and "TwitterLike" that
      // handleTwitterAction receives.
      const QString identifier = QStringLiteral("Twitter") + QLatin1String(title);
      QAction* action = menu->addAction(QLatin1String(title), this,
                                        [this, identifier] { handleTwitterAction(identifier); });
      action->setObjectName(identifier);
    }
  } else if (kind == SocialKind::Mastodon) {
    for (const char* title : {"Redownload Post", "Download Context"}) {
      // Only "Redownload Post" matches the prefix, so it passes onlyParent as true and "Download
      // Context" passes false.
      const bool onlyParent = QLatin1String(title).startsWith(QLatin1String("Redown"));
      QAction* action = menu->addAction(QLatin1String(title), this,
                                        [this, onlyParent] { handleMastodonAction(onlyParent); });
      action->setObjectName(QStringLiteral("Mastodon") + QLatin1String(title));
    }
  }
  return menu;
}

// By default there is no timeline item, so with no pane the tweet actions get no guid.
Item* BaseWindowController::socialActionItem() const {
  return nullptr;
}

void BaseWindowController::handleTwitterAction(const QString& identifier) {
  ArticlePane* pane = visibleDetailViewController();
  // socialActionItem is used only when there is no pane at all; a pane showing nothing passes a
  // null item and so no guid.
  Item* item = pane ? pane->currentItem() : socialActionItem();
  const auto url = TwitterIntent::actionURL(identifier, item ? item->guid() : std::nullopt);
  // TwitterIntent may yield no URL for the identifier or guid; both that case and a non-web URL
  // end here.
  if (!url || !LinkPolicy::isWebLink(*url)) return;
  if (const auto& popup = WindowHooks::shared().showTweetPopup) {
    popup(*url, this);
    return;
  }
  const auto& open = WindowHooks::shared().openURL;
  open ? open(*url) : Workspace::openUrl(*url);
}

// Needs a status id parsed from the item's guid and a non-empty server in the channel config;
// otherwise nothing happens.
void BaseWindowController::handleMastodonAction(bool onlyParent) {
  ArticlePane* pane = visibleDetailViewController();
  Item* item = pane ? pane->currentItem() : nullptr;
  if (!item) return;
  const std::optional<QString> guid = item->guid();
  const auto statusId = MastodonStatusId::fromGuid(guid);
  const Channel* feed = item->itemChannel();
  const auto server = feed ? feed->channelConfig().mastodonServer : std::nullopt;
  if (!statusId || !server || server->isEmpty()) return;
  // The object ID and guid are captured instead of the Item pointer, so the callback looks the
  // item up again when the download finishes.
  const ObjectID itemID = item->objectID();
  QPointer<BaseWindowController> self(this);
  MastodonConversationDownload::start(
      MastodonCommon::shared(), UrlSession::shared(), *server, *statusId, onlyParent,
      [self, itemID, guid](std::optional<QString> html) {
        // A download that yields no HTML changes nothing.
        if (!html) return;
        if (const auto& store = WindowHooks::shared().updateItemReader) {
          store(itemID, *html);
        } else {
          ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
          if (auto* stored = qobject_cast<Item*>(context.existingObject(itemID))) {
            stored->setReader(*html);
            stored->setEngine(0);
            context.save();
          }
        }
        // Only when the user is still on this article is it shown again.
        ArticlePane* pane = self ? self->visibleDetailViewController() : nullptr;
        Item* shown = pane ? pane->currentItem() : nullptr;
        // The guid comparison re-shows the article only when the pane still shows the same one.
        if (shown && shown->guid() == guid) pane->showFeedArticle(shown);
      });
}

// The base window has no video view, so video requests are ignored here.
void BaseWindowController::openVideoView(Item*, const QList<QUrl>&, const QString&) {}

// The connections use the pane as sender, so they end when the pane is destroyed. View option
// changes reach the followViewOptions hook only if it is set.
void BaseWindowController::followArticlePane(ArticlePane* pane) {
  connect(pane, &ArticlePane::videosRequested, this,
          [this, pane](const QList<QUrl>& videos, const QString& title) {
            openVideoView(pane->currentItem(), videos, title);
          });
  connect(pane, &ArticlePane::viewOptionsChanged, this, [this](const ObjectID& feed, bool overruled) {
    if (const auto& follow = WindowHooks::shared().followViewOptions) follow(feed, overruled, this);
  });
}

// The cases are tried in order: video, then social, then reader. In the first two the reader
// button acts as a trigger, so it is unchecked again. In the third, the button's checked state at
// call time is the wanted mode.
void BaseWindowController::toggleReadView() {
  ArticlePane* pane = visibleDetailViewController();
  // A video article's reader button plays the video in the window.
  if (pane && pane->showsVideo()) {
    toolbarActions_.value(QStringLiteral("Reader"))->setChecked(false);
    if (Item* item = pane->currentItem(); item && item->title()) openVideoView(item, {}, *item->title());
    return;
  }
  if (const SocialKind kind = socialKind(pane ? pane->currentItem() : socialActionItem());
      kind != SocialKind::None) {
    QAction* reader = toolbarActions_.value(QStringLiteral("Reader"));
    reader->setChecked(false);
    QWidget* button = toolbar_->widgetForAction(reader);
    QMenu* menu = socialMenu(kind);
    // The menu pops up 3 pixels below the button. When the reader action is not on the toolbar, it
    // opens at the cursor instead.
    menu->popup(button ? button->mapToGlobal(QPoint(0, button->height() + 3)) : QCursor::pos());
    return;
  }
  // With no reader for this article, the pane is left as it is.
  if (!readerAvailable_) return;
  if (!pane) return;
  pane->setReaderMode(toolbarActions_.value(QStringLiteral("Reader"))->isChecked());
  // Focus moves into the pane unless the suppress-auto-focus setting is on.
  if (!Settings::shared().defaultSuppressAutoFocus()) pane->focusTarget()->setFocus();
}

void BaseWindowController::toggleReaderFromMenu() {
  QAction* reader = toolbarActions_.value(QStringLiteral("Reader"));
  reader->setChecked(!reader->isChecked());
  toggleReadView();
}

// Disabling also unchecks the three actions and clears readerAvailable_. Enabling restores
// neither; updateArticleControls sets readerAvailable_ again.
void BaseWindowController::setArticleControlsEnabled(bool enabled) {
  for (const char* identifier : {"Star", "Reader", "Slideshow"}) {
    QAction* action = toolbarActions_.value(QLatin1String(identifier));
    action->setEnabled(enabled);
    if (!enabled) action->setChecked(false);
  }
  shareButton_->setEnabled(enabled);
  if (!enabled) readerAvailable_ = false;
}

void BaseWindowController::updateArticleControls() {
  ArticlePane* pane = visibleDetailViewController();
  Item* item = pane ? pane->currentItem() : nullptr;
  if (!item) {
    setArticleControlsEnabled(false);
    return;
  }
  // Everything is enabled first, then share, star, reader and back are narrowed one by one. That
  // is why this order must stay.
  setArticleControlsEnabled(true);
  // With nothing to share the share button stays off.
  shareButton_->setEnabled(currentSharingObject().link.has_value());
  // The star is checked when the item has any starred value at all.
  toolbarActions_.value(QStringLiteral("Star"))->setChecked(item->starred().has_value());
  readerAvailable_ = pane->readerAvailable();
  // The reader button also stays enabled for videos, where toggleReadView opens the video view.
  toolbarActions_.value(QStringLiteral("Reader"))->setEnabled(readerAvailable_ || pane->showsVideo());
  toolbarActions_.value(QStringLiteral("Back"))->setEnabled(pane->canGoBack());
}

// Ctrl+[ goes back and Ctrl+] goes forward; every other key goes to QMainWindow.
void BaseWindowController::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_BracketLeft) {
      navigate(true);
      return;
    }
    if (event->key() == Qt::Key_BracketRight) {
      navigate(false);
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace tidewell
