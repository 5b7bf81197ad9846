/*
 * Builds the stored article for one Reddit post that is new to its feed. insert fills the item's
 * fields from the listing and the precomputed Inputs, then runs the media steps in a fixed order:
 * hosted video, gallery, the crosspost's video, a poster from the first media row, the embedded
 * player, the outside-link kind and finally a poster picture. Each step writes content only while
 * it still equals the placeholder, so the first step that yields HTML wins. The shared mediaURLs
 * list lets later steps skip addresses already stored. Every fragment builder passes its addresses
 * through attributeAddress, so a non-web address yields an empty fragment.
 */
#include "sources/RedditPostArticle.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/text/HtmlSanitizer.h"
#include "sources/SecureMediaVideo.h"
#include "sources/SourceHosts.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/TextFunctions.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

namespace tidewell {

namespace {

// Addresses in the answer carry '&' in this escaped form; it is turned back into '&', or used as
// the place to cut an address.
const QString escapedAmpersand = QStringLiteral("&amp;");

// Replaces every escaped ampersand, so "a?x=1&amp;y=2" becomes "a?x=1&y=2"; other entities stay as
// they are.
QString withPlainAmpersands(QString address) {
  return address.replace(escapedAmpersand, QStringLiteral("&"));
}

// The address as it may stand in a quoted attribute, or none for any scheme but
// http and https.
std::optional<QString> attributeAddress(const QString& address) {
  // The scheme is filtered first, and only an address that passes is escaped for a quoted
  // attribute; callers treat none as "build no fragment".
  const std::optional<QString> web = HtmlSanitizer::webAddress(address);
  if (!web) return std::nullopt;
  return HtmlSanitizer::escapeHtmlAttribute(*web);
}

// A prefix test only: absent text gives false, and "https" passes because it begins with "http".
bool startsWithHttp(const std::optional<QString>& text) {
  return text && text->startsWith(QLatin1String("http"));
}

// Tries sources in order of preference: the first preview image's source, then a destination
// ending in ".jpg", then the thumbnail; the first that starts with http wins. Only the preview
// address has its escaped ampersands undone.
std::optional<QString> posterCandidate(const RedditListing& post) {
  if (post.preview && post.preview->images && !post.preview->images->empty()) {
    const std::optional<PreviewImageSource>& source = post.preview->images->front().source;
    if (source && startsWithHttp(source->url)) return withPlainAmpersands(*source->url);
  }
  if (startsWithHttp(post.url_overridden_by_dest) &&
      post.url_overridden_by_dest->endsWith(QLatin1String(".jpg")))
    return post.url_overridden_by_dest;
  if (startsWithHttp(post.thumbnail)) return post.thumbnail;
  return std::nullopt;
}

QString linkOf(const RedditListing& post) {
  // A permalink is a path on the site; anything else would make the site's base
  // part of an address that leads elsewhere ("@host/…").
  if (post.permalink && post.permalink->startsWith(u'/')) return QString(redditSiteBase) + *post.permalink;
  // Without a usable permalink the post's own url is the link, or an empty text when that is
  // absent too.
  return post.url.value_or(QString());
}

// The exact domains a post's domain field must equal for a player to be embedded; the www host is
// not among them, unlike the watch hosts.
const QSet<QString>& videoServicePostDomains() {
  static const QSet<QString> domains{QString(videoServiceDomain), QString(videoServiceMobileHost),
                                     QString(videoServiceShortHost)};
  return domains;
}

// The hosts a watch page may be on, compared after lowering case; short links are handled by
// shortLinkVideoID instead.
const QSet<QString>& videoServiceWatchHosts() {
  static const QSet<QString> hosts{QString(videoServiceDomain), QString(videoServiceWwwHost),
                                   QString(videoServiceMobileHost)};
  return hosts;
}

std::optional<QString> checkedVideoID(const QString& id) {
  // Anchored at both ends, so an empty id or one holding '/', '?' or '.' gives none; only an id
  // that passes reaches the player address.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  if (!pattern.match(id).hasMatch()) return std::nullopt;
  return id;
}

std::optional<QString> watchPageVideoID(const QString& address) {
  // Everything from the first escaped ampersand on is dropped before parsing; when there is none,
  // indexOf gives -1 and left(-1) keeps the whole text. StrictMode makes a malformed address
  // invalid rather than repaired.
  const QUrl url(address.left(address.indexOf(escapedAmpersand)), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
    return std::nullopt;
  // The host must be one of the watch hosts and the path exactly "/watch"; a watch address on any
  // other host gives no id.
  if (!videoServiceWatchHosts().contains(url.host().toLower()) || url.path() != QLatin1String("/watch"))
    return std::nullopt;
  // The v parameter is fully percent-decoded before the check, so "v=ab%2Fc" becomes "ab/c" and
  // fails it; a missing v gives an empty text, which fails too.
  return checkedVideoID(QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded));
}

std::optional<QString> shortLinkVideoID(const QString& address) {
  const QString prefix = QStringLiteral("https://") + videoServiceShortHost + u'/';
  // Only https short links are accepted, and the prefix match is case-sensitive.
  if (!address.startsWith(prefix)) return std::nullopt;
  static const QRegularExpression end(QStringLiteral("[?#&/]"));
  const QString rest = address.mid(prefix.size());
  const qsizetype stop = rest.indexOf(end);
  return checkedVideoID(stop < 0 ? rest : rest.left(stop));
}

// Adds one non-embedded media row tied to the item; the caller decides the address form and
// whether to write HTML.
Media* insertMedia(ManagedObjectContext& context, Item* item, const QString& url,
                   const std::optional<QString>& type, qint64 width, qint64 height) {
  auto* media = context.insertNewObject<Media>(Media::entity());
  media->setUrl(url);
  media->setType(type);
  media->setWidth(width);
  media->setHeight(height);
  media->setEmbedded(false);
  media->setMediaItem(item);
  return media;
}

// Tells whether any earlier step has written HTML; each later step tests this so it never
// overwrites what an earlier step produced.
bool hasPlaceholder(const Item* item) {
  return item->content() == RedditPostArticle::placeholder;
}

}  // namespace

QString RedditPostArticle::contentText(const RedditListing& post) {
  // An absent selftext_html gives the placeholder that insert's media steps look for; basic
  // entities are decoded before sanitising, so the sanitiser works on the decoded markup.
  if (!post.selftext_html) return placeholder;
  return HtmlSanitizer::sanitize(decodingBasicEntities(*post.selftext_html));
}

QString RedditPostArticle::summaryText(const RedditListing& post) {
  if (!post.selftext) return QString();
  QString text = *post.selftext;
  // Drops the escaped zero-width-space entity as it stands in the raw text before the summary is
  // made.
  text.remove(QStringLiteral("&amp;#x200B;"));
  // plainTextSummary may give none, which becomes an empty summary.
  return plainTextSummary(text).value_or(QString());
}

QDateTime RedditPostArticle::postDate(const RedditListing& post) {
  // Seconds become milliseconds with the fraction truncated: 12.3456 gives 12345 ms. An absent
  // created gives 0, the start of 1970 in UTC.
  return QDateTime::fromMSecsSinceEpoch(qint64(post.created.value_or(0) * 1000), Qt::UTC);
}

Item* RedditPostArticle::insert(ManagedObjectContext& context, Channel* feed, const RedditListing& post,
                                const Inputs& inputs, const GalleryLookup& galleryMedia) {
  const QString url = post.url.value_or(QString());
  auto* item = context.insertNewObject<Item>(Item::entity());
  item->setCreated(inputs.now);
  item->setModified(inputs.now);
  item->setGuid(post.name);
  item->setIdentifier(inputs.identifier);
  item->setDate(postDate(post));
  item->setContent(inputs.content);
  item->setSummary(inputs.summary);
  item->setTitle(htmlDecodedPlainText(post.title.value_or(QString())));
  item->setAuthor(post.author);
  item->setLink(linkOf(post));
  // post_hint is optional, so an absent hint compares unequal here; only a "link" post pointing
  // outside Reddit is made an outside link at this point, and others may still become one below.
  if (post.post_hint == QLatin1String("link") && isExternalLink(url)) {
    item->setRelated(url);
    item->setType(outsideLinkType);
  } else {
    item->setType(postType);
  }
  item->setSync(inputs.sync);
  item->setPoster(posterCandidate(post));

  QStringList mediaURLs;
  // is_video must be present and true, and a video without a reddit_video record adds nothing.
  if (post.is_video == true && post.secure_media && post.secure_media->reddit_video)
    addVideo(context, *post.secure_media->reddit_video, mediaURLs, item);
  if (post.gallery_data && post.gallery_data->items) addGallery(context, post, galleryMedia, mediaURLs, item);

  // A crosspost's video is used only while the post itself has produced no HTML, and only the
  // first shared post is looked at.
  if (hasPlaceholder(item) && post.crosspost_parent_list && !post.crosspost_parent_list->empty()) {
    const RedditListing& shared = post.crosspost_parent_list->front();
    if (shared.is_video == true && shared.secure_media && shared.secure_media->reddit_video)
      addVideo(context, *shared.secure_media->reddit_video, mediaURLs, item);
  }
  // Runs after all media rows exist, so a post without any poster candidate may take its first
  // media row's picture.
  if (!item->poster()) takePosterFromMedia(item);

  // The player is tried only while the content is still the placeholder, after the video and
  // gallery steps.
  if (hasPlaceholder(item)) {
    if (const std::optional<QString> player = embeddedPlayerAddress(post))
      item->setContent(playerHTML(*player));
  }
  // A post with no hint at all that points outside Reddit becomes an outside link here, but only
  // when nothing gave HTML and the "link" branch above did not already set related.
  if (hasPlaceholder(item) && !item->related() && !post.post_hint && isExternalLink(url)) {
    item->setRelated(url);
    item->setType(outsideLinkType);
  }
  const std::optional<QString> poster = item->poster();
  // is_video must be present and false, and the poster must differ from the thumbnail; an absent
  // thumbnail counts as different, so a present poster passes.
  if (hasPlaceholder(item) && post.is_video == false && poster && post.thumbnail != poster) {
    const QString html = posterHTML(*poster);
    // An empty fragment, from a poster that is not a web address, leaves the placeholder in place.
    if (!html.isEmpty()) item->setContent(html);
  }
  item->setItemChannel(feed);
  return item;
}

void RedditPostArticle::addVideo(ManagedObjectContext& context, const SecureMediaVideo& video,
                                 QStringList& mediaURLs, Item* item) {
  // The streaming address is preferred; the plain file address is used only when hls_url is
  // absent.
  const std::optional<QString> address = video.hls_url ? video.hls_url : video.fallback_url;
  // Without an address or either dimension nothing is stored, so every video row this makes has a
  // size.
  if (!address || !video.width || !video.height) return;
  // Recording the address lets addGallery skip a picture with the same address.
  mediaURLs.append(*address);
  insertMedia(context, item, *address, QStringLiteral("video/mp4"), *video.width, *video.height);
  // The media row is stored even when the content already holds HTML; only the HTML is skipped.
  if (!hasPlaceholder(item)) return;
  // The poster is read now, so one chosen by insert before this step appears in the video tag.
  const QString html = videoHTML(*address, item->poster());
  if (!html.isEmpty()) item->setContent(html);
}

void RedditPostArticle::addGallery(ManagedObjectContext& context, const RedditListing& post,
                                   const GalleryLookup& galleryMedia, QStringList& mediaURLs, Item* item) {
  for (const GalleryDataItem& entry : *post.gallery_data->items) {
    if (!entry.media_id) continue;
    const std::optional<FeedMedia> picture = galleryMedia(*entry.media_id);
    // Skips an entry when the lookup finds nothing, gives an empty or already recorded address, or
    // when the post's own url does not start with http; the duplicate test uses the address as
    // looked up, before its ampersands are undone.
    if (!picture || picture->url.isEmpty() || mediaURLs.contains(picture->url) || !startsWithHttp(post.url))
      continue;
    mediaURLs.append(picture->url);
    Media* media = insertMedia(context, item, withPlainAmpersands(picture->url), picture->type,
                               picture->width, picture->height);
    // The first picture replaces a poster that was only the thumbnail.
    if (item->poster() == post.thumbnail) item->setPoster(media->url());
  }
  if (!hasPlaceholder(item)) return;
  QString pictures;
  // Stacks every image row of the item, not only those added here; fragments that come out empty
  // drop out of the sum.
  for (const Media* media : item->itemMedias()) {
    if (media->type().value_or(QString()).startsWith(QLatin1String("image")) && media->url())
      pictures += pictureHTML(*media->url());
  }
  // When every picture was dropped, the placeholder stays for the later steps.
  if (!pictures.isEmpty()) item->setContent(pictures);
}

void RedditPostArticle::takePosterFromMedia(Item* item) {
  // Only the first media row is considered. Its type is lowered, so "Video/mp4" is also refused,
  // while an absent type counts as empty and is accepted.
  const std::vector<Media*> medias = item->itemMedias();
  if (medias.empty()) return;
  const Media* media = medias.front();
  const QString type = media->type().value_or(QString()).toLower();
  if (type.startsWith(QLatin1String("audio")) || type.startsWith(QLatin1String("video"))) return;
  if (media->url()) item->setPoster(media->url());
}

bool RedditPostArticle::isExternalLink(const QString& address) {
  if (!address.startsWith(QLatin1String("http"))) return false;
  if (address.contains(redditDomain) || address.contains(redditMediaHostFragment) ||
      address.contains(redditImageHostFragment))
    return false;
  for (const QLatin1StringView picture :
       {QLatin1StringView(".jpg"), QLatin1StringView(".png"), QLatin1StringView(".gif")})
    if (address.endsWith(picture)) return false;
  return true;
}

std::optional<FeedMedia> RedditPostArticle::galleryMedia(const QJsonObject& answer, const QString& name,
                                                         const QString& mediaID) {
  // Reads the untyped answer. A child whose shape does not match is skipped rather than failing
  // the lookup, and the first child that matches fully gives the result.
  const QJsonValue children = answer.value(QLatin1String("data")).toObject().value(QLatin1String("children"));
  if (!answer.value(QLatin1String("data")).isObject() || !children.isArray()) return std::nullopt;
  for (const QJsonValue& child : children.toArray()) {
    const QJsonValue data = child.toObject().value(QLatin1String("data"));
    if (!data.isObject()) continue;
    const QJsonObject post = data.toObject();
    const QJsonValue postName = post.value(QLatin1String("name"));
    // Only the child whose name equals the post's full name is searched.
    if (!postName.isString() || postName.toString() != name) continue;
    const QJsonValue metadata = post.value(QLatin1String("media_metadata"));
    const QJsonValue entry = metadata.toObject().value(mediaID);
    if (!metadata.isObject() || !entry.isObject()) continue;
    const QJsonValue type = entry.toObject().value(QLatin1String("m"));
    const QJsonValue source = entry.toObject().value(QLatin1String("s"));
    if (!type.isString() || !source.isObject()) continue;
    const QJsonValue width = source.toObject().value(QLatin1String("x"));
    const QJsonValue height = source.toObject().value(QLatin1String("y"));
    const QJsonValue address = source.toObject().value(QLatin1String("u"));
    // toInteger gives the default 0 for a non-integral double, so 640.0 passes, while 640.5 is
    // compared with 0 and fails; a string fails isDouble.
    const auto isInteger = [](const QJsonValue& value) {
      return value.isDouble() && value.toDouble() == double(value.toInteger());
    };
    if (!isInteger(width) || !isInteger(height) || !address.isString()) continue;
    // The address is returned as sent; addGallery undoes its escaped ampersands when storing it.
    return FeedMedia(address.toString(), std::nullopt, type.toString(), width.toInteger(), height.toInteger(),
                     false);
  }
  return std::nullopt;
}

std::optional<QString> RedditPostArticle::embeddedPlayerAddress(const RedditListing& post) {
  // Needs the "rich:video" hint and a domain exactly equal to one of the post domains; a
  // difference in case fails.
  if (post.post_hint != QLatin1String("rich:video") || !post.domain ||
      !videoServicePostDomains().contains(*post.domain))
    return std::nullopt;
  const QString url = post.url.value_or(QString());
  std::optional<QString> id;
  // An address holding the watch part is parsed as a watch page; anything else is tried as a short
  // link, and both give none for other shapes.
  if (url.contains(videoServiceWatchPart))
    id = watchPageVideoID(url);
  else
    id = shortLinkVideoID(url);
  if (!id) return std::nullopt;
  // The player is built on the fixed embed base from the checked id, never from the post's own
  // address.
  return QString(videoServiceEmbedBase) + *id;
}

QString RedditPostArticle::pictureHTML(const QString& address) {
  const std::optional<QString> source = attributeAddress(address);
  if (!source) return QString();
  // Single quotes delimit src; the trailing <br> separates the pictures that addGallery stacks.
  return QStringLiteral(R"(<img class="feed_large_image" src=')") + *source + QStringLiteral("'><br>");
}

QString RedditPostArticle::posterHTML(const QString& address) {
  const std::optional<QString> source = attributeAddress(address);
  if (!source) return QString();
  return QStringLiteral(R"(<img class="feed_large_image" src=')") + *source + QStringLiteral("'>");
}

QString RedditPostArticle::videoHTML(const QString& videoAddress, const std::optional<QString>& poster) {
  const std::optional<QString> source = attributeAddress(videoAddress);
  if (!source) return QString();
  // A poster that is not a web address is dropped, but the video tag is still built without it.
  const std::optional<QString> picture = poster ? attributeAddress(*poster) : std::nullopt;
  if (!picture) return QStringLiteral("<video src='") + *source + QStringLiteral("' controls></video>");
  return QStringLiteral("<video poster='") + *picture + QStringLiteral("' src='") + *source +
         QStringLiteral("' controls></video>");
}

QString RedditPostArticle::playerHTML(const QString& embedAddress) {
  const std::optional<QString> source = attributeAddress(embedAddress);
  if (!source) return QString();
  return QStringLiteral(R"(<div style="max-width: 678px; overflow: hidden;"><iframe )"
                        R"(style="margin-top:15px;margin-bottom:10px;border:0;height:400px;" src=")") +
         *source + QStringLiteral(R"("></iframe></div>)");
}

}  // namespace tidewell
