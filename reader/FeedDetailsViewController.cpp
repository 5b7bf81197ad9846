/*
 * Shows one feed item in a web view in one of three forms: the feed's own text rendered into a
 * page template, text pulled out by an extractor (site rules, then Readability or Mercury), or the
 * live website. The form is picked per item by `ViewCodes`, and `currentViewModus_` records it: -1
 * for the nothing page, 0 for the feed text, small reader codes, and 300 or more for a website.
 * `makeWebView` builds a fresh view whose profile, JavaScript and private flags follow that modus;
 * `javascriptActive_` and `privacyActive_` let later loads decide whether the view can be reused.
 * Link cards, conversations, pictures and extraction finish on other threads, hop back to the
 * application thread, and redraw only if the same guid is still shown. Navigation is asked of
 * `NavigationPolicy`, and any action other than letting the load go on runs on a later turn.
 */
#include "reader/FeedDetailsViewController.h"

#include <QAbstractButton>
#include <QAuthenticator>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "parsing/MetadataParser.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/text/HtmlSanitizer.h"
#include "platform/web/ArticleSchemeHandler.h"
#include "platform/web/IsolatedScripts.h"
#include "platform/web/WebProfileEvents.h"
#include "platform/web/WebProfiles.h"
#include "reader/ArticlePageBuilder.h"
#include "reader/ArticleSnapshot.h"
#include "reader/CustomReader.h"
#include "reader/FeedDetailsWebView.h"
#include "reader/Mercury.h"
#include "reader/PageTemplate.h"
#include "reader/PaneBridge.h"
#include "reader/Readability.h"
#include "reader/ReaderViewButton.h"
#include "reader/TwitterCommon.h"
#include "reader/VideoStreamWatcher.h"
#include "reader/ViewCodes.h"
#include "sources/MastodonCommon.h"
#include "store/ArticlePresentation.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/ViewState.h"

namespace tidewell {

namespace {

// Hovered links and lazy pictures: the isolated world reports the link under
// the pointer and fills the pictures a page loads late.
const QString kStatusBarScript = QStringLiteral(
    "(function () {"
    "  function watch(channel) {"
    "    var anchors = document.getElementsByTagName('a');"
    "    for (var i = 0; i < anchors.length; i++) {"
    "      anchors[i].addEventListener('mouseenter', function () { "
    "channel.objects.pane.mouseEntered(this.href || ''); });"
    "      anchors[i].addEventListener('mouseleave', function () { "
    "channel.objects.pane.mouseExited(this.href || ''); });"
    "    }"
    "    var pictures = document.querySelectorAll('img[data-src]');"
    "    for (var j = 0; j < pictures.length; j++) {"
    "      pictures[j].setAttribute('src', pictures[j].getAttribute('data-src'));"
    "      pictures[j].removeAttribute('data-src');"
    "    }"
    "  }"
    "  new QWebChannel(qt.webChannelTransport, watch);"
    "})();");

// Acts only on pages that carry the article header element, so live websites are left alone.
// Images wider than 444 natural pixels get the large class unless their class mentions mastodon;
// images from 1 to 15 pixels wide get the tiny class unless they are the verified badge or come
// from a Mastodon address. It runs at 100 ms and again at 1000 ms because `naturalWidth` stays 0
// until an image has loaded.
const QString kAutoSizeImagesScript = QStringLiteral(
    "function resizeImages() {"
    "  if (!document.getElementById('feed_header_section')) return;"
    "  var images = document.getElementsByTagName('img');"
    "  for (var i = 0; i < images.length; i++) {"
    "    var image = images[i];"
    "    if (image.naturalWidth > 444 && !(image.className || '').includes('mastodon')) image.className = "
    "'feed_large_image';"
    "    else if (image.naturalWidth < 16 && image.naturalWidth > 0 && image.title != 'Verified Account' &&"
    "             !(image.src || '').includes('Mastodon')) image.className = 'feed_tiny_image';"
    "  }"
    "}"
    "setTimeout(resizeImages, 100);"
    "setTimeout(resizeImages, 1000);");

// Maps the engine's navigation type onto the policy's own kinds; any type not listed here, such as
// a redirect the engine marks otherwise, becomes `Other`.
NavigationPolicy::Kind kindOf(int type) {
  switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
      return NavigationPolicy::Kind::LinkClicked;
    case QWebEnginePage::NavigationTypeTyped:
      return NavigationPolicy::Kind::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted:
      return NavigationPolicy::Kind::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
      return NavigationPolicy::Kind::BackForward;
    case QWebEnginePage::NavigationTypeReload:
      return NavigationPolicy::Kind::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
      return NavigationPolicy::Kind::Redirect;
    default:
      return NavigationPolicy::Kind::Other;
  }
}

// A plain substring test on the whole address, so the marker also counts when it sits in a path or
// query further along.
bool isVideoEmbed(const QUrl& url) {
  const QString text = url.toString();
  return text.contains(QLatin1String("youtube.com/embed/")) ||
         text.contains(QLatin1String("youtube-nocookie.com/embed/"));
}

// The article's address as a URL the pane can load: only http and https.
std::optional<QUrl> webURL(const std::optional<QString>& address) {
  if (!address) return std::nullopt;
  const auto web = HtmlSanitizer::webAddress(*address);
  if (!web) return std::nullopt;
  return QUrl(*web);
}

}  // namespace

// The status label and, later, each web view share grid cell (0,0). The label is pinned to the
// bottom-left corner and raised above the view, so it floats over the page.
FeedDetailsViewController::FeedDetailsViewController(QWidget* parent)
    : QWidget(parent), services_(ArticlePaneServices::defaults()), statusBarField_(new QLabel(this)) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  statusBarField_->setTextFormat(Qt::PlainText);
  statusBarField_->setAutoFillBackground(true);
  statusBarField_->setMargin(4);
  statusBarField_->hide();
  layout->addWidget(statusBarField_, 0, 0, Qt::AlignLeft | Qt::AlignBottom);

  // A snapshot of the reading settings; most entry points below take a new one before they act.
  preferences_ = ReadingPreferences::current();
  readTimer_.setSingleShot(true);
  // Fires once for whichever item is current when the timer ends, not the one it was started for,
  // and does nothing if that item is already read or no `markRead` service is set.
  connect(&readTimer_, &QTimer::timeout, this, [this] {
    if (Item* item = currentItem(); item && !item->read() && services_.markRead)
      services_.markRead(item->objectID());
  });

  // Scoped to this widget and its children, so Escape works while the web view has focus, and it
  // leaves a linked page for its article.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape_, &QShortcut::activated, this, &FeedDetailsViewController::leaveLinkedPage);

  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Observers capture only a weak reference. The wrapped block runs only while the shared flag
  // that `alive_` owns still exists, so a notification already queued when this object is
  // destroyed does nothing.
  const std::weak_ptr<bool> alive = alive_;
  auto onMain = [this, alive](std::function<void(const Notification&)> block) {
    return [this, alive, block](const Notification& notification) {
      if (alive.lock()) block(notification);
    };
  };
  // A theme change and a font change both rebuild the page template through `setTheme`.
  for (const QString& name :
       {QString(NotificationName::themeChanged), QString(NotificationName::fontChanged)})
    observers_.push_back(center.addObserver(name, QVariant(), TargetQueue::main(),
                                            onMain([this](const Notification&) { setTheme(); })));
  observers_.push_back(center.addObserver(QString(NotificationName::browserChanged), QVariant(),
                                          TargetQueue::main(),
                                          onMain([this](const Notification&) { refreshBrowser(); })));
  observers_.push_back(
      center.addObserver(QString(NotificationName::itemUpdated), QVariant(), TargetQueue::main(),
                         onMain([this](const Notification& n) { refreshItem(n.userInfo()); })));
  observers_.push_back(
      center.addObserver(QString(NotificationName::primaryViewChanged), QVariant(), TargetQueue::main(),
                         onMain([this](const Notification& n) { handlePrimaryViewChange(n.object()); })));
  observers_.push_back(center.addObserver(QStringLiteral("snapshotRestorePrepare"), QVariant(),
                                          TargetQueue::main(),
                                          onMain([this](const Notification&) { handleSnapshot(); })));
  // The live-page profiles warn before they end and after they are made again; the pane drops its
  // live view first and reloads it afterwards.
  connect(&WebProfiles::events(), &WebProfileEvents::pagesEnding, this,
          &FeedDetailsViewController::letGoOfLivePage);
  connect(&WebProfiles::events(), &WebProfileEvents::pagesRenewed, this,
          &FeedDetailsViewController::restoreLivePage);
}

