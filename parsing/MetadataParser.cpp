/*
 * Finds feeds and preview metadata in downloaded web pages by scanning the decoded text for
 * markers rather than building an HTML tree. Feed discovery decodes the page, reads its title and
 * collects link-tag feeds into a CandidateList. It falls back to feed-like href values only when
 * no link tag gave a usable feed, then adds a Mastodon profile found through a rel="me" link. Page
 * metadata fetching loads the page through the shared session and hands parsing to the global
 * thread pool, where meta tags and structured data fill PictureSlots and one picture is picked by
 * a fixed preference. Podcast lookup turns a directory link's numeric identifier into a lookup
 * query and builds one result from the first reply entry.
 */
#include "parsing/MetadataParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrlQuery>

#include "parsing/MastodonServers.h"
#include "parsing/PageScanner.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/text/Graphemes.h"
#include "platform/text/UrlRules.h"
#include "store/TextFunctions.h"

namespace tidewell {

namespace {

// Addresses that end like these are taken for feeds when a page announces none.
const QStringList& feedAddressEndings() {
  // Matched against the raw href text with endsWith, and looksLikeFeedAddress also accepts one
  // trailing slash. Endings without a leading slash can match inside a longer file name, so
  // "rss.xml" also matches "myrss.xml".
  static const QStringList endings = {
      QStringLiteral("/feeds/all"),    QStringLiteral("/feed/all"),    QStringLiteral("/feed"),
      QStringLiteral("/rss"),          QStringLiteral("/atom"),        QStringLiteral(".rss"),
      QStringLiteral("rss/index.xml"), QStringLiteral("feed.xml"),     QStringLiteral("rss.xml"),
      QStringLiteral("rss2.xml"),      QStringLiteral("rss2.0.xml"),   QStringLiteral("atom.xml"),
      QStringLiteral("rss-full.xml"),  QStringLiteral("rss/full.xml"), QStringLiteral(".atom"),
  };
  return endings;
}

// In order of preference: the largest picture the directory has.
const QStringList& podcastArtworkKeys() {
  // handlePodcastLookupReply takes the first key in this order whose value is text, so a later key
  // is used only when every earlier one is missing or not text.
  static const QStringList keys = {QStringLiteral("artworkUrl600"), QStringLiteral("artworkUrl100"),
                                   QStringLiteral("artworkUrl60"), QStringLiteral("artworkUrl30")};
  return keys;
}

// Article addresses that are media files: loading them as pages would download the file.
const QStringList& mediaExtensions() {
  // Compared with the lower-cased text after the last dot of the file name, so "Episode.MP3"
  // matches, while a file name with no dot never does.
  static const QStringList extensions = {
      QStringLiteral("mp3"), QStringLiteral("mp4"),  QStringLiteral("wav"),
      QStringLiteral("ogg"), QStringLiteral("webm"), QStringLiteral("m3u8"),
      QStringLiteral("aac"), QStringLiteral("m4a"),  QStringLiteral("m4v")};
  return extensions;
}

// A news site whose pages give their picture in a "thumbnail" meta tag or an
// embedded "src" value rather than in Open Graph tags.
const QString kThumbnailSiteHost = QStringLiteral("www.cnn.com");
// Reddit's pages describe the site, not the post; their descriptions are useless.
const QString kRedditHost = QStringLiteral("www.reddit.com");

// Pages over the cap are refused before any decoding. Any invalid UTF-8 makes the whole page
// unusable rather than being replaced with substitute characters.
std::optional<QString> decodedPage(const QByteArray& bytes) {
  if (bytes.size() > MetadataParser::kMaximumPageBytes) return std::nullopt;
  // Stateless, so that a sequence cut off at the end counts as an error.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

int defaultPort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http")) return 80;
  if (scheme == QLatin1String("https")) return 443;
  return -1;
}

// Accepts only absolute http or https addresses that have a host, with the scheme in any letter
// case. Anything UrlRules::url rejects gives nothing.
std::optional<QUrl> webAddress(const QString& address) {
  std::optional<QUrl> url = UrlRules::url(address);
  if (!url || url->host().isEmpty()) return std::nullopt;
  const QString scheme = url->scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return url;
}

// A credential held for the page must not be offered to another server, nor
// over a plain connection when the page came over TLS.
bool sameServer(const QUrl& candidate, const QUrl& page) {
  return candidate.scheme().compare(page.scheme(), Qt::CaseInsensitive) == 0 &&
         candidate.host().compare(page.host(), Qt::CaseInsensitive) == 0 &&
         candidate.port(defaultPort(candidate)) == page.port(defaultPort(page));
}

// Works on the decoded path and re-encodes once at the end, so the component is not
// double-encoded. Example: path "/blog" and component "feed.xml" give "/blog/feed.xml", and path
// "/blog/" gives the same.
QString appendingPathComponent(QUrl url, const QString& component) {
  QString path = url.path(QUrl::FullyDecoded);
  if (!path.endsWith(u'/')) path += u'/';
  url.setPath(path + component, QUrl::DecodedMode);
  return url.toString(QUrl::FullyEncoded);
}

// A reference found in the page as an absolute address: resolved against the
// page, or, when it cannot be resolved, joined to the page's path.
QString resolvedAgainstPage(const QString& reference, const QUrl& page) {
  if (const std::optional<QUrl> resolved = UrlRules::url(reference, page))
    return resolved->toString(QUrl::FullyEncoded);
  return appendingPathComponent(page, reference);
}

QString completedLinkAddress(const QString& value, const std::optional<QUrl>& page) {
  if (value.startsWith(QLatin1String("http"))) return value;
  if (value.startsWith(QLatin1String("//"))) return QStringLiteral("http:") + value;
  if (!page) return QString();
  return resolvedAgainstPage(value, *page);
}

// Scans successive <title> openings and returns the first one with non-empty text, so an empty
// "<title></title>" is skipped in favour of a later title. The returned text is HTML-decoded.
QString pageTitle(const PageScanner& scanner) {
  static const QString opening = QStringLiteral("<title>");
  static const QString closing = QStringLiteral("</title>");
  qsizetype at = 0;
  while ((at = scanner.find(opening, at)) >= 0) {
    const qsizetype textStart = at + opening.size();
    const qsizetype end = scanner.find(closing, textStart);
    // Without a closing tag here, no later title has one either.
    if (end < 0) break;
    if (end > textStart)
      return htmlDecodedPlainText(scanner.page().sliced(textStart, end - textStart).toString());
    // Resumes the search after the closing tag of the empty title.
    at = end + closing.size();
  }
  return QString();
}

// Collects candidates. Every offered address is http or https; a feed-like
// address is offered once however often the page links to it, while a feed
// the page announces twice is offered twice.
class CandidateList {
 public:
  // page_ is parsed once from the page address and may be absent. In that case relative addresses
  // cannot be resolved and no announced feed is marked for authentication.
  CandidateList(const QString& pageAddress, bool authentication)
      : pageAddress_(pageAddress), page_(UrlRules::url(pageAddress)), authentication_(authentication) {}

