/*
 * Derives what the article views show from stored items: poster and picture addresses, video
 * addresses, whether an item has an image, the link bar placed over reader HTML, the web-font
 * import rule and relative day headings. Picture candidates come from the item's poster, then its
 * media, then its reader or content HTML. Each candidate is HTML-decoded and audio or video files
 * are dropped. The relative day text is cached under a mutex together with the local day it was
 * made on.
 */
#include "store/ArticlePresentation.h"

#include <QMutex>
#include <QUrl>

#include <array>

#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/OPMLExport.h"
#include "store/Settings.h"
#include "store/TextFunctions.h"
#include "store/ViewState.h"

namespace tidewell::StorageCommon {

namespace {

constexpr qint64 kPlainFeedKindsEnd = 8;

const QString& webFontStyleSheetAddress() {
  static const QString address = QStringLiteral("https://fonts.googleapis.com/css");
  return address;
}

bool hasText(const std::optional<QString>& text) {
  return text && !text->isEmpty();
}

std::optional<QString> usablePoster(const Item& item) {
  const auto poster = item.poster();
  // A poster that is an audio or video file is treated as no poster.
  if (!hasText(poster) || isMediaFileURL(*poster)) return std::nullopt;
  return htmlDecodedPlainText(*poster);
}

void addPicture(const QString& candidate, QStringList& list) {
  const QString decoded = htmlDecodedPlainText(candidate);
  // Duplicates are detected after decoding, so "a&amp;b" and "a&b" count once.
  if (!list.contains(decoded) && !isMediaFileURL(decoded)) list << decoded;
}

bool isAudioOrVideo(const std::optional<QString>& type) {
  return type && (type->startsWith(QLatin1String("audio"), Qt::CaseInsensitive) ||
                  type->startsWith(QLatin1String("video"), Qt::CaseInsensitive));
}

bool hasPictureMarkup(const std::optional<QString>& html) {
  // The leading space keeps attributes such as "data-src=" from matching.
  return html && (html->contains(QLatin1String(" src=")) || html->contains(QLatin1String(" srcset=\"")));
}

// Family names reach a URL inside a CSS string: spaces as "+", anything that
// could end the string or the URL percent-encoded.
QString fontFamilyParameter(const QString& family) {
  // Spaces are left unencoded and then turned into "+", so "Open Sans" becomes "Open+Sans".
  return QString::fromLatin1(QUrl::toPercentEncoding(family, " ")).replace(u' ', u'+');
}

// The day heading cache, and the day it was made on: "Today" made yesterday is
// "Yesterday" now.
struct RelativeDateDay {
  QMutex mutex;
  QDate madeOn;
};

RelativeDateDay& relativeDateDay() {
  static auto* day = new RelativeDateDay;
  return *day;
}

}  // namespace

bool isMediaFileURL(const QString& text) {
  // WebM and Ogg video too: fetched as a picture, a video is downloaded whole for nothing.
  static const std::array<QLatin1String, 13> markers{
      QLatin1String(".mp3"), QLatin1String(".mp4"), QLatin1String(".mov"),  QLatin1String(".aac"),
      QLatin1String(".m4p"), QLatin1String(".m4r"), QLatin1String(".m4a"),  QLatin1String(".m4v"),
      QLatin1String(".ogg"), QLatin1String(".oga"), QLatin1String(".m3u8"), QLatin1String(".webm"),
      QLatin1String(".ogv")};
  const QString lowered = text.toLower();
  // The markers are matched anywhere in the address, including its query.
  return std::any_of(markers.begin(), markers.end(),
                     [&](QLatin1String marker) { return lowered.contains(marker); });
}

bool isVideoMedia(const std::optional<QString>& type, const QString& address) {
  // A non-empty MIME type decides alone. Only without one is the address checked for a video
  // extension.
  if (type && !type->isEmpty()) return type->startsWith(QLatin1String("video"), Qt::CaseInsensitive);
  static const std::array<QLatin1String, 6> markers{QLatin1String(".mp4"),  QLatin1String(".mov"),
                                                    QLatin1String(".m4v"),  QLatin1String(".m3u8"),
                                                    QLatin1String(".webm"), QLatin1String(".ogv")};
  const QString lowered = address.toLower();
  return std::any_of(markers.begin(), markers.end(),
                     [&](QLatin1String marker) { return lowered.contains(marker); });
}

std::optional<QString> firstImageURLInHTML(const QString& html) {
  for (const QString& candidate : imageURLsInHTML(html)) {
    const QString decoded = htmlDecodedPlainText(candidate);
    if (!isMediaFileURL(decoded)) return decoded;
  }
  return std::nullopt;
}

void appendImageURLs(const QString& html, QStringList& list) {
  for (const QString& candidate : imageURLsInHTML(html)) addPicture(candidate, list);
}

std::optional<QString> posterURL(const Item& item) {
  if (auto poster = usablePoster(item)) return poster;
  for (const Media* media : item.itemMedias()) {
    const auto url = media->url();
    if (!url) continue;
    const QString decoded = htmlDecodedPlainText(*url);
    if (!isMediaFileURL(decoded) && !isAudioOrVideo(media->type())) return decoded;
  }
  // Kinds above 8 (Mastodon statuses among them) never take a picture from their HTML.
  if (item.type().value_or(0) > kPlainFeedKindsEnd) return std::nullopt;
  if (const auto reader = item.reader())
    if (auto found = firstImageURLInHTML(*reader)) return found;
  if (const auto content = item.content()) return firstImageURLInHTML(*content);
  return std::nullopt;
}

bool hasImage(const Item& item) {
  if (hasText(item.poster())) return true;
  if (!item.itemMedias().empty()) return true;
  const qint64 type = item.type().value_or(0);
  // Types 10 to 12 count only a poster or media, never pictures in their HTML.
  if (type >= 10 && type <= 12) return false;
  return hasPictureMarkup(item.content()) || hasPictureMarkup(item.reader());
}

QStringList imageURLs(const Item& item) {
  QStringList list;
  if (auto poster = usablePoster(item)) list << *poster;
  for (const Media* media : item.itemMedias())
    if (const auto url = media->url(); url && !isAudioOrVideo(media->type())) addPicture(*url, list);
  // Only one HTML source is read: reader if present, even when it has no pictures, otherwise
  // content.
  if (const auto reader = item.reader())
    appendImageURLs(*reader, list);
  else if (const auto content = item.content())
    appendImageURLs(*content, list);
  return list;
}

QStringList videoURLs(const Item& item) {
  QStringList list;
  for (const Media* media : item.itemMedias()) {
    const auto url = media->url();
    if (!url || url->isEmpty()) continue;
    const QString decoded = htmlDecodedPlainText(*url);
    // The decoded address is what gets tested and listed.
    if (isVideoMedia(media->type(), decoded) && !list.contains(decoded)) list << decoded;
  }
  return list;
}

QString readerHeaderHTML(const QString& html, const QString& placeholder, const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // Anything but a web page (javascript:, data:, file:) makes no bar.
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return html;

  const qint64 width = Settings::shared().defaultArticleWidth();
  const unsigned themeIndex = theme();
  // The dark styling needs both theme 2 or 5 and dark mode; otherwise theme 1 gets its own colours
  // and all other themes share the light ones.
  const bool dark = (themeIndex == 2 || themeIndex == 5) && darkMode();
  const QString escapedLink = xmlEscaped(link);

  QString bar = QStringLiteral("<div style=\"max-width:") + QString::number(width) +
                QStringLiteral(
                    "px;margin:0 auto;background-color:rgba(222,222,222,0.22);border-bottom: 1px "
                    "solid;line-height: 1.5em;border-bottom-color:");
  if (dark) {
    bar += QStringLiteral("dimgray;font-size:0.9em;\"><a href=\"") + escapedLink +
           QStringLiteral("\" style=\"text-decoration:none;color:white");
  } else {
    bar += (themeIndex == 1 ? QStringLiteral("dimgray") : QStringLiteral("lightgray")) +
           QStringLiteral(";font-size:0.9em;\"><a href=\"") + escapedLink +
           QStringLiteral("\" style=\"text-decoration:none;color:") +
           (themeIndex == 1 ? QStringLiteral("white") : QStringLiteral("dimgray"));
  }
  bar += QStringLiteral(
             ";\"><div style=\"padding-left:4px;margin:0;\"><span "
             "style=\"display:inline-block;-webkit-transform:matrix(-1,0,0,1,0,0);\">\u238B</span> ") +
         xmlEscaped(url.host()) + QStringLiteral("</div></a></div>");

  QString page = html;
  // The bar goes just before the placeholder, which stays in place. An empty placeholder inserts
  // no bar, but the selector marker is still cleaned.
  if (!placeholder.isEmpty()) page.replace(placeholder, bar + placeholder);
  return page.replace(QStringLiteral("#feed_header_section { /*!!*/"),
                      QStringLiteral("#feed_header_section {"));
}

QString webFontImportCSS() {
  Settings& settings = Settings::shared();
  const QString bodyWeight = QString::number(settings.defaultFontWeight());
  const QString titleWeight = QString::number(settings.defaultTitleFontWeight());
  const QString titleFamily = settings.defaultTitleFontName();
  const QString bodyFamily = settings.defaultFontName();
  const bool systemFontForTitle = settings.defaultUseSystemFontForTitle();
  const bool systemFontForHeaders = settings.defaultUseSystemFontForHeaders();
  // A title family is imported only when it is named, is not "-apple-system", and a system-font
  // setting asks for it.
  const bool importsTitleFamily = !titleFamily.isEmpty() && titleFamily != QLatin1String("-apple-system") &&
                                  (systemFontForTitle || systemFontForHeaders);

  // The containment tests look at everything written so far, address and
  // family names included: a weight already there is not asked for twice.
  QString rule = QStringLiteral("@import url('") + webFontStyleSheetAddress() + QStringLiteral("?family=") +
                 fontFamilyParameter(bodyFamily) + QStringLiteral(":300,500,600,700,700i");
  // The test is textual. Weight 400 is not in the text, so ",400,400i" is added; weight 500
  // already is, so only ",500i" is added.
  if (rule.contains(bodyWeight))
    rule += u',' + bodyWeight + u'i';
  else
    rule += u',' + bodyWeight + u',' + bodyWeight + u'i';

  if (importsTitleFamily) {
    if (!systemFontForTitle && !rule.contains(titleWeight)) rule += u',' + titleWeight;
    rule += u'|' + fontFamilyParameter(titleFamily) + QStringLiteral(":300");
    QString titleWeights = QStringLiteral("300");
    if (systemFontForHeaders) {
      rule += QStringLiteral(",500,600,700");
      titleWeights = QStringLiteral("300500600700");
    }
    // Example: title weight 800 with systemFontForTitle and not headers gives "|Family:300,800".
    if (systemFontForTitle && !titleWeights.contains(titleWeight)) rule += u',' + titleWeight;
  } else if (!rule.contains(titleWeight)) {
    // With no title family imported, the title weight is added to the body family's list when
    // missing.
    rule += u',' + titleWeight;
  }
  return rule + QStringLiteral(
                    "&subset=cyrillic,cyrillic-ext,devanagari,greek,greek-ext,latin-ext,thai,vietnamese');");
}

QString relativeDateText(const QDateTime& date, const QDateTime& now) {
  const QDateTime startOfDay = date.toLocalTime().date().startOfDay();
  const QDate today = now.toLocalTime().date();
  RelativeDateDay& day = relativeDateDay();
  QMutexLocker locker(&day.mutex);
  // The cached text is reused only for the same start of day and when it was made today. Any other
  // date, or a new day, recomputes it.
  if (startOfDay == relativeDateReference() && today == day.madeOn) return relativeDateCache();
  const QString text = relativeDayText(startOfDay, now);
  setRelativeDateReference(startOfDay);
  setRelativeDateCache(text);
  day.madeOn = today;
  return text;
}

QVariantMap userActivityInfo(const Item& item) {
  const Channel* feed = item.itemChannel();
  // Missing fields become empty strings, and a missing title becomes "No title".
  return {
      {QStringLiteral("guid"), item.guid().value_or(QString())},
      {QStringLiteral("identifier"), item.identifier().value_or(QString())},
      {QStringLiteral("title"), item.title().value_or(QStringLiteral("No title"))},
      {QStringLiteral("channelGuid"), feed ? feed->guid().value_or(QString()) : QString()},
  };
}

void addStatusToUserActivityInfo(UserActivity& activity, const Item& item) {
  // Read and starred keys are added only when the item holds a value for them.
  if (const auto read = item.read()) activity.userInfo.insert(QStringLiteral("read"), *read);
  if (const auto starred = item.starred()) activity.userInfo.insert(QStringLiteral("starred"), *starred);
}

UserActivity userActivity(const Item& item) {
  UserActivity activity;
  activity.activityType = openFeedActivityType;
  activity.title = item.title().value_or(QString());
  activity.targetContentIdentifier = item.identifier().value_or(QString());
  activity.persistentIdentifier = activity.targetContentIdentifier;
  if (const auto link = item.link()) {
    const QUrl url(*link);
    const QString scheme = url.scheme().toLower();
    // Only a valid http(s) link becomes the web page address; other schemes are left off.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
      activity.webpageURL = url;
  }
  activity.userInfo = userActivityInfo(item);
  addStatusToUserActivityInfo(activity, item);
  return activity;
}

}  // namespace tidewell::StorageCommon
