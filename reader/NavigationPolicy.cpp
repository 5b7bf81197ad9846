/*
 * Turns one navigation request of the article pane into a Decision through a fixed order of checks
 * in decide: first the picture scheme, then feed:, then clicks on mail or archive addresses, then
 * new-window requests, then main-frame link clicks, and last the schemes that may load in place.
 * Each helper in the anonymous namespace builds its Decision through make. The only place that
 * produces OpenExternally is openExternally, so a request the user did not start never goes to the
 * desktop. PaneState carries the pane's settings and current article, and the policy keeps no
 * state of its own.
 */
#include "reader/NavigationPolicy.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tidewell {

const QString NavigationPolicy::kArticleScheme = QStringLiteral("tidewell-article");
const QString NavigationPolicy::kPictureScheme = QStringLiteral("diashowclick");

namespace {

using Action = NavigationPolicy::Action;
using Decision = NavigationPolicy::Decision;

// Fields that are not passed keep the Decision defaults: an empty url, foreground, and an empty
// fragment and picture.
Decision make(Action action, const QUrl& url = QUrl(), bool background = false) {
  Decision decision;
  decision.action = action;
  decision.url = url;
  decision.inBackground = background;
  return decision;
}

// Cancels rather than falling back to loading, so a click on an address the desktop may not open,
// or a request the user did not start, does nothing.
Decision openExternally(const QUrl& url, bool userInitiated, bool background) {
  if (!userInitiated || !NavigationPolicy::isExternallyOpenable(url)) return make(Action::Cancel);
  return make(Action::OpenExternally, url, background);
}

bool opensWithDesktop(const QUrl& url) {
  const QString lower = url.toString().toLower();
  return url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0 ||
         lower.endsWith(QLatin1String(".dmg")) || lower.endsWith(QLatin1String(".zip")) ||
         lower.endsWith(QLatin1String(".rar"));
}

// Without a current article there is nothing to show pictures of, so the click is dropped.
Decision pictureClick(const QUrl& url, const NavigationPolicy::PaneState& state) {
  if (!state.hasCurrentItem) return make(Action::Cancel);
  // The page writes the picture's address from the 17th character on, escaped
  // as one URI component.
  const QString text = url.toString(QUrl::FullyEncoded);
  // The fully encoded text keeps the page's escapes intact, so they are undone exactly once here.
  Decision decision = make(Action::OpenPictureViewer);
  decision.picture = QUrl::fromPercentEncoding(text.mid(16).toUtf8());
  return decision;
}

Decision linkInPane(const NavigationPolicy::Request& request) {
  const QUrl& url = request.url;
  // Non-web main-frame clicks such as file: or javascript: are reported as invalid links instead
  // of being dropped silently.
  if (!NavigationPolicy::isWebAddress(url)) return make(Action::InvalidLink);
  if (url.hasFragment()) {
    Decision decision = make(Action::LoadWithFragment, url.adjusted(QUrl::RemoveFragment));
    QString fragment = url.fragment(QUrl::FullyDecoded);
    decision.fragment = fragment.mid(fragment.lastIndexOf(u'#') + 1);
    return decision;
  }
  return make(Action::AllowLivePage, url);
}

Decision newWindow(const NavigationPolicy::Request& request, const NavigationPolicy::PaneState& state) {
  const QUrl& url = request.url;
  // A new-window request for the shown article's own link counts as a title click and follows
  // titleClickAction. The match is on the exact address text.
  const bool isArticleLink = state.currentLink && *state.currentLink == url.toString();
  if (isArticleLink && state.titleClickAction > 0) {
    // titleClickAction 3 toggles the reader view. 1 opens in the foreground, and 2 or any value
    // above it other than 3 opens in the background.
    if (state.titleClickAction == 3)
      return state.hasCurrentItem ? make(Action::ToggleReader) : make(Action::Cancel);
    if (!NavigationPolicy::isWebAddress(url)) return make(Action::InvalidLink);
    return openExternally(url, request.userInitiated, state.titleClickAction >= 2);
  }
  // For other link clicks, linkClickAction 1 opens in the foreground and any other positive value
  // opens in the background.
  if (!isArticleLink && request.kind == NavigationPolicy::Kind::LinkClicked && state.linkClickAction > 0)
    return openExternally(url, request.userInitiated, state.linkClickAction != 1);
  // Anything else a page opens in a new window loads in the pane itself, and only when it is a web
  // address.
  if (!NavigationPolicy::isWebAddress(url)) return make(Action::Cancel);
  return make(Action::ShowPageInPane, url);
}

}  // namespace

// An address without a host, such as "http:foo", is not a web address even with the http scheme.
bool NavigationPolicy::isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool NavigationPolicy::isExternallyOpenable(const QUrl& url) {
  if (isWebAddress(url)) return true;
  // A mailto address also needs a recipient path, so a bare "mailto:" is refused.
  return url.isValid() && url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0 &&
         !url.path().isEmpty();
}

NavigationPolicy::Decision NavigationPolicy::decide(const Request& request, const PaneState& state) {
  const QUrl& url = request.url;
  const QString scheme = url.scheme().toLower();
  if (scheme == kPictureScheme) return pictureClick(url, state);
  if (scheme == QLatin1String("feed")) {
    if (!request.userInitiated) return make(Action::Cancel);
    return make(Action::OpenAddFeed, url);
  }
  // This check comes before both the new-window and the main-frame branches, so mail and archive
  // links go to the desktop from any frame.
  if (request.kind == Kind::LinkClicked && opensWithDesktop(url))
    return openExternally(url, request.userInitiated, false);
  if (request.newWindow) return newWindow(request, state);

  // With linkClickAction 0, main-frame clicks stay in the pane. 1 opens them on the desktop in the
  // foreground, and other values open them in the background.
  if (request.kind == Kind::LinkClicked && request.mainFrame) {
    if (state.linkClickAction > 0)
      return openExternally(url, request.userInitiated, state.linkClickAction != 1);
    return linkInPane(request);
  }
  // The pane's own article pages, blank frames and web pages load; no other
  // scheme (file:, javascript:, data:, custom ones) is ever loaded.
  if (scheme == kArticleScheme || scheme == QLatin1String("about") || scheme.isEmpty()) {
    // Article pages load only as the main frame; an article address inside a subframe is
    // cancelled.
    if (scheme == kArticleScheme && !request.mainFrame) return make(Action::Cancel);
    return make(Action::Allow, url);
  }
  if (isWebAddress(url)) return make(Action::Allow, url);
  return make(Action::Cancel);
}

QString NavigationPolicy::scrollToElementScript(const QString& id) {
  // For the id a"b the JSON text is ["a\"b"], and dropping its first and last character leaves the
  // literal "a\"b".
  const QByteArray array = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
  // The JSON array's one element is a string literal that JavaScript reads
  // exactly as JSON does; "<", ">" and line separators are escaped besides.
  QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
  literal.replace(u'<', QStringLiteral("\\u003c")).replace(u'>', QStringLiteral("\\u003e"));
  literal.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
  return QStringLiteral("(function(){var element = document.getElementById(") + literal +
         QStringLiteral(");if (element) {element.scrollIntoView();window.scrollBy(0, -100);}})();");
}

}  // namespace tidewell