  const std::optional<QUrl>& page() const { return page_; }
  bool isEmpty() const { return discovery_.candidates.empty(); }

  void addAnnouncedFeed(const QString& address, const QString& title, FeedType type, FeedFormat format) {
    const std::optional<QUrl> url = webAddress(address);
    if (!url) return;
    const bool authentication = authentication_ && page_ && sameServer(*url, *page_);
    add(std::make_shared<const FeedlyResult>(title, address, QString(), QString(), pageAddress_, type,
                                             authentication, false, std::nullopt, std::nullopt),
        format);
  }

  // Relative addresses are resolved against the page first, so "/feed" and the absolute form of
  // the same address count as one text. Only addresses that pass the web-address check enter the
  // set. Such feeds are always typed rss, never carry the credential, and take "RSS" as title when
  // the page has none.
  void addDiscoveredFeed(const QString& found, const QString& title) {
    QString address = found;
    if (!address.startsWith(QLatin1String("http")) && page_) address = resolvedAgainstPage(address, *page_);
    if (feedUrls_.contains(address) || !webAddress(address)) return;
    feedUrls_.insert(address);
    // An address found by its look says nothing of the format behind it.
    add(std::make_shared<const FeedlyResult>(title.isEmpty() ? QStringLiteral("RSS") : title, address,
                                             QString(), QString(), pageAddress_, FeedType::rss, false, false,
                                             std::nullopt, std::nullopt),
        FeedFormat::unidentified);
  }

  // The handle stands in for the name and for the description when the profile's meta values are
  // empty. No source page address is recorded for the account.
  void addMastodonAccount(const QString& handle, const QString& displayName, const QString& description) {
    add(std::make_shared<const FeedlyResult>(displayName.isEmpty() ? handle : displayName, handle,
                                             description.isEmpty() ? handle : description, QString(),
                                             QString(), FeedType::mastodon, false, false, std::nullopt,
                                             std::nullopt),
        FeedFormat::unidentified);
  }

