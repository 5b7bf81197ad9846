/*
 * Plays a video link in a web view, inside a small generated player page that loadVideo builds,
 * and remembers the link in shownLink_. Pages come from makePage in the live-pages profile. When
 * the profile events say pages are ending, the view swaps to a plain article-profile page; when
 * pages are renewed, it builds a fresh player page and reloads the remembered link. stop() and any
 * hide that is not spontaneous send the player to a blank page, and Escape asks the owner to close
 * the view.
 */
#include "reader/VideoViewController.h"

#include <QKeyEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

#include "platform/desktop/Workspace.h"
#include "platform/web/WebProfileEvents.h"
#include "platform/web/WebProfiles.h"
#include "reader/FeedDetailsWebView.h"
#include "reader/NavigationPolicy.h"
#include "reader/VideoPage.h"
#include "store/Item.h"

namespace tidewell {

VideoViewController::VideoViewController(QWidget* parent)
    : MediaViewerPane(parent), webView_(new FeedDetailsWebView(this)) {
  setObjectName(QStringLiteral("videoView"));
  // The page is built only after webView_ exists, because makePage parents the new page to it.
  webView_->setPage(makePage());
  connect(&WebProfiles::events(), &WebProfileEvents::pagesEnding, this,
          &VideoViewController::letGoOfLivePage);
  connect(&WebProfiles::events(), &WebProfileEvents::pagesRenewed, this,
          &VideoViewController::restoreLivePage);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(webView_);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // WidgetWithChildrenShortcut lets Escape fire while focus is inside the web view, which is a
  // child of this widget.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &VideoViewController::closeRequested);
}

QWebEnginePage* VideoViewController::makePage() {
  auto* page = new FeedDetailsPage(WebProfiles::livePages(), webView_);
  WebProfiles::track(page);
  // The player may start playing without a click once the generated page loads.
  page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  page->setBackgroundColor(Qt::transparent);
  page->setDecide([this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
    // A click on a link inside the player plays that link here.
    if (type == QWebEnginePage::NavigationTypeLinkClicked && isMainFrame) {
      const QString link = url.toString();
      // Deferred to the next event-loop turn so the page is not replaced while it is still
      // deciding this navigation; the navigation itself is refused.
      QTimer::singleShot(0, this, [this, link] { loadVideo(link); });
      return false;
    }
    // Any other load the player makes is allowed only for http, https, about and data addresses;
    // every other scheme is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("about") || scheme == QLatin1String("data");
  });
  connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    // Only a pop-up the user caused, and only one with a web address, is handed to
    // Workspace::openUrl; all others are dropped.
    if (request.isUserInitiated() && NavigationPolicy::isWebAddress(request.requestedUrl()))
      Workspace::openUrl(request.requestedUrl());
  });
  return page;
}

// The view may delete the page it replaces itself.
void VideoViewController::letGoOfLivePage() {
  // If the view frees the replaced page itself, this QPointer turns null and the delete below does
  // nothing, so the page is freed once either way.
  const QPointer<QWebEnginePage> live = webView_->page();
  webView_->setPage(new QWebEnginePage(WebProfiles::articles(), webView_));
  delete live.data();
}

void VideoViewController::restoreLivePage() {
  const QPointer<QWebEnginePage> waiting = webView_->page();
  webView_->setPage(makePage());
  delete waiting.data();
  // Reloads only when a video was showing; after stop() the link is empty and the view stays on
  // the new page.
  if (!shownLink_.isEmpty()) loadVideo(shownLink_);
}

// Returns false only when there are no links and no item; an item whose link is missing or names
// no video still returns true, with nothing loaded.
bool VideoViewController::showMedia(Item* item, const QList<QUrl>& links, const QString&,
                                    const QList<ObjectID>&) {
  // Stored before the checks, so item() reports the item even when nothing loads; the QPointer
  // turns null if the item is deleted.
  item_ = item;
  if (!links.isEmpty()) {
    showVideo(links.first());
    return true;
  }
  if (!item) return false;
  showArticle(item);
  return true;
}

Item* VideoViewController::item() const {
  return item_;
}

void VideoViewController::stop() {
  webView_->page()->triggerAction(QWebEnginePage::ExitFullScreen);
  // The service's player lives in a frame of its own origin, out of reach of the
  // page's scripts: only leaving the page ends it.
  webView_->stop();
  webView_->setUrl(QUrl(QStringLiteral("about:blank")));
  // Cleared so that a later restoreLivePage does not bring the stopped video back.
  shownLink_.clear();
}

void VideoViewController::showVideo(const QUrl& url) {
  loadVideo(url.toString());
}

void VideoViewController::showArticle(Item* item) {
  if (item && item->link()) loadVideo(*item->link());
}

bool VideoViewController::loadVideo(const QString& link) {
  const auto html = VideoPage::html(link);
  // A link that names no video leaves both the current page and shownLink_ as they were.
  if (!html) return false;
  shownLink_ = link;
  // The generated HTML gets VideoPage's fixed base address as its page address.
  webView_->setHtml(*html, VideoPage::baseUrl());
  return true;
}

void VideoViewController::hideEvent(QHideEvent* event) {
  // Whatever the window shows in the video's place (the pictures, the timeline),
  // the video must not go on playing behind it; a minimised window keeps playing.
  if (!event->spontaneous()) stop();
  MediaViewerPane::hideEvent(event);
}

void VideoViewController::keyPressEvent(QKeyEvent* event) {
  // Escape that arrives as a key event closes the view too; `return emit` compiles because
  // closeRequested returns void. Other keys go to the default handler.
  if (event->key() == Qt::Key_Escape) return emit closeRequested();
  QWidget::keyPressEvent(event);
}

}  // namespace tidewell
