/*
 * Decides navigation and input for the article web view. The page hands every navigation to the
 * callback given to setDecide, and suppresses script alerts, confirms and prompts. The view
 * watches its focus proxy with an event filter, the child widget that receives the view's input,
 * and re-attaches the filter whenever the proxy changes. Each mouse press or release and each key
 * press there restarts a timer that isUserInitiated and takeUserGesture read. Left and Space are
 * held back while a script asks the page about text focus, then either replayed or turned into
 * signals. The context menu loses the new-window, download, save, source and inspect actions and
 * gains link commands.
 */
#include "reader/FeedDetailsWebView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>

#include "reader/NavigationPolicy.h"

namespace tidewell {

namespace {
// How long after a click or key press a navigation counts as the user's; long
// enough for a busy machine, and each press serves one navigation only.
constexpr qint64 kUserInputWindowMilliseconds = 10000;
}  // namespace

FeedDetailsPage::FeedDetailsPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

bool FeedDetailsPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // With no callback set, every navigation is refused.
  return decide_ ? decide_(url, type, isMainFrame) : false;
}

// Empty bodies: no alert is shown, and confirm and prompt answer false, as if the user cancelled.
void FeedDetailsPage::javaScriptAlert(const QUrl&, const QString&) {}
bool FeedDetailsPage::javaScriptConfirm(const QUrl&, const QString&) {
  return false;
}
bool FeedDetailsPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
  return false;
}

const QString FeedDetailsWebView::textAreaDetectionJavaScript = QStringLiteral(
    "(document.activeElement.nodeName == 'TEXTAREA' || document.activeElement.nodeName == 'INPUT' || "
    "document.activeElement.nodeName == 'IFRAME' || document.activeElement.role == 'textbox' || "
    "document.activeElement.isContentEditable == true)");

FeedDetailsWebView::FeedDetailsWebView(QWidget* parent) : QWebEngineView(parent) {}

bool FeedDetailsWebView::isUserInitiated() const {
  // A timer that was never started, or was consumed by takeUserGesture, is invalid and counts as
  // no input. A press 3 s ago counts; one 11 s ago does not.
  return lastUserInput_.isValid() && lastUserInput_.elapsed() <= kUserInputWindowMilliseconds;
}

bool FeedDetailsWebView::takeUserGesture() {
  const bool initiated = isUserInitiated();
  // Invalidating means a second navigation from the same press gets false.
  lastUserInput_.invalidate();
  return initiated;
}

void FeedDetailsWebView::showEvent(QShowEvent* event) {
  QWebEngineView::showEvent(event);
  watchFocusProxy();
}

bool FeedDetailsWebView::event(QEvent* event) {
  // The focus proxy can appear as a child after the view is shown, so child events also check for
  // it.
  if (event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildAdded) watchFocusProxy();
  return QWebEngineView::event(event);
}

void FeedDetailsWebView::watchFocusProxy() {
  QWidget* proxy = focusProxy();
  // Only one proxy is filtered at a time. The same proxy is left alone, and a new one takes the
  // filter from the old one.
  if (!proxy || proxy == watchedProxy_) return;
  if (watchedProxy_) watchedProxy_->removeEventFilter(this);
  watchedProxy_ = proxy;
  proxy->installEventFilter(this);
}

bool FeedDetailsWebView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedProxy_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        lastUserInput_.start();
        break;
      case QEvent::KeyPress:
        lastUserInput_.start();
        // Replayed keys pass through this filter too, and replaying_ keeps them from being held
        // back again. Returning true keeps the key from the page until the script answers.
        if (!replaying_ && handleKey(static_cast<QKeyEvent*>(event))) return true;
        break;
      default:
        break;
    }
  }
  return QWebEngineView::eventFilter(watched, event);
}