// Each observer token is removed before the view goes, so no later notification calls into this
// object.
FeedDetailsViewController::~FeedDetailsViewController() {
  *alive_ = false;
  for (auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  removeWebView();
}

// Six callbacks fall back to the defaults when left empty. `toggleStarred`, `toggleRead` and
// `share` stay empty when not given, so `addArticleCommands` offers only the commands that have a
// service.
void FeedDetailsViewController::setServices(ArticlePaneServices services) {
  const ArticlePaneServices defaults = ArticlePaneServices::defaults();
  if (!services.updateItemReader) services.updateItemReader = defaults.updateItemReader;
  if (!services.markRead) services.markRead = defaults.markRead;
  if (!services.openInBrowser) services.openInBrowser = defaults.openInBrowser;
  if (!services.updateItemPoster) services.updateItemPoster = defaults.updateItemPoster;
  if (!services.readLaterDestinations) services.readLaterDestinations = defaults.readLaterDestinations;
  if (!services.credentialFor) services.credentialFor = defaults.credentialFor;
  services_ = std::move(services);
}

void FeedDetailsViewController::setContext(ManagedObjectContext* context) {
  context_ = context;
}

ManagedObjectContext* FeedDetailsViewController::context() const {
  // Without a context set by the owner, items are looked up in the shared stack's main context.
  return context_ ? context_ : CoreDataStackManager::shared().managedObjectContext();
}

Item* FeedDetailsViewController::currentItem() const {
  return currentItem_.data();
}

// --- Web view ------------------------------------------------------------

void FeedDetailsViewController::makeWebView(bool javascript, bool privacy) {
  // Every call discards the old view, so a page never carries history, scripts or answered
  // challenges across a rebuild.
  removeWebView();
  webView_ = new FeedDetailsWebView(this);
  // The profile is chosen by the flags and the current modus. Private means the private profile.
  // JavaScript on, not private and modus below 300 means the articles profile. Anything else is a
  // live page. Callers therefore set `currentViewModus_` before calling: `loadLinkInPane` sets 300
  // so a page with JavaScript still gets a live profile, and `showFeedArticle` sets 0 to get the
  // articles one.
  const bool articlePages = javascript && !privacy && currentViewModus_ < 300;
  QWebEngineProfile* profile = privacy        ? WebProfiles::privatePages()
                               : articlePages ? WebProfiles::articles()
                                              : WebProfiles::livePages();
  // Pages see the agent of the remote configuration, as a browser's.
  if (const QString agent = StorageCommon::webAgent(); !agent.isEmpty() && profile->httpUserAgent() != agent)
    profile->setHttpUserAgent(agent);
  auto* page = new FeedDetailsPage(profile, webView_);
  // Only pages outside the articles profile are tracked, so the live profiles can end their pages;
  // this is what triggers `letGoOfLivePage`.
  if (profile != WebProfiles::articles()) WebProfiles::track(page);
  // Live pages draw on the white a browser gives them; article pages on the theme's colour.
  if (articlePages) page->setBackgroundColor(pageBackground_);
  // Every navigation request the page makes goes through `decideNavigation`; a false answer
  // cancels the load in the engine.
  page->setDecide([this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
    return decideNavigation(url, type, isMainFrame);
  });
  QWebEngineSettings* settings = page->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, javascript);
  // Whether media needs a click to start comes from the user default read at build time; a changed
  // default takes effect on the next view.
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture,
                         UserDefaults::standard().boolForKey(QStringLiteral("webStartMediaManually")));
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  // These flags are what `loadWebsite`, `decideNavigation` and `applyDecision` compare against to
  // decide whether this view fits a new page.
  javascriptActive_ = javascript;
  privacyActive_ = privacy;

  // The bridge lives with the page and is published to the isolated world as `pane`. The
  // status-bar script calls it on link hover, and its two signals show and hide the label.
  auto* bridge = new PaneBridge(page);
  connect(bridge, &PaneBridge::linkHovered, this, &FeedDetailsViewController::showStatus);
  connect(bridge, &PaneBridge::linkLeft, statusBarField_, &QLabel::hide);
  IsolatedScripts::publish(page, QStringLiteral("pane"), bridge);
  IsolatedScripts::add(page, QStringLiteral("statusBar"), kStatusBarScript, QWebEngineScript::DocumentReady,
                       false);
  if (preferences_.resizeImagesToMaxWidth)
    IsolatedScripts::add(page, QStringLiteral("autoSizeImages"), kAutoSizeImagesScript,
                         QWebEngineScript::DocumentReady, true);

  // Made after the page, so the page (which uses it) goes first when the view ends.
  auto* streams = new VideoStreamWatcher(webView_);
  // The watcher sees the page's requests. Its signal is queued so `videoStreamStarted` runs on
  // this object's thread on a later turn, outside the interceptor.
  page->setUrlRequestInterceptor(streams);
  connect(streams, &VideoStreamWatcher::streamStarted, this, &FeedDetailsViewController::videoStreamStarted,
          Qt::QueuedConnection);
  connect(page, &QWebEnginePage::authenticationRequired, this,
          &FeedDetailsViewController::answerAuthentication);
  // Each new load may offer the video view once more.
  connect(page, &QWebEnginePage::loadStarted, this, [this] { videoViewRequested_ = false; });
  // A new view starts with no challenge answered.
  answeredChallenges_.clear();

  webView_->setPage(page);
  connect(page, &QWebEnginePage::newWindowRequested, this, &FeedDetailsViewController::newWindowRequested);
  // Load failures are reported only in website modus, and only when the user has not turned the
  // messages off; article pages fail silently.
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    emit pageLoaded(ok);
    if (!ok && currentViewModus_ >= 300 && !preferences_.suppressNavigationErrorMessages)
      showMessage(tr("The page could not be loaded."), webView_ ? webView_->url().toString() : QString(), 0);
  });
  connect(webView_, &FeedDetailsWebView::openLinkRequested, this,
          [this](const QUrl& link, bool background) { services_.openInBrowser(link, background); });
  // Context-menu hooks: the page menu gets the article commands and the link menu gets the
  // read-later destinations.
  webView_->extendMenu = [this](QMenu* menu) { addArticleCommands(menu); };
  webView_->extendLinkMenu = [this](QMenu* menu, const QUrl& link) { addReadLaterItems(menu, link); };
  connect(webView_, &FeedDetailsWebView::returnToArticleList, this,
          &FeedDetailsViewController::returnToArticleList);
  connect(webView_, &FeedDetailsWebView::spaceKey, this, &FeedDetailsViewController::handleSpace);
  // Added to the label's cell, so the label is raised again to stay on top.
  static_cast<QGridLayout*>(layout())->addWidget(webView_, 0, 0);
  statusBarField_->raise();
  webView_->show();
}