  // Callable only on an rvalue because it moves the collected discovery out. An empty list becomes
  // nothing, so callers never receive an empty candidate list.
  std::optional<MetadataParser::Discovery> result() && {
    if (discovery_.candidates.empty()) return std::nullopt;
    return std::move(discovery_);
  }

 private:
  QString pageAddress_;
  std::optional<QUrl> page_;
  // Keeps candidates and formats in step: each call appends exactly one of each, so formats[i]
  // describes candidates[i].
  void add(std::shared_ptr<const FeedlyResult> candidate, FeedFormat format) {
    discovery_.candidates.push_back(std::move(candidate));
    discovery_.formats.push_back(format);
  }

  bool authentication_;
  MetadataParser::Discovery discovery_;
  // Addresses already offered by addDiscoveredFeed, compared as exact text after resolution.
  QSet<QString> feedUrls_;
};

// The href of a feed link tag: quoted either way, else unquoted up to a space
// or to the tag's "/>".
QString linkTagAddress(QStringView tag) {
  // Tries a double-quoted value, then a single-quoted one, then a value ending at a space, then a
  // value ending at "/>". The first three are rejected when they contain "/>", since such a value
  // ran past the end of the tag.
  static const QString href = QStringLiteral("href=");
  const auto usable = [](const std::optional<QStringView>& value) {
    return value && !value->isEmpty() && !value->contains(QLatin1String("/>"));
  };
  std::optional<QStringView> value = PageScanner::quotedValue(tag, href, u'"');
  if (!usable(value)) value = PageScanner::quotedValue(tag, href, u'\'');
  if (!usable(value)) value = PageScanner::valueUpTo(tag, href, u" ");
  if (!usable(value)) {
    value = PageScanner::valueUpTo(tag, href, u"/>");
    if (!value || value->isEmpty()) return QString();
  }
  return value->toString();
}

// Only <link tags followed by a space or newline count. The type is recognised by substring
// anywhere in the tag. A feed with neither its own title attribute nor a page title is dropped.
void addAnnouncedFeeds(const PageScanner& scanner, const QString& title, CandidateList& candidates) {
  scanner.forEachTag(u"<link", [&](QStringView tag) {
    if (!tag.startsWith(u"<link ") && !tag.startsWith(u"<link\n")) return;
    const bool json = tag.contains(u"application/json");
    const bool atom = tag.contains(u"application/atom+xml");
    if (!json && !atom && !tag.contains(u"application/rss+xml")) return;
    const QString value = linkTagAddress(tag);
    if (value.isEmpty()) return;
    const QString address = completedLinkAddress(value, candidates.page());
    if (address.isEmpty()) return;
    QString feedTitle;
    if (const auto titleValue = PageScanner::quotedValue(tag, u"title=", u'"'))
      feedTitle = htmlDecodedPlainText(titleValue->toString());
    if (feedTitle.isEmpty()) feedTitle = title;
    if (feedTitle.isEmpty()) return;
    // JSON wins over Atom, and Atom over RSS, when a tag's text names several types. JSON Feed has
    // no FeedFormat of its own here, so it stays unidentified while its FeedType says json.
    const FeedFormat format = json ? FeedFormat::unidentified : atom ? FeedFormat::atom : FeedFormat::rss;
    candidates.addAnnouncedFeed(address, htmlDecodedPlainText(feedTitle),
                                json ? FeedType::json : FeedType::rss, format);
  });
}

bool looksLikeFeedAddress(const QString& value) {
  if (value.startsWith(QLatin1String("http://feeds.")) || value.startsWith(QLatin1String("https://feeds.")))
    return true;
  for (const QString& ending : feedAddressEndings()) {
    if (value.endsWith(ending)) return true;
    if (value.size() > ending.size() && value.endsWith(u'/') &&
        QStringView(value).chopped(1).endsWith(ending))
      return true;
  }
  return false;
}

// Only double-quoted href values are read. Each search resumes at the closing quote, and an
// unclosed quote ends the scan. Values containing "/>" ran past a tag and are skipped.
void addFeedLikeAddresses(const PageScanner& scanner, const QString& title, CandidateList& candidates) {
  static const QString marker = QStringLiteral("href=\"");
  qsizetype at = 0;
  while ((at = scanner.find(marker, at)) >= 0) {
    const qsizetype start = at + marker.size();
    const qsizetype end = scanner.page().indexOf(u'"', start);
    if (end < 0) return;
    const QString value = scanner.page().sliced(start, end - start).toString();
    if (!value.contains(QLatin1String("/>")) && looksLikeFeedAddress(value))
      candidates.addDiscoveredFeed(value, title);
    at = end;
  }
}

// Quotes and slashes come from the markup around the name, not from the name.
QString cleanedProfileText(QString text) {
  // Every quote and slash is removed, inner ones too, so "a/b" becomes "ab".
  text.remove(u'"');
  text.remove(u'/');
  return text.trimmed();
}

// The content of a profile's twitter:title or twitter:description meta tag.
QString profileMetaValue(const PageScanner& scanner, const QString& name) {
  // Looks only at the first occurrence of the name anywhere in the page, and only within the tag
  // around it. A value mentioning "twitter" in any letter case is rejected. The last try takes
  // everything after content= to the end of the tag, minus a final ">".
  const qsizetype at = scanner.find(name);
  if (at < 0) return QString();
  const QStringView rest = scanner.tagAt(at);
  if (!rest.contains(u"content")) return QString();
  const auto acceptable = [](const std::optional<QStringView>& value) {
    return value && !value->toString().toLower().contains(QLatin1String("twitter"));
  };
  std::optional<QStringView> value = PageScanner::quotedValue(rest, u"content=", u'"');
  if (!acceptable(value)) value = PageScanner::quotedValue(rest, u"content=", u'\'');
  if (!acceptable(value)) {
    const qsizetype start = rest.indexOf(u"content=", 0, Qt::CaseInsensitive);
    // 8 is the length of "content=", so the slice starts right after it.
    value = start < 0 ? std::nullopt : std::optional(rest.sliced(start + 8));
    if (value && value->endsWith(u'>')) value = value->chopped(1);
  }
  if (!acceptable(value)) return QString();
  return htmlDecodedPlainText(cleanedProfileText(value->toString()));
}

void addMastodonProfile(const PageScanner& scanner, const QStringList& knownServers,
                        CandidateList& candidates) {
  static const QString https = QStringLiteral("https://");
  const qsizetype at = scanner.find(u"rel=\"me\"");
  if (at < 0) return;
  const QStringView rest = scanner.tagAt(at);
  if (!rest.contains(u'@') || !rest.contains(https, Qt::CaseInsensitive)) return;
  const qsizetype start = rest.indexOf(https, 0, Qt::CaseInsensitive);
  const qsizetype end = rest.indexOf(u'"', start);
  const QString address = (end < 0 ? rest.sliced(start) : rest.sliced(start, end - start)).toString();
  if (!address.startsWith(https)) return;

  // With more than one "/@", the host comes from the first part and the user from the last.
  const QStringList parts = address.split(QStringLiteral("/@"));
  const QString userName = cleanedProfileText(parts.last());
  const QString host = parts.first().mid(https.size());
  // The host must equal a known server exactly, so an address with a port or with extra path
  // before "/@" is refused.
  if (parts.last().isEmpty() || userName.isEmpty() || host.isEmpty() || !knownServers.contains(host)) return;

  const QString handle = QStringLiteral("@") + userName + u'@' + host;
  candidates.addMastodonAccount(handle, profileMetaValue(scanner, QStringLiteral("twitter:title")),
                                profileMetaValue(scanner, QStringLiteral("twitter:description")));
}

// Takes the text after the last "/id", or the whole link when there is none, and drops any query.
// Example: ".../name/id1234567890?mt=2" gives 1234567890. The length must be 9 or 10 characters,
// and a leading sign, if present, counts toward it.
std::optional<qint64> podcastIdentifier(const QString& link) {
  const qsizetype marker = link.lastIndexOf(QLatin1String("/id"));
  QString identifier = marker < 0 ? link : link.mid(marker + 3);
  identifier = identifier.section(u'?', 0, 0);
  if (identifier.size() != 9 && identifier.size() != 10) return std::nullopt;
  const qsizetype firstDigit = identifier.startsWith(u'+') || identifier.startsWith(u'-') ? 1 : 0;
  for (qsizetype i = firstDigit; i < identifier.size(); ++i)
    if (identifier.at(i) < u'0' || identifier.at(i) > u'9') return std::nullopt;
  bool ok = false;
  const qint64 value = identifier.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Returns a value only for strings, so a number or null under the key gives nothing rather than
// its text form.
std::optional<QString> textValue(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

// The elements of an array when every one of them is an object.
std::optional<QList<QJsonObject>> objectList(const QJsonValue& value) {
  // An empty array gives an empty list, not nothing, so callers check isEmpty themselves.
  if (!value.isArray()) return std::nullopt;
  QList<QJsonObject> objects;
  for (const QJsonValue& element : value.toArray()) {
    if (!element.isObject()) return std::nullopt;
    objects.append(element.toObject());
  }
  return objects;
}

// Returns the first element only when the array is non-empty and every element is text; one
// non-text element anywhere rejects the whole array.
std::optional<QString> firstText(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  const QJsonArray array = value.toArray();
  if (array.isEmpty()) return std::nullopt;
  for (const QJsonValue& element : array)
    if (!element.isString()) return std::nullopt;
  return array.first().toString();
}

// Pictures from meta tags, filled while the page is read; a later tag replaces
// the value of its slot.
struct PictureSlots {
  QString openGraph;
  QString twitter;
  QString thumbnail;
  QString structuredData;
};

// Compared in lower case: the value must start with http, and an address containing "blank."
// anywhere is refused.
bool isUsablePicture(QStringView value) {
  const QString lowered = value.toString().toLower();
  return lowered.startsWith(QLatin1String("http")) && !lowered.contains(QLatin1String("blank."));
}

// A tag qualifies by naming og:image in quotes, its &#x3A; escaped form, twitter:image, or
// thumbnail anywhere. The double-quoted content is tried first. The single-quoted content is read
// only when the double-quoted one is missing or unusable.
void readMetaPicture(QStringView tag, PictureSlots& pictures) {
  const bool openGraph = tag.contains(u"\"og:image\"") || tag.contains(u"'og:image'");
  const bool escapedOpenGraph = tag.contains(u"\"og&#x3A;image\"");
  if (!openGraph && !escapedOpenGraph && !tag.contains(u"twitter:image") && !tag.contains(u"thumbnail"))
    return;

  if (const auto value = PageScanner::quotedValue(tag, u"content=", u'"'); value && isUsablePicture(*value)) {
    // A plain og:image is tested before twitter:image, so a tag naming both fills the Open Graph
    // slot.
    if (tag.contains(u"og:image"))
      pictures.openGraph = value->toString();
    else if (tag.contains(u"twitter:image"))
      pictures.twitter = value->toString();
    else if (escapedOpenGraph)
      pictures.openGraph = htmlDecodedPlainText(value->toString());
    else
      pictures.thumbnail = value->toString();
    return;
  }
  if (const auto value = PageScanner::quotedValue(tag, u"content=", u'\'');
      value && isUsablePicture(*value)) {
    if (tag.contains(u"og:image"))
      pictures.openGraph = value->toString();
    else if (tag.contains(u"twitter:image"))
      pictures.twitter = value->toString();
    else
      pictures.thumbnail = value->toString();
  }
}

// Used for the Open Graph and thumbnail slots only; a Twitter picture is accepted by chosenPicture
// even when it is an SVG.
bool isMissingOrVector(const QString& picture) {
  return picture.isEmpty() || picture.endsWith(QLatin1String(".svg"));
}

// One structured-data picture address; fromGraph tells readStructuredData to keep reading later
// blocks.
struct StructuredDataPicture {
  QString address;
  // Found in an "@graph" list, where a later block may name a better picture.
  bool fromGraph = false;
};

// Tries the forms in this order: the image as text, an all-text array's first element, an image
// object's url, the first object of an array of objects, the first ImageObject in @graph, then the
// object itself as an ImageObject. For ImageObjects, contentUrl is preferred over url.
std::optional<StructuredDataPicture> structuredDataPicture(const QJsonObject& object) {
  const QJsonValue image = object.value(QStringLiteral("image"));
  if (image.isString()) return StructuredDataPicture{image.toString()};
  if (const auto first = firstText(image)) return StructuredDataPicture{*first};
  if (image.isObject())
    if (const auto url = textValue(image.toObject(), QStringLiteral("url")))
      return StructuredDataPicture{*url};
  if (const auto images = objectList(image); images && !images->isEmpty())
    if (const auto url = textValue(images->first(), QStringLiteral("url")))
      return StructuredDataPicture{*url};
  if (const auto graph = objectList(object.value(QStringLiteral("@graph")))) {
    for (const QJsonObject& element : *graph) {
      if (element.value(QStringLiteral("@type")).toString() != QLatin1String("ImageObject")) continue;
      std::optional<QString> url = textValue(element, QStringLiteral("contentUrl"));
      if (!url) url = textValue(element, QStringLiteral("url"));
      if (url) return StructuredDataPicture{*url, true};
    }
  }
  if (object.value(QStringLiteral("@type")).toString() == QLatin1String("ImageObject")) {
    std::optional<QString> url = textValue(object, QStringLiteral("contentUrl"));
    if (!url) url = textValue(object, QStringLiteral("url"));
    if (url) return StructuredDataPicture{*url};
  }
  return std::nullopt;
}

// A block that is a JSON array yields its first object, provided every element is an object. A
// parse error, an empty array or any other root gives nothing.
std::optional<QJsonObject> structuredDataObject(QStringView block) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(block.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  if (document.isObject()) return document.object();
  if (const auto objects = objectList(document.array()); objects && !objects->isEmpty())
    return objects->first();
  return std::nullopt;
}

// Walks ld+json script blocks in page order. Each found picture overwrites the slot, and the
// description is updated from the same block. A picture outside @graph stops the walk, while a
// graph picture lets later blocks replace it. A block that fails to parse or has no end also stops
// the walk.
void readStructuredData(const PageScanner& scanner, bool description, PictureSlots& pictures, QString& text) {
  static const QString marker = QStringLiteral("application/ld+json");
  static const QString closing = QStringLiteral("</script");
  qsizetype at = 0;
  while ((at = scanner.find(marker, at)) >= 0) {
    // The block starts after the first ">" following the marker, that is, after the end of the
    // script tag that names the type.
    const qsizetype tagEnd = scanner.page().indexOf(u'>', at);
    if (tagEnd < 0) return;
    const qsizetype end = scanner.find(closing, tagEnd + 1);
    if (end < 0) return;
    const std::optional<QJsonObject> object =
        structuredDataObject(scanner.page().sliced(tagEnd + 1, end - tagEnd - 1));
    if (!object) return;
    if (const auto picture = structuredDataPicture(*object)) {
      pictures.structuredData = picture->address;
      MetadataParser::jsonLDDescription(description, *object, text);
      if (!picture->fromGraph) return;
    }
    at = end + closing.size();
  }
}

// Keeps the longest description measured in graphemes, starting from what structured data gave.
// Any meta tag mentioning "description" competes, and it replaces the current text only when
// strictly longer. Example: a current 40-grapheme text stays against a 40-grapheme value but gives
// way to a 41-grapheme one.
void readMetaDescriptions(const PageScanner& scanner, QString& description) {
  qsizetype currentLength = graphemeCount(description);
  scanner.forEachTag(u"<meta ", [&](QStringView tag) {
    if (!tag.contains(u"description")) return;
    std::optional<QStringView> value = PageScanner::quotedValue(tag, u"content=", u'"');
    if (!value) value = PageScanner::quotedValue(tag, u"content=", u'\'');
    if (!value) return;
    const QString text = value->toString();
    const qsizetype length = graphemeCount(text);
    if (length <= currentLength) return;
    description = plainTextSummary(text).value_or(text);
    // Measured from the summary actually stored, which may be shorter than the raw value, so later
    // tags are compared against the stored text.
    currentLength = graphemeCount(description);
  });
}

// The first embedded "src":"…" value of the page.
QString embeddedSource(const PageScanner& scanner) {
  static const QString marker = QStringLiteral("\"src\":\"");
  const qsizetype at = scanner.find(marker);
  if (at < 0) return QString();
  const qsizetype start = at + marker.size();
  const qsizetype end = scanner.page().indexOf(u'"', start);
  return end < 0 ? QString() : scanner.page().sliced(start, end - start).toString();
}

// The preference runs as follows. For the thumbnail host, its thumbnail tag comes first, then an
// embedded http source. After that come structured data, Open Graph unless SVG, Twitter even if
// SVG, and the thumbnail unless SVG. Example: with Open Graph "a.svg" and Twitter "b.png", "b.png"
// is chosen. When no picture was asked for, all slots are empty and the result is nothing.
std::optional<QString> chosenPicture(const PageScanner& scanner, const PictureSlots& pictures, bool picture,
                                     const QString& host) {
  if (picture && host == kThumbnailSiteHost) {
    if (!pictures.thumbnail.isEmpty()) return pictures.thumbnail;
    const QString source = embeddedSource(scanner);
    if (source.startsWith(QLatin1String("http"))) return source;
  }
  if (!pictures.structuredData.isEmpty()) return pictures.structuredData;
  if (!isMissingOrVector(pictures.openGraph)) return pictures.openGraph;
  if (!pictures.twitter.isEmpty()) return pictures.twitter;
  if (!isMissingOrVector(pictures.thumbnail)) return pictures.thumbnail;
  return std::nullopt;
}

// A name whose only dot is its first character is not taken as having an extension. QUrl::fileName
// is the last path segment, so a query such as "?f=x.mp3" does not count.
bool isMediaAddress(const QUrl& url) {
  const QString fileName = url.fileName();
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot <= 0) return false;
  return mediaExtensions().contains(fileName.mid(dot + 1).toLower());
}

// A malformed address is answered at once, on the caller's thread, with empty metadata. Otherwise
// the request prefers cached data, caps the body at the page size limit and refuses constrained
// networks. The handler then runs on a pool thread.
void fetchPageMetadata(const QString& address, bool picture, bool description,
                       MetadataParser::PageMetadataHandler handler) {
  const std::optional<QUrl> url = UrlRules::url(address);
  if (!url) {
    handler(PageMetadata{});
    return;
  }
  UrlRequest request(*url);
  request.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
  request.setTimeoutInterval(MetadataParser::kPageTimeoutSeconds);
  request.setAllowsConstrainedNetworkAccess(false);
  request.setMaximumBodyBytes(MetadataParser::kMaximumPageBytes);
  // The handler is moved into the network callback and copied into the pool task together with the
  // response, body, error and flags, so all of them outlive this call.
  UrlSession::shared().dataTask(
      request, [=, handler = std::move(handler)](const UrlResponse& response, const QByteArray& body,
                                                 const std::optional<NetError>& error) {
        // Scanning a large page would hold up every other transfer on the network thread.
        QThreadPool::globalInstance()->start([=] {
          handler(MetadataParser::parsePageMetadata(body, response, error, picture, description, address));
        });
      });
}

}  // namespace

// Uses the server list read from the application resources. When that list is empty, no Mastodon
// profile is ever offered.
std::optional<MetadataParser::Candidates> MetadataParser::discoverFeeds(const QByteArray& page,
                                                                        const QString& pageAddress,
                                                                        bool authentication) {
  return discoverFeeds(page, pageAddress, authentication, mastodonServers());
}

std::optional<MetadataParser::Candidates> MetadataParser::discoverFeeds(
    const QByteArray& page, const QString& pageAddress, bool authentication,
    const QStringList& knownMastodonServers) {
  std::optional<Discovery> found =
      discoverFeedsWithFormats(page, pageAddress, authentication, knownMastodonServers);
  if (!found) return std::nullopt;
  return std::move(found->candidates);
}

// Feed-like links are searched only when the link tags gave no candidate. A Mastodon profile is
// added in either case, after the feeds, so it comes last.
std::optional<MetadataParser::Discovery> MetadataParser::discoverFeedsWithFormats(
    const QByteArray& page, const QString& pageAddress, bool authentication,
    const QStringList& knownMastodonServers) {
  const std::optional<QString> text = decodedPage(page);
  if (!text) return std::nullopt;
  const PageScanner scanner(*text);
  const QString title = pageTitle(scanner);
  CandidateList candidates(pageAddress, authentication);
  addAnnouncedFeeds(scanner, title, candidates);
  if (candidates.isEmpty()) addFeedLikeAddresses(scanner, title, candidates);
  addMastodonProfile(scanner, knownMastodonServers, candidates);
  return std::move(candidates).result();
}

// The identifier is checked before any request, so a bad link or an invalid directory answers
// synchronously with null. Any path in the directory address is replaced by "/lookup" with the
// query id=<identifier>. Transfer errors are not examined; the reply check alone decides.
void MetadataParser::lookupPodcast(const QString& link, PodcastLookupHandler handler, const QUrl& directory) {
  const std::optional<qint64> identifier = podcastIdentifier(link);
  if (!identifier || !directory.isValid()) {
    handler(nullptr);
    return;
  }
  QUrl url = directory;
  url.setPath(QStringLiteral("/lookup"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("id"), QString::number(*identifier));
  url.setQuery(query);
  UrlSession::shared().dataTask(
      UrlRequest(url), [handler = std::move(handler)](const UrlResponse& response, const QByteArray& body,
                                                      const std::optional<NetError>&) {
        handler(handlePodcastLookupReply(response, body));
      });
}

std::shared_ptr<const FeedlyResult> MetadataParser::handlePodcastLookupReply(const UrlResponse& response,
                                                                             const QByteArray& body) {
  // Only a 200 reply counts, and only if its body is JSON with an object root and a non-empty
  // "results" array made up entirely of objects. Only the first result is used.
  if (response.statusCode() != 200 || body.isEmpty()) return nullptr;
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return nullptr;
  const std::optional<QList<QJsonObject>> results =
      objectList(document.object().value(QStringLiteral("results")));
  if (!results || results->isEmpty()) return nullptr;
  const QJsonObject& podcast = results->first();

  const std::optional<QString> feedUrl = textValue(podcast, QStringLiteral("feedUrl"));
  const std::optional<QString> trackName = textValue(podcast, QStringLiteral("trackName"));
  // Both the feed address and the name must be text. Artwork, artist and directory page are
  // optional and become empty strings.
  if (!feedUrl || !trackName) return nullptr;
  QString icon;
  for (const QString& key : podcastArtworkKeys()) {
    if (const auto artwork = textValue(podcast, key)) {
      icon = *artwork;
      break;
    }
  }
  return std::make_shared<const FeedlyResult>(
      *trackName, *feedUrl, textValue(podcast, QStringLiteral("artistName")).value_or(QString()), icon,
      textValue(podcast, QStringLiteral("collectionViewUrl")).value_or(QString()), FeedType::rss, false,
      false, std::nullopt, std::nullopt);
}

// For media addresses this returns without calling the handler, so callers must not wait on it for
// them.
void MetadataParser::fetchArticleMetadata(const QString& address, bool picture, bool description,
                                          PageMetadataHandler handler) {
  if (isMediaAddress(QUrl(address))) return;
  fetchPageMetadata(address, picture, description, std::move(handler));
}

void MetadataParser::fetchItemMetadata(const QString& address, bool picture, bool description,
                                       PageMetadataHandler handler) {
  // Unlike the article path, the handler runs here on the caller's thread, so list rows still get
  // an answer.
  if (isMediaAddress(QUrl(address))) {
    handler(PageMetadata{std::nullopt, QString()});
    return;
  }
  fetchPageMetadata(address, picture, description, std::move(handler));
}

// Meta pictures are read first. Structured data is consulted only when they left no Twitter
// picture and no non-SVG Open Graph or thumbnail picture, and it may set the description too. Meta
// descriptions then run, except on the excluded host, and replace that description only when
// longer.
PageMetadata MetadataParser::parsePageMetadata(const QByteArray& body, const UrlResponse& response,
                                               const std::optional<NetError>& error, bool picture,
                                               bool description, const QString& pageAddress) {
  if (error || body.isEmpty() || response.statusCode() != 200) return PageMetadata{};
  const std::optional<QString> text = decodedPage(body);
  if (!text) return PageMetadata{};
  const PageScanner scanner(*text);
  // The host is taken from the requested address, not from the response.
  const QString host = QUrl(pageAddress).host();

  QString pageDescription;
  PictureSlots pictures;
  if (picture) {
    scanner.forEachTag(u"<meta ", [&](QStringView tag) { readMetaPicture(tag, pictures); });
    if (pictures.twitter.isEmpty() && isMissingOrVector(pictures.openGraph) &&
        isMissingOrVector(pictures.thumbnail))
      readStructuredData(scanner, description, pictures, pageDescription);
  }
  if (description && host != kRedditHost) readMetaDescriptions(scanner, pageDescription);
  return PageMetadata{chosenPicture(scanner, pictures, picture, host), pageDescription};
}

// Takes description, then articleBody, then the first WebPage in @graph that has a description; a
// WebPage without one is skipped. The text is shortened by plainTextSummary when that gives a
// result, and stored raw otherwise. When nothing is found, current is left untouched.
void MetadataParser::jsonLDDescription(bool description, const QJsonObject& object, QString& current) {
  if (!description) return;
  std::optional<QString> text = textValue(object, QStringLiteral("description"));
  if (!text) text = textValue(object, QStringLiteral("articleBody"));
  if (!text) {
    if (const auto graph = objectList(object.value(QStringLiteral("@graph")))) {
      for (const QJsonObject& element : *graph) {
        if (element.value(QStringLiteral("@type")).toString() != QLatin1String("WebPage")) continue;
        if ((text = textValue(element, QStringLiteral("description")))) break;
      }
    }
  }
  if (text) current = plainTextSummary(*text).value_or(*text);
}

}  // namespace tidewell