bool FeedDetailsWebView::handleKey(QKeyEvent* event) {
  const int key = event->key();
  if (key != Qt::Key_Left && key != Qt::Key_Space) return false;
  // Any modifier besides Shift or Keypad, such as Ctrl+Space or Alt+Left, goes straight to the
  // page. Shift+Space passes and becomes spaceKey(true).
  if (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) return false;
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  QPointer<FeedDetailsWebView> self(this);
  // The key is held while the page says whether a text input has focus:
  // there it goes to the input (the caret moves, a space is typed).
  page()->runJavaScript(textAreaDetectionJavaScript, [self, key, modifiers](const QVariant& result) {
    // The view may be destroyed before the script answers; the QPointer then reads null.
    if (!self) return;
    // A non-Bool answer, such as a failed script, counts as not in an input, so the key becomes a
    // command.
    const bool inInput = result.typeId() == QMetaType::Bool && result.toBool();
    if (inInput) {
      self->replayKey(key, modifiers);
    } else if (key == Qt::Key_Left) {
      emit self->returnToArticleList();
    } else {
      emit self->spaceKey(modifiers & Qt::ShiftModifier);
    }
  });
  return true;
}

void FeedDetailsWebView::replayKey(int key, Qt::KeyboardModifiers modifiers) {
  // Prefers the watched proxy, else the current focus proxy; with neither, the key is dropped.
  QWidget* target = watchedProxy_ ? watchedProxy_.data() : focusProxy();
  if (!target) return;
  // Space carries a space as its text so one is typed; Left carries none.
  const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
  // sendEvent delivers synchronously, so the flag is set for exactly the two replayed events.
  replaying_ = true;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
  replaying_ = false;
}

void FeedDetailsWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // Falls back to an empty menu, which still gets the link and program commands below.
  if (!menu) menu = new QMenu(this);
  // The menu deletes itself when closed, because popup does not block.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (QWebEnginePage::WebAction hidden :
       {QWebEnginePage::OpenLinkInNewWindow, QWebEnginePage::OpenLinkInNewTab,
        QWebEnginePage::OpenLinkInNewBackgroundTab, QWebEnginePage::DownloadImageToDisk,
        QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::SavePage,
        QWebEnginePage::ViewSource, QWebEnginePage::InspectElement})
    if (QAction* action = pageAction(hidden)) menu->removeAction(action);

  // The link comes from the engine's own hit test, never from page text.
  const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
  const QUrl link = request ? request->linkUrl() : QUrl();
  // Only web addresses get link commands and are remembered. Any other link, or none, clears the
  // remembered link.
  if (NavigationPolicy::isWebAddress(link)) {
    lastSelectedLink_ = link.toString();
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().constFirst();
    QAction* open = new QAction(tr("Open in Browser"), menu);
    QAction* preload = new QAction(tr("Preload in Browser"), menu);
    connect(open, &QAction::triggered, this, [this, link] { emit openLinkRequested(link, false); });
    connect(preload, &QAction::triggered, this, [this, link] { emit openLinkRequested(link, true); });
    // Inserted before the first standard action so they lead the menu; with an empty menu, first
    // is null and they are appended.
    menu->insertAction(first, open);
    menu->insertAction(first, preload);
    QAction* separator = menu->insertSeparator(first);
    if (extendLinkMenu) {
      // The extension fills a temporary menu. Each action is reparented to the shown menu so it
      // outlives the temporary one.
      QMenu extra;
      extendLinkMenu(&extra, link);
      for (QAction* action : extra.actions()) {
        action->setParent(menu);
        menu->insertAction(first ? first : nullptr, action);
      }
      // The closing separator is added only when the extension added something.
      if (!extra.actions().isEmpty()) menu->insertSeparator(first);
    }
    Q_UNUSED(separator);
  } else {
    lastSelectedLink_.reset();
  }
  // Runs for every menu, after the link items.
  if (extendMenu) extendMenu(menu);
  menu->popup(event->globalPos());
}

}  // namespace tidewell