void FeedDetailsViewController::addArticleCommands(QMenu* menu) {
  // The actions capture the object id rather than the item pointer. Nothing is added, not even a
  // separator, when no item is shown or no service is set.
  Item* item = currentItem();
  if (!item) return;
  const ObjectID id = item->objectID();
  QList<QAction*> actions;
  if (services_.toggleStarred) {
    QAction* star = new QAction(item->starred() ? tr("Unstar") : tr("Star"), menu);
    connect(star, &QAction::triggered, this, [this, id] { services_.toggleStarred(id); });
    actions << star;
  }
  if (services_.toggleRead) {
    QAction* read = new QAction(item->read() ? tr("Mark as Unread") : tr("Mark as Read"), menu);
    connect(read, &QAction::triggered, this, [this, id] { services_.toggleRead(id); });
    actions << read;
  }
  if (services_.share) {
    QAction* share = new QAction(tr("Share…"), menu);
    connect(share, &QAction::triggered, this, [this, id] { services_.share(id); });
    actions << share;
  }
  if (actions.isEmpty()) return;
  menu->addSeparator();
  menu->addActions(actions);
}

void FeedDetailsViewController::addReadLaterItems(QMenu* menu, const QUrl& link) {
  // Each goes to the top, so the list ends up the other way round: Instapaper above Pocket.
  for (const ReadLaterDestination& destination : services_.readLaterDestinations()) {
    // The object name carries the destination title, so each action can be found by name.
    QAction* send = new QAction(destination.icon, QStringLiteral("Send to ") + destination.title, menu);
    send->setObjectName(QStringLiteral("sendTo") + destination.title);
    // The destination may call back on any thread. The result is posted to the application
    // object's thread and dropped if this pane has been deleted meanwhile.
    connect(send, &QAction::triggered, this, [this, destination, link] {
      QPointer<FeedDetailsViewController> self(this);
      destination.upload(link, [self, destination](const std::optional<UploadFailure>& failure,
                                                   const std::optional<QString>& title) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, destination, failure, title] {
              if (self) self->showUploadResult(failure, destination, title);
            },
            Qt::QueuedConnection);
      });
    });
    // `value(0)` is null for an empty menu, and inserting before null appends, so the first
    // destination still lands.
    menu->insertAction(menu->actions().value(0), send);
  }
}

void FeedDetailsViewController::showUploadResult(const std::optional<UploadFailure>& failure,
                                                 const ReadLaterDestination& destination,
                                                 const std::optional<QString>& articleTitle) {
  if (!window()) return;
  auto* alert = new QMessageBox(this);
  alert->setObjectName(QStringLiteral("uploadResult"));
  alert->setTextFormat(Qt::PlainText);
  // The box deletes itself once closed and `open()` does not block, so this method returns at
  // once.
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  // A failure box keeps its OK button and stays until the user closes it.
  if (failure) {
    failure->describe(*alert, destination.title);
    if (!destination.icon.isNull()) alert->setIconPixmap(destination.icon.pixmap(48, 48));
    alert->open();
    return;
  }
  if (!destination.icon.isNull()) alert->setIconPixmap(destination.icon.pixmap(48, 48));
  alert->setText(QStringLiteral("Successfully added to ") + destination.title + QStringLiteral("!"));
  alert->setInformativeText(articleTitle ? QStringLiteral("Article \"") + *articleTitle +
                                               QStringLiteral("\" has been saved to ") + destination.title
                                         : QStringLiteral("Article has been saved to ") + destination.title +
                                               QStringLiteral("!"));
  // A success box hides its only button and closes itself after one second. The guarded pointer
  // turns null if the user closed it first, since closing deleted it.
  alert->setStandardButtons(QMessageBox::Ok);
  alert->button(QMessageBox::Ok)->hide();
  alert->open();
  QPointer<QMessageBox> shown(alert);
  QTimer::singleShot(1000, this, [shown] {
    if (shown) shown->close();
  });
}

void FeedDetailsViewController::answerAuthentication(const QUrl& page, QAuthenticator* authenticator) {
  // Only the page's own server gets the credential stored for it, and only once
  // an article: after a refusal the page shows the server's answer. The pane
  // never asks for a password itself. An authenticator left as it came (it
  // carries the realm) would send an empty user and password, over and over;
  // a null one declines.
  const auto decline = [authenticator] { *authenticator = QAuthenticator(); };
  // Decline when the page is not an http or https address or has no host.
  if (!NavigationPolicy::isWebAddress(page) || page.host().isEmpty()) return decline();
  const QString challenge = page.scheme().toLower() + QStringLiteral("://") + page.host().toLower() +
                            QLatin1Char(':') + QString::number(page.port(-1)) + QLatin1Char(' ') +
                            authenticator->realm();
  // The same server and realm have already had the stored credential in this view or article, so a
  // refusal is not answered again.
  if (answeredChallenges_.contains(challenge)) return decline();
  const std::optional<HttpCredential> credential = services_.credentialFor(page, authenticator->realm());
  if (!credential) return decline();
  // Recorded before answering, so the engine's next ask for this challenge is declined.
  answeredChallenges_.insert(challenge);
  authenticator->setUser(credential->user);
  authenticator->setPassword(credential->password);
}

void FeedDetailsViewController::videoStreamStarted(const QString& host) {
  Item* item = currentItem();
  // At most one video view is asked for per load, and only while an item is shown.
  if (videoViewRequested_ || !item) return;
  // The watcher decides from the stream's host, the in-place preference, whether any embeds were
  // seen, and whether the item has a title.
  if (!VideoStreamWatcher::opensVideoView(host, preferences_.openVideoInPlace, !youtubeURLs_.isEmpty(),
                                          item->title().has_value()))
    return;
  videoViewRequested_ = true;
  emit videosRequested(youtubeURLs_, *item->title());
}

// A feed whose primary view code is 300 or more carries its own JavaScript and private flags.
// Otherwise, and when no item or feed is shown, the global web settings apply.
std::pair<bool, bool> FeedDetailsViewController::livePageFlags() const {
  Item* item = currentItem();
  const Channel* feed = item ? item->itemChannel() : nullptr;
  if (const qint64 code = feed ? feed->primary().value_or(0) : 0; code >= 300)
    return {ViewCodes::usesJavaScript(code), ViewCodes::usesPrivateStore(code)};
  return {!preferences_.webDisableJavaScript, preferences_.webPrivacyMode};
}

void FeedDetailsViewController::loadLinkInPane(const QUrl& url) {
  const auto [javascript, privacy] = livePageFlags();
  // The article page's view runs the template's scripts in the articles'
  // profile: a live page gets a view of its own, with the feed's settings.
  currentViewModus_ = 300;
  makeWebView(javascript, privacy);
  // A new page starts with no embeds recorded.
  youtubeURLs_.clear();
  webView_->load(url);
  webView_->setFocus();
  // Any hover text from the old page would be stale.
  statusBarField_->hide();
}

void FeedDetailsViewController::letGoOfLivePage() {
  // Only live-page views are let go; a view in the articles profile is not affected by those
  // profiles ending.
  if (!webView_ || webView_->page()->profile() == WebProfiles::articles()) return;
  // The address and flags are kept so `restoreLivePage` can rebuild the same view.
  pageToRestore_ = LivePage{webView_->url(), javascriptActive_, privacyActive_};
  FeedDetailsWebView* view = webView_;
  removeWebView();
  // At once rather than later: the profile can end only once its pages have.
  delete view;
}

void FeedDetailsViewController::restoreLivePage() {
  // Taking the value out means each release is restored at most once.
  const std::optional<LivePage> page = std::exchange(pageToRestore_, std::nullopt);
  // Another article shown meanwhile has its own view.
  if (!page || webView_) return;
  makeWebView(page->javascript, page->privacy);
  webView_->load(page->url);
}

void FeedDetailsViewController::removeWebView() {
  if (!webView_) return;
  // The cleared flags no longer match any wanted setting, so the next `loadWebsite` builds a new
  // view.
  javascriptActive_ = false;
  privacyActive_ = false;
  statusBarField_->hide();
  FeedDetailsWebView* view = webView_;
  webView_ = nullptr;
  view->hide();
  view->stop();
  view->clearLastSelectedLink();
  // Deleted on a later turn, as the caller may be running inside one of the view's own signals.
  view->deleteLater();
  // Any running extractor is dropped with the view.
  readability_.reset();
}

