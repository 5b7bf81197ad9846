#include "reader/VideoPage.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include "platform/text/HtmlSanitizer.h"

namespace tidewell {

namespace {

const QString kHead = QStringLiteral(
    "<html><body style=\"margin: 0;\"><iframe frameborder=\"0\" height=\"100%\" width=\"100%\" src=\"");
const QString kPlaylistTail =
    QStringLiteral("\" allow=\"autoplay; encrypted-media\" allowfullscreen></iframe></body></html>");
const QString kGeneralTail = QStringLiteral("\" allowfullscreen></iframe></body></html>");
const QString kEmbedRoot = QStringLiteral("https://www.youtube.com/embed/");

bool isVideoHost(const QString& host) {
  const QString lower = host.toLower();
  return lower == QLatin1String("youtube.com") || lower.endsWith(QLatin1String(".youtube.com")) ||
         lower == QLatin1String("youtube-nocookie.com") ||
         lower.endsWith(QLatin1String(".youtube-nocookie.com"));
}

bool isToken(const QString& text, int minimum, int maximum) {
  static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9_-]+$"));
  return text.size() >= minimum && text.size() <= maximum && token.match(text).hasMatch();
}

const QString kGeneralQuery = QStringLiteral("?autoplay=1&showinfo=0&autohide=1&html5=1");

// Another site's player goes in as linked, an embed address without its own
// query; the player options follow, as for the service's own.
QString otherSitePlayer(const QUrl& url) {
  QString address = url.toString(QUrl::FullyEncoded);
  if (address.contains(QLatin1String("embed")) && address.contains(u'?'))
    address = address.section(u'?', 0, 0);
  return address + kGeneralQuery;
}

}  // namespace

QUrl VideoPage::baseUrl() {
  return QUrl(QStringLiteral("https://www.youtube.com/"));
}

std::optional<QString> VideoPage::embedAddress(const QString& link) {
  const QUrl url(link.trimmed());
  const QString scheme = url.scheme().toLower();
  if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    return std::nullopt;
  if (!isVideoHost(url.host())) return otherSitePlayer(url);
  const QUrlQuery query(url);
  QString key;
  if (url.path() == QLatin1String("/watch"))
    key = query.queryItemValue(QStringLiteral("v"));
  else if (url.path().startsWith(QLatin1String("/embed/")))
    key = url.path().mid(7);
  const QString list = query.queryItemValue(QStringLiteral("list"));
  const bool playlist = link.contains(QLatin1String("list=")) && isToken(list, 2, 64);
  if (!isToken(key, 6, 20)) {
    // An embed link of a playlist alone ("/embed/videoseries?list=…").
    if (!playlist || key != QLatin1String("videoseries")) return std::nullopt;
  }
  if (playlist) return kEmbedRoot + key + QStringLiteral("?list=") + list + QStringLiteral("&autoplay=1");
  return kEmbedRoot + key + kGeneralQuery;
}

std::optional<QString> VideoPage::html(const QString& link) {
  const auto address = embedAddress(link);
  if (!address) return std::nullopt;
  const bool playlist = address->contains(QLatin1String("?list="));
  return kHead + HtmlSanitizer::escapeHtmlAttribute(*address) + (playlist ? kPlaylistTail : kGeneralTail);
}

}  // namespace tidewell
