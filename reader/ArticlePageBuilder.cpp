/*
 * Builds the HTML of an article page from a prebuilt template and an article snapshot. It fills
 * the template's placeholders, sanitises the feed's or the extracted text, picks a lead picture,
 * video or player, and returns the page with the base address its links resolve against.
 * feedArticle and readerArticle follow the same order: copy the template, make a fresh nonce,
 * build the header values, rewrite language, direction and reader style, put the body and the
 * image slot into the values, fill, and let finishPictures rewrite every picture last. The nonce
 * and the click digest together make up the page's content security policy.
 */
#include "reader/ArticlePageBuilder.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

#include "platform/text/HtmlSanitizer.h"
#include "reader/PageTemplate.h"
#include "reader/PlaceholderFill.h"
#include "sources/PostHeadline.h"
#include "store/ArticlePresentation.h"

namespace tidewell {

// Header block handed to readerHeaderHTML; its placeholder is filled later with the lead picture
// or player, like the template's own.
const QString ArticlePageBuilder::kFeedImageBlock =
    QStringLiteral("<div id=\"feed_image\">QUORVIKFEEDIMAGE</div>");
// Replaces the template's first selector list, which it repeats, and adds a 700 ms fade-in of the
// content; readerArticle applies it only when asked to fade.
const QString ArticlePageBuilder::kFadeStyle = QStringLiteral(
    "#feed_content,\n#feed_header_section,\n#feed_image {\n    margin: 0 auto;\n    overflow-x: none;\n} "
    "\n#feed_content {\n    opacity:0;\n    -webkit-animation:fadeIn 700ms ease-in forwards;\n}");
// youtubeVideoKey accepts only links that contain this host followed by "/watch?v=".
const QString ArticlePageBuilder::kVideoHost = QStringLiteral("youtube.com");

namespace {

// The digest in the policy is computed from this same constant, so the two cannot drift apart; the
// markup finishPictures writes must keep it byte for byte.
const QString kPictureClick = QStringLiteral("startDiaShow(this)");
const QString kVideoEmbedRoot = QStringLiteral("https://www.youtube-nocookie.com/embed/");

QString escapeText(const QString& text) {
  return HtmlSanitizer::escapeHtmlText(text);
}
QString escapeAttribute(const QString& text) {
  return HtmlSanitizer::escapeHtmlAttribute(text);
}

// The only script attribute a page may hold is the picture click the page
// builder writes itself; the policy names it by its digest.
QString pictureClickDigest() {
  // SHA-256 of the attribute text, in base64, which is the form a 'sha256-' source in a content
  // security policy expects.
  return QString::fromLatin1(
      QCryptographicHash::hash(kPictureClick.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

QString shortestDecimal(double value) {
  // Whole numbers keep one decimal and everything else keeps up to 15 significant digits: 380
  // gives "380.0", and 566.8 gives "566.8".
  if (value == std::floor(value)) return QString::number(value, 'f', 1);
  return QString::number(value, 'g', 15);
}

QUrl baseAddress(const std::optional<QString>& address) {
  // Every '#' is removed before the check, so a fragment never becomes part of the base; an
  // invalid address gives an empty QUrl.
  if (!address) return QUrl();
  QString text = *address;
  text.remove(u'#');
  const auto web = HtmlSanitizer::webAddress(text);
  return web ? QUrl(*web) : QUrl();
}

QString headerTitle(const ArticleSnapshot& article) {
  // A missing title, an empty one, or the literal "No title" leaves the header title blank.
  if (!article.title || article.title->isEmpty() || *article.title == QLatin1String("No title"))
    return QString();
  // For article types from 14 upwards, only the headline part that splitHeadline returns is shown.
  if (article.type.value_or(0) >= 14) return splitHeadline(*article.title).headline;
  return *article.title;
}

QString headerLink(const ArticleSnapshot& article) {
  // With no link, or a link that is not a web address, the literal "This" goes into the link
  // placeholder.
  if (!article.link) return QStringLiteral("This");
  // Only a web address makes a title link; anything else is answered by the
  // invalid-link alert of the navigation policy.
  const auto web = HtmlSanitizer::webAddress(*article.link);
  return web ? escapeAttribute(*web) : QStringLiteral("This");
}

void applyLanguage(QString& page, const ArticleSnapshot& article) {
  const auto lang = ArticlePageBuilder::language(article);
  if (!lang) return;
  // Both rewrites rely on the template holding the exact texts "<html>" and "hyphens: manual;";
  // without them nothing changes. Automatic hyphenation is switched on only once a language is
  // known.
  page.replace(QStringLiteral("<html>"),
               QStringLiteral("<html lang=\"") + escapeAttribute(*lang) + QStringLiteral("\">"));
  page.replace(QStringLiteral("hyphens: manual;"), QStringLiteral("hyphens: auto;"));
}

void applyDirection(QString& page, const ArticleSnapshot& article) {
  // The template marks the spot with a CSS comment; direction is set when the title's first or
  // last character is right-to-left.
  if (article.title && ArticlePageBuilder::isRightToLeft(*article.title))
    page.replace(QStringLiteral("padding: 0.7em; /*!*/"), QStringLiteral("padding: 0.7em; direction: rtl;"));
}

QHash<QString, QString> headerValues(const ArticlePageBuilder::Inputs& inputs, const QString& nonce) {
  // Title, date and channel are escaped as element text, and the link and the policy as attribute
  // values. The nonce goes in as it is, because makeNonce yields only base64url characters.
  return {{QStringLiteral("QUORVIKFEEDURL"), headerLink(inputs.article)},
          {QStringLiteral("QUORVIKFEEDTITLE"), escapeText(headerTitle(inputs.article))},
          {QStringLiteral("QUORVIKFEEDDATE"), escapeText(inputs.dateText)},
          {QStringLiteral("QUORVIKFEEDCHANNEL"), escapeText(ArticlePageBuilder::channelText(inputs.article))},
          {QStringLiteral("QUORVIKNONCE"), nonce},
          {QStringLiteral("QUORVIKCONTENTPOLICY"),
           escapeAttribute(ArticlePageBuilder::contentSecurityPolicy(nonce))}};
}

// The design's deliberate rewrites of the whole page: protocol-relative
// pictures load over https and every picture opens the picture viewer.
QString finishPictures(QString page) {
  // These rewrites run on the filled page, so they reach the template, the lead picture and the
  // body alike, including a video poster, which then opens the picture viewer on click.
  page.replace(QStringLiteral("src=\"//"), QStringLiteral("src=\"https://"));
  page.replace(QStringLiteral("src='//"), QStringLiteral("src='https://"));
  page.replace(QStringLiteral("<img "),
               QStringLiteral("<img onclick=\"") + kPictureClick + QStringLiteral("\" "));
  return page;
}

std::optional<QString> pictureAddress(const QString& address, const QUrl& base) {
  // A protocol-relative address becomes https before it is checked against the base.
  QString text = address.trimmed();
  if (text.startsWith(QLatin1String("//"))) text.prepend(QStringLiteral("https:"));
  return HtmlSanitizer::webAddress(text, base);
}

// The lead picture: the poster, else the widest still picture among the
// media, unless the body shows it already.
QString chooseLeadPicture(const ArticlePageBuilder::Inputs& inputs, const QString& body, const QUrl& base) {
  const ArticleSnapshot& article = inputs.article;
  const auto& poster = article.poster;
  // A poster is used only when it is at least 11 characters long and not a PNG. Once chosen, the
  // media list is not consulted, even when the markup ends up empty.
  if (poster && poster->size() >= 11 && !poster->endsWith(QLatin1String(".png"), Qt::CaseInsensitive) &&
      !ArticlePageBuilder::pictureAlreadyShown(*poster, body, article.feedIcon)) {
    QString markup;
    if (const auto address = pictureAddress(*poster, base))
      markup = QStringLiteral("<img src='") + escapeAttribute(*address) + QStringLiteral("'>");
    QString escapedPoster = *poster;
    escapedPoster.replace(u'&', QStringLiteral("&amp;"));
    // A body that holds the poster with its '&' written as "&amp;" already shows it, so no lead
    // picture is added.
    if (poster->contains(u'&') && !poster->contains(QLatin1String("&amp;")) && body.contains(escapedPoster))
      markup.clear();
    return markup;
  }
  const ArticleSnapshot::Picture* widest = nullptr;
  for (const auto& picture : article.media) {
    const QString type = picture.type.value_or(QString());
    // An audio or video file is never shown as a picture, also when only its address tells.
    if (type.startsWith(QLatin1String("audio"), Qt::CaseInsensitive) ||
        type.startsWith(QLatin1String("video"), Qt::CaseInsensitive) ||
        (picture.url && StorageCommon::isMediaFileURL(*picture.url)))
      continue;
    // Only pictures whose embedded flag is set and false are candidates. On equal widths the
    // earlier picture stays, and a picture without a width counts as 0.
    if (!picture.embedded || *picture.embedded) continue;
    if (!widest || picture.width.value_or(0) > widest->width.value_or(0)) widest = &picture;
  }
  if (!widest || !widest->url ||
      ArticlePageBuilder::pictureAlreadyShown(*widest->url, body, article.feedIcon))
    return QString();
  const auto address = pictureAddress(*widest->url, base);
  if (!address) return QString();
  // Pictures wider than 350 are given the large-picture class; 350 itself is not.
  if (widest->width.value_or(0) > 350)
    return QStringLiteral("<img class=\"feed_large_image\" src='") + escapeAttribute(*address) +
           QStringLiteral("'>");
  return QStringLiteral("<img src='") + escapeAttribute(*address) + QStringLiteral("'>");
}

QString leadPicture(const ArticlePageBuilder::Inputs& inputs, const QString& body, const QUrl& base,
                    bool wanted, QString& chosen) {
  if (!wanted) return QString();
  // A replacement already chosen for this article wins over a new choice; `chosen` tells the
  // caller what was shown, which the caller keeps as the page's image replacement.
  if (!inputs.lastImageReplacement.isEmpty()) {
    chosen = inputs.lastImageReplacement;
    return chosen;
  }
  chosen = chooseLeadPicture(inputs, body, base);
  return chosen;
}

// A dark 16:9 tile for a video without a picture of its own; the page's style
// puts the play symbol on it as on every video poster.
const QString kVideoTile = QStringLiteral(
    "<img src='data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%22640%22 "
    "height=%22360%22%3E%3Crect width=%22640%22 height=%22360%22 fill=%22%23202124%22/%3E%3C/svg%3E'>");

// The first enclosed video, when the text does not play one itself (a podcast
// episode's text does): its poster (the lead picture the article would show,
// else a dark tile) with a play symbol, at the head of the text. The picture
// names the video, which a click on it plays in the picture viewer.
QString leadVideo(const ArticlePageBuilder::Inputs& inputs, const QString& body, const QUrl& base) {
  // The search is case-insensitive, so "<VIDEO" in the body also suppresses the lead video.
  if (body.contains(QLatin1String("<video"), Qt::CaseInsensitive)) return QString();
  std::optional<QString> video;
  for (const auto& medium : inputs.article.media)
    if (medium.url && StorageCommon::isVideoMedia(medium.type, *medium.url))
      if ((video = pictureAddress(*medium.url, base))) break;
  if (!video) return QString();
  QString poster = chooseLeadPicture(inputs, body, base);
  if (poster.isEmpty()) poster = kVideoTile;
  // The data-video attribute goes on the poster's img tag; finishPictures later adds the click
  // handler to that same tag.
  poster.replace(QStringLiteral("<img "),
                 QStringLiteral("<img data-video='") + escapeAttribute(*video) + QStringLiteral("' "));
  return QStringLiteral("<div class=\"feed_video\">") + poster + QStringLiteral("</div>");
}

}  // namespace

QString ArticlePageBuilder::makeNonce() {
  // 16 random bytes from the system generator become 22 base64url characters without padding,
  // freshly drawn for each page.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString ArticlePageBuilder::contentSecurityPolicy(const QString& nonce) {
  // Scripts run only with this page's nonce or as the single hashed click attribute; nothing is
  // allowed by default, frames come only from the two video hosts, and forms post nowhere.
  return QStringLiteral("default-src 'none'; script-src 'nonce-") + nonce +
         QStringLiteral("' 'unsafe-hashes' 'sha256-") + pictureClickDigest() +
         QStringLiteral(
             "'; style-src 'unsafe-inline' http: https:; img-src http: https: data: tidewell-article:; "
             "media-src http: https:; font-src http: https: data:; "
             "frame-src https://www.youtube.com https://www.youtube-nocookie.com; "
             "base-uri http: https:; form-action 'none'");
}

QString ArticlePageBuilder::cleanFeedHTML(const QString& body, const QUrl& baseUrl) {
  // Text that does not start with "<p>" is wrapped in one paragraph.
  QString html =
      body.startsWith(QLatin1String("<p>")) ? body : QStringLiteral("<p>") + body + QStringLiteral("</p>");
  // Inline styles and fixed sizes of the feed give way to the page's own.
  html.replace(QStringLiteral(" style=\""), QStringLiteral(" \""));
  html.replace(QStringLiteral(" height="), QStringLiteral(" "));
  html.replace(QStringLiteral(" width="), QStringLiteral(" "));
  html.replace(QStringLiteral("\"no-referrer\""), QStringLiteral("\"no-referrer-when-downgrade\""));

  // The sanitiser leaves out every frame; a player of the video service is
  // put back as the program's own player for the same video key.
  static const QRegularExpression playerFrame(
      QStringLiteral(
          "<iframe\\b[^>]*?\\bsrc\\s*=\\s*[\"']?(?:https?:)?//(?:www\\.)?youtube(?:-nocookie)?\\.com/embed/"
          "([A-Za-z0-9_-]{6,20})[^>]*>(?:\\s*</iframe>)?"),
      QRegularExpression::CaseInsensitiveOption);
  QStringList players;
  // The token is stripped of '-' and '_', leaving only letters and digits; a fresh nonce makes it
  // unlikely that the feed's text already holds it.
  const QString token = QStringLiteral("QUORVIKPLAYER") + makeNonce().remove(u'-').remove(u'_');
  QString marked;
  qsizetype position = 0;
  auto match = playerFrame.globalMatch(html);
  while (match.hasNext()) {
    const auto found = match.next();
    marked += QStringView(html).mid(position, found.capturedStart() - position);
    // The 'x' ends each index, so marker 1 ("…1x") never matches inside marker 10 ("…10x") in the
    // replacement loop below.
    marked += token + QString::number(players.size()) + u'x';
    // The capture has the same character set and length range as keyPattern, so
    // youtubeEmbedAddress always returns a value here.
    players << *youtubeEmbedAddress(found.captured(1));
    position = found.capturedEnd();
  }
  marked += QStringView(html).mid(position);

  // Markers have to be placed before sanitising, because the sanitiser drops every frame;
  // afterwards each marker is swapped for a player built only from the checked key.
  QString clean = HtmlSanitizer::sanitize(marked, baseUrl);
  for (int i = 0; i < players.size(); ++i)
    clean.replace(token + QString::number(i) + u'x', QStringLiteral("<iframe src=\"") +
                                                         escapeAttribute(players.at(i)) +
                                                         QStringLiteral("\" allowfullscreen></iframe>"));
  return clean;
}

bool ArticlePageBuilder::needsLeadPicture(const QString& body, bool forFeedArticle) {
  // The bounds are character offsets into the body: 777 for feed text and 888 for extracted text.
  const qsizetype limit = forFeedArticle ? 777 : 888;
  const qsizetype source = body.indexOf(QLatin1String(" src="));
  // An image source early in the text suffices unless its first 21 characters mention feedburner,
  // or fewer than 22 characters follow it; this search is case-sensitive, unlike the two below.
  if (source >= 0 && source < limit && body.size() - source >= 22 &&
      !body.mid(source, 21).contains(QLatin1String("feedburner")))
    return false;
  const QString lower = body.toLower();
  const qsizetype frame = lower.indexOf(QLatin1String("<iframe "));
  if (frame >= 0 && frame < limit) return false;
  const qsizetype figure = lower.indexOf(QLatin1String("<figure "));
  return figure < 0 || figure >= limit;
}

bool ArticlePageBuilder::isNumericText(const QString& text) {
  if (text.isEmpty() || text.front().isSpace()) return false;
  bool ok = false;
  text.toDouble(&ok);
  return ok;
}

bool ArticlePageBuilder::pictureAlreadyShown(const QString& address, const QString& page,
                                             const std::optional<QString>& feedIcon) {
  // The feed's icon always counts as shown.
  if (feedIcon && address == *feedIcon) return true;
  auto lastComponent = [](const QString& text) {
    const qsizetype slash = text.lastIndexOf(u'/');
    return slash < 0 ? text : text.mid(slash + 1);
  };
  QString name = lastComponent(address);
  const qsizetype query = name.indexOf(u'?');
  if (query >= 0) name = lastComponent(name.left(query));
  if (name.isEmpty() || !page.contains(name)) return false;
  for (const QString& follower : {QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("?")})
    if (page.contains(name + follower)) return true;
  return false;
}

QString ArticlePageBuilder::channelText(const ArticleSnapshot& article) {
  if (!article.hasFeed || !article.feedTitle || article.feedTitle->isEmpty())
    return QStringLiteral("Unknown feed");
  const QString& feed = *article.feedTitle;
  const qint64 type = article.type.value_or(0);
  if (!article.author || article.author->isEmpty() || *article.author == feed) return feed;
  const QString& author = *article.author;
  // Feed "News", author "ann": type 12 gives "News Liked @ann", types 10, 11 and 13 give "News -
  // @ann", 14 and above give "News - ann", and the rest use a soft hyphen and an en dash.
  if (type >= 10 && type <= 13)
    return feed + (type == 12 ? QStringLiteral(" Liked @") : QStringLiteral(" - @")) + author;
  if (type >= 14) return feed + QStringLiteral(" - ") + author;
  return feed + QStringLiteral(" \u00AD\u2013 ") + author;
}

std::optional<QString> ArticlePageBuilder::language(const ArticleSnapshot& article) {
  // The feed's own language wins; otherwise only four country endings of the website's host are
  // mapped, "x.de" giving "de" (ending + 1 skips the dot).
  if (article.feedLanguage && !article.feedLanguage->isEmpty()) return article.feedLanguage;
  if (!article.feedWebsite) return std::nullopt;
  const QString host = QUrl(*article.feedWebsite).host();
  for (const char* ending : {".nl", ".de", ".hu", ".fi"})
    if (host.endsWith(QLatin1String(ending))) return QString::fromLatin1(ending + 1);
  return std::nullopt;
}

bool ArticlePageBuilder::isRightToLeft(const QString& title) {
  if (title.isEmpty()) return false;
  // The range runs from the Hebrew letters through the Arabic block; only the title's first and
  // last characters are tested.
  auto rtl = [](char32_t scalar) { return scalar >= 0x05D0 && scalar <= 0x06FF; };
  const auto scalars = title.toUcs4();
  return rtl(scalars.front()) || rtl(scalars.back());
}

std::optional<QString> ArticlePageBuilder::youtubeVideoKey(const QString& link) {
  if (!link.contains(kVideoHost + QStringLiteral("/watch?v="))) return std::nullopt;
  // The key is the link's "v" query value and must also pass the key pattern used for embed
  // addresses.
  const QString key = QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("v"));
  if (!youtubeEmbedAddress(key)) return std::nullopt;
  return key;
}

std::optional<QString> ArticlePageBuilder::youtubeEmbedAddress(const QString& videoKey) {
  static const QRegularExpression keyPattern(QStringLiteral("^[A-Za-z0-9_-]{6,20}$"));
  // Keys of 6 to 20 letters, digits, '_' or '-' only, so the address needs no further escaping to
  // stay within the embed path.
  if (!keyPattern.match(videoKey).hasMatch()) return std::nullopt;
  return kVideoEmbedRoot + videoKey;
}

std::optional<QString> ArticlePageBuilder::youtubePlayer(const QString& link, qint64 articleWidth) {
  const auto key = youtubeVideoKey(link);
  if (!key) return std::nullopt;
  // The height keeps the 678:380 ratio of the column width and stops at 1080: a width of 678 gives
  // "380.0px", and 2000 gives 1080.
  const double height = std::min(1080.0, double(articleWidth) / 678.0 * 380.0);
  return QStringLiteral("<iframe style=\"margin-top:15px;margin-bottom:10px;border:0;height:") +
         shortestDecimal(height) + QStringLiteral("px;\" src=\"") +
         escapeAttribute(*youtubeEmbedAddress(*key)) + QStringLiteral("\" allowfullscreen></iframe>");
}

RenderedPage ArticlePageBuilder::feedArticle(const Inputs& inputs) {
  const ArticleSnapshot& article = inputs.article;
  const ReadingPreferences& preferences = inputs.preferences;
  RenderedPage rendered;
  QString page = inputs.builtTemplate;
  const QString nonce = makeNonce();
  QHash<QString, QString> values = headerValues(inputs, nonce);
  applyLanguage(page, article);

  // Article types from 10 upwards skip the feed cleanup, player and lead picture: the stored text
  // is sanitised directly, the backgrounds turn transparent and the image slot stays empty.
  if (article.type.value_or(0) >= 10) {
    const QUrl base = baseAddress(article.link);
    // Outside HTML either way: a stored reader text or card is sanitised like
    // the feed's text, and the stored text itself stays as it was extracted.
    const auto body = article.reader ? article.reader : article.content;
    values.insert(QStringLiteral("QUORVIKFEEDCONTENT"),
                  body ? HtmlSanitizer::sanitize(*body, base) : QString());
    // The colour swapped out depends on the theme: #242424 for theme 1, white for all others.
    page.replace(
        preferences.theme == 1 ? QStringLiteral("-color: #242424;") : QStringLiteral("-color: white;"),
        QStringLiteral("-color: transparent;"));
    page.remove(QStringLiteral("border-bottom: 1px solid;"));
    values.insert(QStringLiteral("QUORVIKFEEDIMAGE"), QString());
    PageTemplate::readerStyle(page, preferences, article.type);
    rendered.baseUrl = base;
    rendered.html = finishPictures(PlaceholderFill::fill(page, values));
    return rendered;
  }

  if (article.related && preferences.showExternalLink)
    page = StorageCommon::readerHeaderHTML(page, kFeedImageBlock, *article.related);
  applyDirection(page, article);
  PageTemplate::readerStyle(page, preferences, article.type);

  // The article link gives the base, otherwise the feed's website.
  QString base = article.link.value_or(article.feedWebsite.value_or(QString()));
  base.remove(u'#');
  rendered.baseUrl = baseAddress(base);
  const auto player = article.link ? youtubePlayer(*article.link, preferences.columnWidth()) : std::nullopt;
  QString body = cleanFeedHTML(article.content.value_or(QStringLiteral("No content")), rendered.baseUrl);
  // A lead video is added only when the link is not itself a video the player shows, so the page
  // never holds two players.
  if (!player) body.prepend(leadVideo(inputs, body, rendered.baseUrl));
  values.insert(QStringLiteral("QUORVIKFEEDCONTENT"), body);

  // The player takes the image slot, and youtubeActive tells the caller so.
  if (player) {
    rendered.youtubeActive = true;
    values.insert(QStringLiteral("QUORVIKFEEDIMAGE"), *player);
  } else {
    values.insert(
        QStringLiteral("QUORVIKFEEDIMAGE"),
        leadPicture(inputs, body, rendered.baseUrl, needsLeadPicture(body, true), rendered.imageReplacement));
  }
  rendered.html = finishPictures(PlaceholderFill::fill(page, values));
  return rendered;
}

RenderedPage ArticlePageBuilder::readerArticle(const Inputs& inputs, const QString& content,
                                               const std::optional<QString>& poster, bool fade,
                                               const QString& link) {
  Inputs withPoster = inputs;
  // An empty or missing poster keeps the article's own, and the copy leaves the caller's inputs
  // untouched.
  if (poster && !poster->isEmpty()) withPoster.article.poster = poster;
  const ArticleSnapshot& article = withPoster.article;
  const ReadingPreferences& preferences = inputs.preferences;
  RenderedPage rendered;
  QString page = inputs.builtTemplate;
  const QString nonce = makeNonce();
  QHash<QString, QString> values = headerValues(withPoster, nonce);
  applyLanguage(page, article);
  if (fade) page.replace(QStringLiteral("#feed_content,"), kFadeStyle);
  if (article.related && preferences.showExternalLink)
    page = StorageCommon::readerHeaderHTML(page, kFeedImageBlock, *article.related);
  applyDirection(page, article);

  QString base = link;
  base.remove(u'#');
  rendered.baseUrl = baseAddress(base);
  // Content ending in .mp4 or .m3u8 is a video address: it plays in the image slot, and the
  // summary, else the feed text, fills the body.
  if (content.endsWith(QLatin1String(".mp4")) || content.endsWith(QLatin1String(".m3u8"))) {
    const auto address = pictureAddress(content, rendered.baseUrl);
    values.insert(QStringLiteral("QUORVIKFEEDIMAGE"), address ? QStringLiteral("<p><video src='") +
                                                                    escapeAttribute(*address) +
                                                                    QStringLiteral("' controls></video></p>")
                                                              : QString());
    const QString text = article.summary.value_or(article.content.value_or(QString()));
    values.insert(QStringLiteral("QUORVIKFEEDCONTENT"), HtmlSanitizer::sanitize(text, rendered.baseUrl));
  } else {
    QString html = content;
    // Picture wrappers become divs before cleaning.
    html.replace(QStringLiteral("<picture"), QStringLiteral("<div"));
    html.replace(QStringLiteral("</picture>"), QStringLiteral("</div>"));
    const QString body = cleanFeedHTML(html, rendered.baseUrl);
    values.insert(QStringLiteral("QUORVIKFEEDCONTENT"), body);
    values.insert(QStringLiteral("QUORVIKFEEDIMAGE"),
                  leadPicture(withPoster, body, rendered.baseUrl, needsLeadPicture(content, false),
                              rendered.imageReplacement));
  }
  PageTemplate::readerStyle(page, preferences, article.type);
  rendered.html = finishPictures(PlaceholderFill::fill(page, values));
  return rendered;
}

QString ArticlePageBuilder::nothingPage() {
  QString page = PageTemplate::resource(QStringLiteral("nothing"), QStringLiteral("html"));
  // The empty page only needs its height placeholder, filled with 45.
  return PlaceholderFill::fill(page, {{QStringLiteral("QUORVIKFEEDHEIGHT"), QStringLiteral("45")}});
}

}  // namespace tidewell