// Nothing loads without a view; callers make one first.
void FeedDetailsViewController::loadPage(const QString& html, const QUrl& baseUrl) {
  if (!webView_) return;
  QString page = html;
  // Relative links of the article resolve against its own address.
  if (baseUrl.isValid() && !baseUrl.isEmpty())
    page.replace(page.indexOf(QLatin1String("<head>")), 6,
                 QStringLiteral("<head><base href=\"") +
                     HtmlSanitizer::escapeHtmlAttribute(baseUrl.toString()) + QStringLiteral("\">"));
  // The HTML is handed to the scheme handler, and the view loads the address it returns.
  webView_->load(ArticleSchemeHandler::shared().publish(page));
}

// --- Showing ---------------------------------------------------------------

void FeedDetailsViewController::showItemWithID(const ObjectID& id) {
  // Ids that no longer resolve to an `Item` are ignored.
  if (auto* item = qobject_cast<Item*>(context()->existingObject(id))) showItem(item);
}

// Feed-less items are not shown.
void FeedDetailsViewController::showItem(Item* item) {
  if (!item || !item->itemChannel()) return;
  // The engine asks again after a refused credential, in the same load or in a
  // new one it starts itself: only the user's next article may try it again.
  answeredChallenges_.clear();
  preferences_ = ReadingPreferences::current();
  currentViewIsOverruled_ = false;
  lastImageReplacementText_.clear();
  const ArticleSnapshot article = ArticleSnapshot::of(*item);
  // `choose` takes the article, the settings and the domains that have site rules, and says
  // whether the choice overrode the feed's own setting.
  const auto choice = ViewCodes::choose(article, preferences_, StorageCommon::customReaderDomains(),
                                        StorageCommon::customReaderFinalHosts());
  currentViewIsOverruled_ = choice.overruled;
  const qint64 code = ViewCodes::normalized(choice.code);
  // Code 1 is the feed's own text.
  if (code == 1) return showFeedArticle(item);
  if (code < 300) {
    // Codes 10 and 20 go to an engine straight away, Readability for 20 and Mercury for 10.
    // Without stored text, the feed text is drawn first as a placeholder, and `parsing_` keeps
    // that draw from updating the controls; `code / 10` then gives modus 1 or 2.
    if (code == 10 || code == 20) {
      if (article.reader) {
        currentItem_ = item;
      } else {
        parsing_ = true;
        showFeedArticle(item);
        currentViewModus_ = int(code / 10);
        updateReaderControls();
        parsing_ = false;
      }
      return showReader(true, code == 20, false);
    }
    // Other codes below 300 try the site rules first, with Readability as fallback unless the code
    // is 11. Example: code 21 gives modus 2 and `showReader(true, true, true)`.
    currentItem_ = item;
    if (!article.reader) {
      currentViewModus_ = code == 11 ? 1 : 2;
      updateReaderControls();
    }
    return showReader(true, code != 11, true);
  }
  // Codes of 300 and more load the website with the code's own flags. Setting the modus first
  // makes `loadWebsite` treat the pane as already in website modus, so it rebuilds only for
  // changed flags, a history reset, or no view.
  currentItem_ = item;
  currentViewModus_ = int(code);
  loadWebsite(!preferences_.suppressAutoFocus, ViewCodes::usesJavaScript(choice.code),
              ViewCodes::usesPrivateStore(choice.code));
  currentViewModus_ = int(code);
  updateReaderControls();
}

void FeedDetailsViewController::showWebsite(bool focus) {
  // A website opened by command follows the global settings, not the feed's.
  preferences_ = ReadingPreferences::current();
  loadWebsite(focus, !preferences_.webDisableJavaScript, preferences_.webPrivacyMode);
}

void FeedDetailsViewController::loadWebsite(bool focus, bool javascript, bool privacy) {
  Item* item = currentItem();
  const auto url = item ? webURL(item->link()) : std::nullopt;
  // A missing or non-web link gives an alert and leaves the pane as it is.
  if (!url) return showInvalidLinkAlert();
  const int previousModus = currentViewModus_;
  // Held at 300 only while a view is built, so `makeWebView` picks a live profile; the caller's
  // modus is then put back.
  currentViewModus_ = 300;
  if (javascript != javascriptActive_ || privacy != privacyActive_ || !webView_ ||
      preferences_.webAlwaysResetHistory || previousModus < 300)
    makeWebView(javascript, privacy);
  currentViewModus_ = previousModus;
  youtubeURLs_.clear();
  webView_->load(*url);
  // When the pane was showing a rendered article and the timeline controller did not start this,
  // the page is marked as reached from the article, so Escape can return to it.
  if (!initiatedByTimelineController_ && currentHtmlString_) {
    initiatedByFeedItem_ = true;
    if (focus) webView_->setFocus();
    updateItemControls();
  }
  // The pane no longer shows a rendered article.
  currentHtmlString_.reset();
  statusBarField_->hide();
  stopActivity();
}

void FeedDetailsViewController::ensureTemplate() {
  // Built once and kept until `setTheme` drops it.
  if (itemPageContent_) return;
  const PageTemplate::Built built = PageTemplate::build(preferences_);
  itemPageContent_ = built.page;
  // A font family that has gone is reported once, and the default font name is reset, so the next
  // build finds a font.
  if (built.missingFont) {
    showMessage(
        QStringLiteral("Font family \"") + *built.missingFont + QStringLiteral("\" is no longer available"),
        tr("Install the missing font family again, or choose another font in the settings."), 0);
    Settings::shared().setDefaultFontName(QStringLiteral("San Francisco"));
  }
}

QString FeedDetailsViewController::dateText(const ArticleSnapshot& article) const {
  // An article without a date is shown as now. Example: 09:05 today gives "Today at 9:05" in the
  // local short format; an older date gives the long date, a comma, then the time.
  const QDateTime date = article.date.value_or(QDateTime::currentDateTime()).toLocalTime();
  const QLocale locale;
  const QDate today = QDate::currentDate();
  const QString time = locale.toString(date.time(), QLocale::ShortFormat);
  if (date.date() == today) return tr("Today at %1").arg(time);
  if (date.date() == today.addDays(-1)) return tr("Yesterday at %1").arg(time);
  return locale.toString(date.date(), QLocale::LongFormat) + QStringLiteral(", ") + time;
}

bool FeedDetailsViewController::leaveLinkedPage() {
  // Only a page reached from an article can go back to it; the return value says whether Escape
  // was used.
  if (!initiatedByFeedItem_ || !currentItem_) return false;
  Item* item = currentItem_;
  // Clearing the item defeats the same-item shortcut in `showFeedArticle`, so the article is drawn
  // again.
  currentItem_ = nullptr;
  showFeedArticle(item);
  if (webView_) webView_->setFocus();
  return true;
}

void FeedDetailsViewController::setEscapeLeftToWindow(bool leftToWindow) {
  // While the window should have Escape, the pane's shortcut is off.
  escape_->setEnabled(!leftToWindow);
}

void FeedDetailsViewController::showFeedArticle(Item* item) {
  // In floating modus a new item cancels the pending mark-read.
  if (floatingModus_) readTimer_.stop();
  // A live view opened from an article is discarded rather than reused for article text.
  if (initiatedByFeedItem_) {
    initiatedByFeedItem_ = false;
    removeWebView();
  }
  // An article-profile view in article modus is kept. If the same item is already rendered,
  // nothing is done.
  if (webView_ && javascriptActive_ && !privacyActive_ && currentViewModus_ < 300) {
    if (item == currentItem_.data() && currentHtmlString_) return;
    // No history survives into the next article; clearing it keeps the web
    // view (and its process) instead of building a new one per article.
    webView_->stop();
    if (webView_->history()->canGoBack() || webView_->history()->canGoForward()) webView_->history()->clear();
  } else {
    // Modus 0 first, so the new view goes into the articles profile.
    currentViewModus_ = 0;
    makeWebView(true, false);
  }
  readerActive_ = false;
  youtubeActive_ = false;
  youtubeURLs_.clear();
  if (readability_) readability_->stop();
  lastImageReplacementText_.clear();
  currentItem_ = item;
  // No item, or an item without a feed, shows the empty page.
  if (!item || !item->itemChannel()) return showNothingPage();

  preferences_ = ReadingPreferences::current();
  const ArticleSnapshot article = ArticleSnapshot::of(*item);
  // Stored extracted text for ordinary items (type 9 or below) is shown as the reader view, unless
  // `showFeedTextOnly` asked for the feed text.
  if (article.reader && article.type.value_or(0) <= 9 && !ignoreStoredReader_) {
    currentViewModus_ = int(ViewCodes::effectiveViewCode(article, preferences_));
    updateReaderControls();
    toggleReader(true);
    updateItemControls();
    return;
  }
  // Both requests run in the background and may store new text and redraw this item once they
  // finish.
  requestLinkCard(article);
  requestConversation(article);
  ensureTemplate();
  ArticlePageBuilder::Inputs inputs{*itemPageContent_, article, preferences_, lastImageReplacementText_,
                                    dateText(article)};
  const RenderedPage page = ArticlePageBuilder::feedArticle(inputs);
  youtubeActive_ = page.youtubeActive;
  lastImageReplacementText_ = page.imageReplacement;
  loadPage(page.html, page.baseUrl);
  // Items of type 10 or more keep the modus they came with.
  if (article.type.value_or(0) < 10) currentViewModus_ = 0;
  // Inside a nested draw from `showItem`, `siteRulesFinished` or `readerFinished`, the caller
  // updates the controls itself.
  if (!parsing_) {
    updateReaderControls();
    stopActivity();
  }
  // Marks the pane as showing a rendered article; navigation and refreshes test this.
  currentHtmlString_ = page.html;
  if (floatingModus_ && !item->read()) {
    // Zero seconds marks the item read at once. A positive value starts the timer, capped at a
    // day, so 30 gives 30000 ms and the product always fits an int. Negative values do nothing.
    const qint64 seconds =
        UserDefaults::standard().integerForKey(QStringLiteral("defaultMarkAsReadAfterSelectionPeriod"));
    if (seconds == 0 && services_.markRead)
      services_.markRead(item->objectID());
    else if (seconds > 0)
      readTimer_.start(int(std::min<qint64>(seconds, 86400) * 1000));
  }
  updateItemControls();
}

void FeedDetailsViewController::showNothingPage() {
  // An empty string rather than none, so the pane still counts as showing a rendered page.
  currentHtmlString_ = QString();
  loadPage(ArticlePageBuilder::nothingPage(), QUrl());
  currentViewModus_ = -1;
  updateReaderControls();
  updateItemControls();
}

void FeedDetailsViewController::requestLinkCard(const ArticleSnapshot& article) {
  const qint64 type = article.type.value_or(0);
  // Only items of type 10 or 11 that have no stored text but do have a guid, content and a related
  // address ask for a card.
  if (article.reader || (type != 10 && type != 11) || !article.guid || !article.content || !article.related)
    return;
  Item* item = currentItem();
  const ObjectID id = item->objectID();
  const QString guid = *article.guid;
  QPointer<FeedDetailsViewController> self(this);
  TwitterCommon::shared().linkCard(
      *article.related, *article.content, [self, id, guid](const std::optional<TwitterCommon::Card>& card) {
        // The card is stored as reader text with code 0 on the application thread; the item is
        // then redrawn only if its guid is still the one shown.
        if (!card) return;
        const TwitterCommon::Card result = *card;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, guid, result] {
          if (!self) return;
          self->services_.updateItemReader(id, result.content, result.image, 0, [self, guid] {
            if (self) self->reshowIfCurrent(guid);
          });
        });
      });
}

void FeedDetailsViewController::requestConversation(const ArticleSnapshot& article) {
  // Only types 14 and above with a guid and content. The status id is the last `/` part of the
  // guid, so `.../statuses/109` gives `109`.
  if (article.type.value_or(0) < 14 || !article.guid || !article.content) return;
  const QString statusID = article.guid->section(u'/', -1);
  // A non-numeric id or no server means no conversation can be fetched; the link picture is tried
  // instead.
  if (!ArticlePageBuilder::isNumericText(statusID) || !article.mastodonServer)
    return requestLinkPicture(article);
  if (article.reader) return;
  const auto path = MastodonCommon::statusContextPath(statusID);
  const auto url = path ? MastodonCommon::shared().makeURL(article.mastodonServer, *path) : std::nullopt;
  if (!url) return;
  const ObjectID id = currentItem()->objectID();
  const QString guid = *article.guid;
  const QString content = *article.content;
  QPointer<FeedDetailsViewController> self(this);
  UrlSession::shared().dataTask(
      UrlRequest(*url), [self, id, guid, content](const UrlResponse& response, const QByteArray& body,
                                                  const std::optional<NetError>& error) {
        // Only a 200 answer is rendered. A conversation that is empty or equals the current
        // content is not stored.
        if (error || response.statusCode() != 200) return;
        MastodonCommon::shared().renderConversation(
            body, true, content, [self, id, guid, content](ClientResult<QString> html) {
              if (!html || html.value().isEmpty() || html.value() == content) return;
              const QString conversation = html.value();
              QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, guid, conversation] {
                if (!self) return;
                self->services_.updateItemReader(id, conversation, std::nullopt, 0, [self, guid] {
                  if (self) self->reshowIfCurrent(guid);
                });
              });
            });
      });
}

void FeedDetailsViewController::requestLinkPicture(const ArticleSnapshot& article) {
  // Only a poster whose path contains `/cache/` is replaced, and only from a related web address
  // that is not a bare number.
  if (!article.poster || !article.poster->contains(QLatin1String("/cache/")) || !article.related) return;
  if (ArticlePageBuilder::isNumericText(*article.related) || !webURL(article.related)) return;
  const ObjectID id = currentItem()->objectID();
  const QString guid = article.guid.value_or(QString());
  QPointer<FeedDetailsViewController> self(this);
  MetadataParser::fetchArticleMetadata(
      webURL(article.related)->toString(), true, false, [self, id, guid](const PageMetadata& metadata) {
        // A picture that is itself a cache path would be no better, so it is ignored.
        if (!metadata.picture || metadata.picture->contains(QLatin1String("/cache/"))) return;
        const QString picture = *metadata.picture;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, guid, picture] {
          if (!self) return;
          self->services_.updateItemPoster(id, picture, [self, guid] {
            if (self) self->reshowIfCurrent(guid);
          });
        });
      });
}

// Matches by guid, so a result for an item the user has left is not drawn.
void FeedDetailsViewController::reshowIfCurrent(const QString& guid) {
  Item* item = currentItem();
  if (!item || item->guid().value_or(QString()) != guid) return;
  // Cleared so `showFeedArticle` does not skip an item it thinks is already shown.
  currentItem_ = nullptr;
  showFeedArticle(item);
}

// --- Reader view -----------------------------------------------------------

void FeedDetailsViewController::toggleReader(bool show) {
  preferences_ = ReadingPreferences::current();
  // An engine setting above 0 means Readability; the optimize-parsing setting means site rules
  // first.
  showReader(show, preferences_.readerEngine > 0, preferences_.readerOptimizeParsing);
}

void FeedDetailsViewController::showReader(bool show, bool readability, bool siteRulesFirst) {
  Item* item = currentItem();
  if (!item) return;
  preferences_ = ReadingPreferences::current();
  const ArticleSnapshot article = ArticleSnapshot::of(*item);
  // With the external-link setting, the related address is used when the item has one.
  const QString link = (article.related && preferences_.useExternalLinkForReaderView)
                           ? *article.related
                           : article.link.value_or(QString());
  const auto url = webURL(link);
  // The message closes itself after two seconds.
  if (!url) {
    showMessage(tr("Could not load Reader view"), tr("This article doesn't contain a valid link"), 2000);
    return;
  }
  readerActive_ = false;
  youtubeActive_ = false;
  // A live view opened from an article is discarded; a reader page needs an article view.
  if (initiatedByFeedItem_) {
    initiatedByFeedItem_ = false;
    removeWebView();
  }
  // Modus 0 only while building, so the view gets the articles profile; the caller's modus is then
  // put back.
  if (!webView_) {
    const int modus = currentViewModus_;
    currentViewModus_ = 0;
    makeWebView(true, false);
    currentViewModus_ = modus;
  }
  // PDF addresses are shown as the website, but flagged as the reader, so the controls read as
  // reader view.
  if (url->path().toLower().endsWith(QLatin1String(".pdf"))) {
    showWebsite(false);
    readerActive_ = true;
    currentViewModus_ = int(ViewCodes::effectiveViewCode(article, preferences_));
    updateReaderControls();
    return;
  }
  ensureTemplate();
  if (show) {
    // The guid is what the results are matched against, so without one nothing is extracted.
    if (!article.guid) return;
    // Stored text is shown at once, without the fade used for freshly extracted text.
    if (article.reader) {
      showReaderContent(*article.reader, article.poster, ViewCodes::effectiveViewCode(article, preferences_),
                        false, item, link);
      return;
    }
    startActivity();
    const QString guid = *article.guid;
    if (siteRulesFirst) {
      QPointer<FeedDetailsViewController> self(this);
      const QUrl extractionUrl = *url;
      // The site-rule reader calls back on the network thread. The result is posted to the
      // application thread and dropped if this pane is gone.
      CustomReader::shared().extract(
          *url, guid, [self, link, readability, extractionUrl](const CustomReader::Result& result) {
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      [self, result, link, readability, extractionUrl] {
                                        if (self)
                                          self->siteRulesFinished(result.guid, result.content, link,
                                                                  readability, extractionUrl, result.poster);
                                      });
          });
    } else {
      startReaderEngine(readability, *url, guid, link);
    }
    return;
  }
  // Hiding clears the stored text through the front door only; the view
  // context keeps no unsaved change.
  currentItem_ = nullptr;
  const ObjectID id = item->objectID();
  QPointer<FeedDetailsViewController> self(this);
  QPointer<Item> shown(item);
  services_.updateItemReader(id, std::nullopt, std::nullopt, 0, [self, shown] {
    // The user may have moved on while the text was cleared: only the article
    // still shown is shown again.
    if (!self || !shown || self->currentItem() != shown) return;
    self->currentItem_ = nullptr;
    self->showFeedTextOnly(shown);
  });
  // The feed text is shown at once; the callback draws it again once the stored text is gone.
  showFeedTextOnly(item);
  currentViewModus_ = 0;
  updateReaderControls();
}

void FeedDetailsViewController::showFeedTextOnly(Item* item) {
  // Set for this call only and then put back, so stored reader text is skipped just this once.
  const QScopedValueRollback<bool> feedText(ignoreStoredReader_, true);
  showFeedArticle(item);
}

void FeedDetailsViewController::startReaderEngine(bool readability, const QUrl& url, const QString& guid,
                                                  const QString& link) {
  // The code stored with the result: 20 for Readability, 10 for Mercury.
  const qint64 code = readability ? 20 : 10;
  QPointer<FeedDetailsViewController> self(this);
  auto completion = [self, code, link](const Reader::Result& result) {
    // Delivered on a later turn: the engine may complete while it starts.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, code, link, result] {
          if (!self) return;
          Item* item = self->currentItem();
          // Results for an item the user has left are dropped.
          if (!item || item->guid().value_or(QString()) != result.guid) return;
          self->readerFinished(result.content, result.leadImage,
                               result.error ? result.error->localizedDescription() : QString(), code, link);
        },
        Qt::QueuedConnection);
  };
  // Either engine goes into `readability_`. Replacing it destroys any engine still running, so
  // only the last request can complete.
  if (readability)
    readability_ = std::make_unique<Readability>(url, guid, completion);
  else
    readability_ = std::make_unique<Mercury>(url, guid, completion);
  readability_->start();
}

void FeedDetailsViewController::siteRulesFinished(const QString& guid, const std::optional<QString>& content,
                                                  const QString& link, bool readability, const QUrl& url,
                                                  const std::optional<QString>& poster) {
  Item* item = currentItem();
  // Site-rule results for an item no longer shown are dropped.
  if (!item || item->guid().value_or(QString()) != guid) return;
  // Site-rule text is stored with code 21 or 11, so later reads know it came from the rules.
  if (content && !content->isEmpty())
    return readerFinished(content, poster, QString(), readability ? 21 : 11, link);
  // Falls back to the feed's website when the item has no link.
  const QString articleLink = item->link().value_or(
      item->itemChannel() ? item->itemChannel()->website().value_or(QString()) : QString());
  // When the rules were tried on the article's own link, the feed text is drawn as a placeholder
  // while the engine runs.
  if (articleLink == link) {
    currentItem_ = nullptr;
    parsing_ = true;
    showFeedArticle(item);
    parsing_ = false;
  }
  startReaderEngine(readability, url, guid, link);
}

void FeedDetailsViewController::readerFinished(const std::optional<QString>& content,
                                               const std::optional<QString>& poster, const QString& errorText,
                                               qint64 code, const QString& link) {
  Item* item = currentItem();
  if (!item) return;
  // Non-empty text is shown with a fade and stored with its code; a new poster drops the old
  // picture-replacement text.
  if (content && !content->isEmpty()) {
    if (poster) lastImageReplacementText_.clear();
    showReaderContent(*content, poster, code, true, item, link);
    QPointer<FeedDetailsViewController> self(this);
    // The stored text is exactly what the extractor returned.
    services_.updateItemReader(item->objectID(), *content, poster, code, [self] {
      if (self) self->updateItemControls();
    });
    return;
  }
  // An empty or failed result: the engine is dropped, and the pane shows the website when the
  // timeline controller started this, else the feed text modus.
  readability_.reset();
  if (initiatedByTimelineController_) showWebsite(true);
  currentViewModus_ = initiatedByTimelineController_ ? 300 : 0;
  updateReaderControls();
  stopActivity();
  // Codes 20 and 21 name Readability; any other code names Mercury.
  const QString engine =
      (code == 20 || code == 21) ? QStringLiteral("Arc90 Readability") : QStringLiteral("Mercury Reader");
  showMessage(engine + QStringLiteral(" did not return any data"), errorText, 1000);
  const Channel* channel = item->itemChannel();
  // Feeds without a primary view setting stop here.
  if (!channel || !channel->primary()) return;
  const qint64 primary = *channel->primary();
  const qint64 defaultView = preferences_.primaryView;
  // When the feed (or, for a feed set to 0, the default view) is 11 or 21, the site-rule path drew
  // nothing, so the feed text is drawn.
  if (primary == 11 || primary == 21 || (primary == 0 && (defaultView == 11 || defaultView == 21))) {
    parsing_ = true;
    currentItem_ = nullptr;
    showFeedArticle(item);
    parsing_ = false;
  }
}

void FeedDetailsViewController::showReaderContent(const QString& content,
                                                  const std::optional<QString>& poster, qint64 code,
                                                  bool fade, Item* item, const QString& link) {
  ensureTemplate();
  const ArticleSnapshot article = ArticleSnapshot::of(*item);
  ArticlePageBuilder::Inputs inputs{*itemPageContent_, article, preferences_, lastImageReplacementText_,
                                    dateText(article)};
  // The fade flag is passed on, so stored text appears without it.
  const RenderedPage page = ArticlePageBuilder::readerArticle(inputs, content, poster, fade, link);
  lastImageReplacementText_ = page.imageReplacement;
  youtubeURLs_.clear();
  loadPage(page.html, page.baseUrl);
  // Extraction is over, so the engine is released.
  readability_.reset();
  readerActive_ = true;
  youtubeActive_ = false;
  currentViewModus_ = int(code);
  updateReaderControls();
  currentHtmlString_ = page.html;
  stopActivity();
}

// --- Navigation ------------------------------------------------------------

bool FeedDetailsViewController::decideNavigation(const QUrl& url, int type, bool isMainFrame) {
  // Any navigation ends the hover text.
  statusBarField_->hide();
  // Embedded video frames are collected once each; they feed the video view and are cleared on
  // each new page.
  if (!isMainFrame && isVideoEmbed(url) && !youtubeURLs_.contains(url)) youtubeURLs_.append(url);
  NavigationPolicy::Request request;
  request.url = url;
  request.kind = kindOf(type);
  request.mainFrame = isMainFrame;
  // The user gesture is taken only for a main-frame link click, because `&&` stops before
  // `takeUserGesture` otherwise.
  request.userInitiated = webView_ && request.kind == NavigationPolicy::Kind::LinkClicked && isMainFrame &&
                          webView_->takeUserGesture();
  const auto decision = NavigationPolicy::decide(request, paneState());
  if (decision.action == NavigationPolicy::Action::Allow) return true;
  // A live page may load in the current view only when no rendered article is shown and the view's
  // flags match the feed's. Otherwise this load is cancelled and made again in a new live view on
  // a later turn.
  if (decision.action == NavigationPolicy::Action::AllowLivePage) {
    const bool fromArticle = currentHtmlString_.has_value();
    const auto [javascript, privacy] = livePageFlags();
    const bool viewFits = !fromArticle && javascript == javascriptActive_ && privacy == privacyActive_;
    if (fromArticle) initiatedByFeedItem_ = true;
    readerActive_ = false;
    currentViewModus_ = 300;
    updateReaderControls();
    currentHtmlString_.reset();
    if (viewFits) return true;
    QPointer<FeedDetailsViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, url] {
          if (self) self->loadLinkInPane(url);
        },
        Qt::QueuedConnection);
    return false;
  }
  // Every other decision cancels the engine's load and is acted on later.
  applyLater(decision);
  return false;
}

NavigationPolicy::PaneState FeedDetailsViewController::paneState() const {
  NavigationPolicy::PaneState state;
  Item* item = currentItem();
  // `state.hasCurrentItem` is true whenever an item is shown.
  state.hasCurrentItem = item;
  state.currentLink = item ? item->link() : std::nullopt;
  state.hasStoredReader = item && item->reader();
  state.linkClickAction = preferences_.linkClickAction;
  state.titleClickAction = preferences_.titleClickAction;
  return state;
}

void FeedDetailsViewController::applyLater(const NavigationPolicy::Decision& decision) {
  // Acts after the engine has its answer, never inside its callback.
  QPointer<FeedDetailsViewController> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, decision] {
        if (self) self->applyDecision(decision);
      },
      Qt::QueuedConnection);
}

// The pane never opens a window; the request is judged as a link click when the user made it, and
// acted on later.
void FeedDetailsViewController::newWindowRequested(QWebEngineNewWindowRequest& request) {
  NavigationPolicy::Request asked;
  asked.url = request.requestedUrl();
  asked.kind =
      request.isUserInitiated() ? NavigationPolicy::Kind::LinkClicked : NavigationPolicy::Kind::Other;
  asked.newWindow = true;
  asked.userInitiated = request.isUserInitiated();
  applyLater(NavigationPolicy::decide(asked, paneState()));
}

void FeedDetailsViewController::applyDecision(const NavigationPolicy::Decision& decision) {
  using Action = NavigationPolicy::Action;
  // Read when the decision runs, which can differ from when it was made.
  Item* item = currentItem();
  switch (decision.action) {
    case Action::OpenExternally:
      services_.openInBrowser(decision.url, decision.inBackground);
      break;
    case Action::OpenPictureViewer:
      if (item) emit openPictureViewer(item->objectID(), decision.picture);
      break;
    case Action::OpenAddFeed:
      emit openAddFeed(decision.url);
      break;
    // Loads the address, then scrolls to the fragment after one second, if the view still exists.
    // The page counts as reached from the article.
    case Action::LoadWithFragment: {
      if (!webView_) break;
      youtubeURLs_.clear();
      webView_->load(decision.url);
      const QString script = NavigationPolicy::scrollToElementScript(decision.fragment);
      QPointer<FeedDetailsWebView> view(webView_);
      QTimer::singleShot(1000, this, [view, script] {
        if (view) view->page()->runJavaScript(script);
      });
      initiatedByFeedItem_ = true;
      break;
    }
    case Action::ShowPageInPane: {
      youtubeURLs_.clear();
      const auto [javascript, privacy] = livePageFlags();
      const bool settingsMatch = javascriptActive_ == javascript && privacyActive_ == privacy;
      // From a rendered article the page gets its own live view. A fitting view loads it in place;
      // otherwise the item's website is opened with the global settings.
      if (currentHtmlString_) {
        // From a rendered article: the page opens in a live page's own view.
        initiatedByFeedItem_ = true;
        readerActive_ = false;
        currentHtmlString_.reset();
        loadLinkInPane(decision.url);
        updateReaderControls();
      } else if (settingsMatch && webView_) {
        webView_->load(decision.url);
      } else {
        showWebsite(true);
      }
      break;
    }
    case Action::ToggleReader:
      // Shows the reader when no text is stored, and hides it when some is.
      if (item) toggleReader(!item->reader());
      break;
    case Action::InvalidLink:
      showInvalidLinkAlert();
      break;
    case Action::Allow:
    case Action::AllowLivePage:
    case Action::Cancel:
      break;
  }
}

void FeedDetailsViewController::handleSpace(bool shift) {
  if (!webView_) return;
  // In floating modus Space only scrolls.
  if (floatingModus_) return webView_->replayKey(Qt::Key_Space, shift ? Qt::ShiftModifier : Qt::NoModifier);
  // Shift tests for the top of the page and plain Space for the bottom. At that edge Space moves
  // to the next article, or Shift+Space to the previous one; otherwise the key is sent back to
  // scroll.
  const QString test =
      shift ? QStringLiteral("(window.scrollY == 0)")
            : QStringLiteral("((window.innerHeight + window.scrollY) >= document.body.offsetHeight)");
  QPointer<FeedDetailsViewController> self(this);
  webView_->page()->runJavaScript(test, IsolatedScripts::kWorld, [self, shift](const QVariant& result) {
    // The answer arrives later; the pane or its view may be gone by then.
    if (!self || !self->webView_) return;
    // Anything but a true boolean, including a failed script, counts as not at the edge.
    if (result.typeId() == QMetaType::Bool && result.toBool())
      emit self->moveToArticle(!shift);
    else
      self->webView_->replayKey(Qt::Key_Space, shift ? Qt::ShiftModifier : Qt::NoModifier);
  });
}

void FeedDetailsViewController::showStatus(const QString& link) {
  // Sized to the text each time so the label never covers more than the address.
  statusBarField_->setText(link);
  statusBarField_->adjustSize();
  statusBarField_->show();
  statusBarField_->raise();
}

// --- Controls and notifications ------------------------------------------

void FeedDetailsViewController::startActivity() {
  // The signal fires only on a change, so repeated starts or stops are silent.
  if (activityIndicatorActive_) return;
  activityIndicatorActive_ = true;
  emit activityChanged(true);
}

void FeedDetailsViewController::stopActivity() {
  if (!activityIndicatorActive_) return;
  activityIndicatorActive_ = false;
  emit activityChanged(false);
}

void FeedDetailsViewController::updateItemControls() {
  // Suppressed during nested draws; the outer caller updates the controls.
  if (parsing_) return;
  QVariantMap info;
  // With no item or no guid the map stays empty, and it is still sent so listeners clear their
  // controls.
  if (Item* item = currentItem(); item && item->guid()) {
    info.insert(QStringLiteral("guid"), *item->guid());
    // Type 6 stands in while a video is active; `starred` is true whenever a star date is stored.
    info.insert(QStringLiteral("type"), youtubeActive_ ? 6 : item->type().value_or(0));
    info.insert(QStringLiteral("starred"), item->starred().has_value());
    info.insert(QStringLiteral("media"), StorageCommon::hasImage(*item));
  }
  emit detailItemChanged(info);
  NotificationCenter::defaultCenter().post(QStringLiteral("detailItemChanged"),
                                           QVariant::fromValue<QObject*>(this), info);
}

void FeedDetailsViewController::updateReaderControls() {
  Item* item = currentItem();
  // Sends type and star only; nothing is sent without an item.
  if (!item) return;
  const QVariantMap info = {{QStringLiteral("type"), youtubeActive_ ? 6 : item->type().value_or(0)},
                            {QStringLiteral("starred"), item->starred().has_value()}};
  emit detailItemChanged(info);
  NotificationCenter::defaultCenter().post(QStringLiteral("detailItemChanged"),
                                           QVariant::fromValue<QObject*>(this), info);
}

bool FeedDetailsViewController::updateReaderButton(ReaderViewButton* button, QString* menuTitle) const {
  QString title = QStringLiteral("Show Reader View");
  Item* item = currentItem();
  bool available = false;
  if (!item) {
    button->setModus(-1);
  } else {
    const qint64 type = item->type().value_or(0);
    // Types 14 and up get the Mastodon button, types 10 to 13 a fixed modus (-3 with video, else
    // -2), and video alone -3. Only plain articles use the current modus and report the reader as
    // available.
    if (type >= 14) {
      button->setEnabled(true);
      button->setViewModus(ReaderViewButton::ViewModus::mastodon);
      button->setToolTip(QStringLiteral("Show Mastodon actions"));
    } else if (type >= 10) {
      button->setModus(youtubeActive_ ? -3 : -2);
    } else if (youtubeActive_) {
      button->setModus(-3);
    } else {
      // Clamped into the button's 16-bit range, so a large modus still shows.
      button->setModus(qint16(std::clamp(currentViewModus_, -32768, 32767)));
      // Website modus closes the website view. Modus 3 and up, or stored non-empty text, closes
      // the reader.
      if (currentViewModus_ >= 300)
        title = QStringLiteral("Close Website Article View");
      else if (currentViewModus_ >= 3 || (item->reader() && !item->reader()->isEmpty()))
        title = QStringLiteral("Close Reader View");
      available = true;
    }
  }
  if (menuTitle) *menuTitle = title;
  return available;
}

void FeedDetailsViewController::setTheme() {
  // Dropping the template makes the next draw rebuild it with the new theme and font.
  itemPageContent_.reset();
  preferences_ = ReadingPreferences::current();
  // Websites keep their own look.
  if (currentViewModus_ >= 300) return;
  Item* item = currentItem();
  if (!item || !webView_) return;
  // The redraw clears the embeds, so they are kept and put back.
  const QList<QUrl> kept = youtubeURLs_;
  currentItem_ = nullptr;
  showFeedArticle(item);
  youtubeURLs_ = kept;
}

void FeedDetailsViewController::setPageBackground(const QColor& background) {
  // Kept for later views. Only an article-profile page takes it now, matching `makeWebView`.
  pageBackground_ = background;
  if (webView_ && webView_->page() && javascriptActive_ && !privacyActive_ && currentViewModus_ < 300)
    webView_->page()->setBackgroundColor(background);
}

void FeedDetailsViewController::refreshBrowser() {
  preferences_ = ReadingPreferences::current();
  Item* item = currentItem();
  // A rendered article is redrawn in a new article view. A website is shown again by the item's
  // chosen view. Any other item opens with the global web settings. With no item, the empty page
  // is shown.
  if (item && currentHtmlString_) {
    const QList<QUrl> kept = youtubeURLs_;
    currentItem_ = nullptr;
    currentViewModus_ = 0;
    makeWebView(true, false);
    showFeedArticle(item);
    youtubeURLs_ = kept;
  } else if (item && currentViewModus_ >= 300) {
    removeWebView();
    showItem(item);
  } else if (item) {
    showWebsite(!preferences_.suppressAutoFocus);
  } else {
    currentViewModus_ = 0;
    makeWebView(true, false);
    showFeedArticle(nullptr);
  }
}

void FeedDetailsViewController::refreshItem(const QVariantMap& userInfo) {
  Item* item = currentItem();
  // Only an update for the item shown counts.
  if (userInfo.isEmpty() || !item) return;
  const QVariant itemGuid = userInfo.value(QString(NotificationName::itemGuidKey));
  const QVariant channelGuid = userInfo.value(QString(NotificationName::channelGuidKey));
  const auto guid = item->guid();
  const auto feedGuid = item->itemChannel() ? item->itemChannel()->guid() : std::nullopt;
  // Both guids must match, including their absence: a missing key matches only an item without
  // that guid.
  if (itemGuid.isValid() != guid.has_value() || (guid && itemGuid.toString() != *guid)) return;
  if (channelGuid.isValid() != feedGuid.has_value() || (feedGuid && channelGuid.toString() != *feedGuid))
    return;
  // The front door stored the star with the date of the click; the view
  // context has merged it, so only the controls follow.
  updateItemControls();
}

void FeedDetailsViewController::handlePrimaryViewChange(const QVariant& object) {
  Item* item = currentItem();
  if (!item || !item->itemChannel()) return;
  // The options sheet names the feed by its address ("x-coredata://…").
  const std::optional<ObjectID> feed =
      object.typeId() == QMetaType::QString
          ? ObjectID::fromURI(object.toString())
          : (object.canConvert<ObjectID>() ? std::optional(object.value<ObjectID>()) : std::nullopt);
  // Options for another feed are ignored.
  if (!feed || item->itemChannel()->objectID() != *feed) return;
  QPointer<Item> shown(item);
  QPointer<FeedDetailsViewController> self(this);
  const ObjectID feedID = item->itemChannel()->objectID();
  auto showAgain = [self, shown, feedID] {
    // Only the article still shown takes the new options: one the user has
    // moved on from does not come back.
    if (!self || !shown || self->currentItem() != shown) return;
    self->currentItem_ = nullptr;
    self->showItem(shown);
    emit self->viewOptionsChanged(feedID, self->currentViewIsOverruled_);
  };
  // Stored text from the old setting is cleared first, so the item is extracted again under the
  // new one.
  if (item->reader() && !item->reader()->isEmpty()) {
    services_.updateItemReader(item->objectID(), std::nullopt, std::nullopt, 0, showAgain);
  } else {
    showAgain();
  }
}

void FeedDetailsViewController::handleSnapshot() {
  // A restore in progress must not mark anything read.
  readTimer_.stop();
  if (initiatedByTimelineController_) showFeedArticle(nullptr);
}

void FeedDetailsViewController::showMessage(const QString& message, const QString& informative,
                                            int closeAfterMilliseconds) {
  emit messageShown(message, informative);
  // The message is both title and text.
  auto* box = new QMessageBox(QMessageBox::Critical, message, message, QMessageBox::Ok, this);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(informative);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->open();
  // Zero or less leaves the box open until the user closes it.
  if (closeAfterMilliseconds > 0) {
    QPointer<QMessageBox> shown(box);
    QTimer::singleShot(closeAfterMilliseconds, this, [shown] {
      if (shown) shown->close();
    });
  }
}

void FeedDetailsViewController::showInvalidLinkAlert() {
  stopActivity();
  showMessage(tr("The selected link cannot be opened"), QString(), 0);
}

}  // namespace tidewell
