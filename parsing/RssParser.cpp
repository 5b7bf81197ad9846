/*
 * Turns an RSS or RDF document into FeedData as the event-driven XML reader calls back. `parse`
 * picks the bytes to read, cleaned or not, and hands this object to readDocument. didStartElement
 * pushes each element onto `parseStack_` and clears the text buffer; didEndElement pops it and
 * stores the collected text according to the element and its parent. An item builds `tempItem_`,
 * and enclosure-like elements build `tempMedia_`, which endMedia attaches to the item or the
 * channel. Child tags inside titles, descriptions and encoded content are kept as text by
 * `currentContent_` instead of being handled as elements.
 */
#include "parsing/RssParser.h"

#include <QStringDecoder>

#include <array>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "parsing/ElementNameTable.h"
#include "parsing/FeedDates.h"
#include "parsing/FeedItemLimits.h"
#include "parsing/FeedTextRules.h"
#include "parsing/RecurringText.h"
#include "platform/xml/XmlParser.h"
#include "store/TextFunctions.h"

namespace tidewell {

namespace {

using Element = RssParser::Element;

std::optional<Element> elementNamed(std::string_view name) {
  // Built on first call; lookup is by exact qualified name, so "Title" or another namespace prefix
  // counts as unknown.
  static const auto elements = ElementNameTable(std::to_array<std::pair<std::string_view, Element>>({
      {"channel", Element::channel},
      {"title", Element::title},
      {"dc:title", Element::dcTitle},
      {"language", Element::language},
      {"dc:language", Element::dcLanguage},
      {"lastBuildDate", Element::lastBuildDate},
      {"pubDate", Element::pubDate},
      {"dc:date", Element::dcDate},
      {"link", Element::link},
      {"feedburner:origLink", Element::feedburnerOrigLink},
      {"rss:link", Element::rssLink},
      {"description", Element::description},
      {"dc:description", Element::dcDescription},
      {"content:encoded", Element::contentEncoded},
      {"dc:creator", Element::dcCreator},
      {"dc:publisher", Element::dcPublisher},
      {"guid", Element::guid},
      {"dc:identifier", Element::dcIdentifier},
      {"url", Element::url},
      {"thumb", Element::thumb},
      {"thumb_intermedia", Element::thumbIntermedia},
      {"image", Element::image},
      {"media:title", Element::mediaTitle},
      {"sy:updatePeriod", Element::syUpdatePeriod},
      {"sy:updateFrequency", Element::syUpdateFrequency},
      {"ttl", Element::ttl},
      {"og", Element::og},
      {"author", Element::author},
      {"name", Element::name},
      {"item", Element::item},
      {"rss:item", Element::rssItem},
      {"media:content", Element::mediaContent},
      {"enclosure", Element::enclosure},
      {"media:thumbnail", Element::mediaThumbnail},
      {"enc:enclosure", Element::encEnclosure},
      {"itunes:image", Element::itunesImage},
      {"atom:link", Element::atomLink},
      {"media:group", Element::mediaGroup},
  }));
  return elements.find(name);
}

// Elements whose value may be markup written as child elements.
bool holdsMarkup(Element element) {
  switch (element) {
    case Element::title:
    case Element::dcTitle:
    case Element::description:
    case Element::dcDescription:
    case Element::contentEncoded: return true;
    default: return false;
  }
}

// The file-name extension of an address taken as a path: what follows the last
// "." of its last "/"-separated part; nothing when there is no such ".". Read
// from UTF-8, where "/" and "." are never part of another character.
std::optional<std::string_view> pathExtension(std::string_view address) {
  const size_t slash = address.rfind('/');
  const std::string_view lastPart = slash == std::string_view::npos ? address : address.substr(slash + 1);
  const size_t dot = lastPart.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return lastPart.substr(dot + 1);
}

// Whether the text begins with the lower-case ASCII `prefix` in any case.
// Outside ASCII only the Kelvin sign lower-cases to a lone ASCII letter ("k"),
// so for a prefix without "k" this equals lower-casing the text first,
// without making the lower-cased copy.
bool startsWithAsciiFolded(QStringView text, QLatin1String prefix) {
  if (text.size() < prefix.size()) return false;
  for (qsizetype i = 0; i < prefix.size(); ++i) {
    // Only ASCII capitals are folded, and other units must equal the prefix as they stand;
    // "HTTPS:" begins with "http".
    char16_t unit = text[i].unicode();
    if (unit >= u'A' && unit <= u'Z') unit = char16_t(unit + (u'a' - u'A'));
    if (unit != prefix[i].unicode()) return false;
  }
  return true;
}

// Whether the text holds "http" in any case; no character other than the
// ASCII letters folds to "h", "t" or "p".
bool containsHttpFolded(QStringView text) {
  for (qsizetype at = 0; at + 4 <= text.size(); ++at)
    if (startsWithAsciiFolded(text.mid(at), QLatin1String("http"))) return true;
  return false;
}

const std::unordered_map<QString, qint64>& secondsPerPeriod() {
  // Keys are lower-case and are matched against the lower-cased period; a month counts as 30 days
  // and a year as 365.
  static const std::unordered_map<QString, qint64> periods = {
      {QStringLiteral("hourly"), 3600},    {QStringLiteral("daily"), 86400},
      {QStringLiteral("weekly"), 604800},  {QStringLiteral("monthly"), 2592000},
      {QStringLiteral("yearly"), 31536000},
  };
  return periods;
}

}  // namespace

RssParser::RssParser(QByteArray data, bool autoCorrectInvalidFeeds, QDateTime now)
    : data_(std::move(data)), autoCorrectInvalidFeeds_(autoCorrectInvalidFeeds), now_(std::move(now)) {}

std::optional<QDateTime> RssParser::parseDate(const QString& text) { return parseRssDate(text); }

// Each call starts from a fresh FeedData, and the cap is checked against the downloaded size even
// when cleaned bytes are read. On failure the partial feed is dropped. On success it is handed out
// and the member is left null, so a second call cannot return the same object.
std::shared_ptr<FeedData> RssParser::parse() {
  error_.reset();
  feedData_ = std::make_shared<FeedData>();
  error_ = readDocument(data_.size(), bytesToParse(), this);
  if (error_) {
    feedData_.reset();
    return nullptr;
  }
  FeedItemLimits::capOneLineFields(*feedData_);
  return std::exchange(feedData_, nullptr);
}

// With the preference on, a document that is not plain XML from its first
// byte, or that holds a bare " & ", is cleaned once; the bytes as downloaded
// are then not tried.
QByteArray RssParser::bytesToParse() const {
  // Bytes that are not valid UTF-8 are returned untouched, even with the preference on.
  if (!autoCorrectInvalidFeeds_) return data_;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder(data_);
  if (decoder.hasError()) return data_;
  // Example: "\n<rss>…Tom & Jerry…" fails this test, loses its leading newline and becomes "…Tom
  // &amp; Jerry…". A document that names ISO-8859 anywhere is rewritten as well.
  if (text.startsWith(u'<') && !text.contains(QLatin1String("ISO-8859"), Qt::CaseInsensitive) &&
      !text.contains(QLatin1String(" & ")))
    return data_;
  text = text.trimmed();
  text.remove(QLatin1String(" <> "));
  text.replace(QLatin1String(" & "), QLatin1String(" &amp; "));
  return text.toUtf8();
}

void RssParser::parserDidStartDocument(XmlParser&) {
  parseStack_.clear();
  // Room for a usual description from the start, instead of growing to it.
  currentContent_.reserve(1024);
}

// Only per-document scratch state is released; `feedData_` stays for `parse` to hand out.
void RssParser::parserDidEndDocument(XmlParser&) {
  parseStack_.clear();
  tempItem_.reset();
  tempMedia_.reset();
  currentContent_ = ElementText();
  tempUpdatePeriod_.clear();
}

void RssParser::didStartElement(XmlParser&, const XmlName& name, const XmlAttributes& attributes) {
  // While a markup-holding element is open, its child tags are appended to its text and go no
  // further. Otherwise the buffer is cleared so it collects only this element's own text.
  if (currentContent_.appendChildStart(name.qualifiedName, attributes)) return;
  currentContent_.clear();
  const std::optional<Element> element = elementNamed(name.qualifiedName);
  if (!element) {
    // Unknown elements are still pushed, so each end pops exactly its own start and parents stay
    // right.
    parseStack_.push_back(Element::other);
    return;
  }
  switch (*element) {
    case Element::item:
    case Element::rssItem:
      parseStack_.push_back(*element);
      // A new item replaces the previous one, which its own end already added to the feed.
      tempItem_ = std::make_shared<FeedItem>();
      return;
    case Element::mediaContent:
    case Element::enclosure:
    case Element::mediaThumbnail:
    case Element::encEnclosure:
    case Element::itunesImage:
      // One itunes:image anywhere marks the rest of the document as a podcast for endMedia.
      if (*element == Element::itunesImage) podcastDetected_ = true;
      parseStack_.push_back(*element);
      startMedia(*element, attributes);
      return;
    case Element::atomLink:
      // An atom:link fills the link only as a direct child of <item>, not of <rss:item>, and only
      // when no link is known yet.
      if (tempItem_ && !tempItem_->link && !parseStack_.empty() && parseStack_.back() == Element::item) {
        if (std::optional<QString> href = attributes.value("href")) tempItem_->link = std::move(*href);
      }
      parseStack_.push_back(*element);
      return;
    // media:group is not pushed, so the media inside it see the item as their parent.
    case Element::mediaGroup: return;
    default:
      parseStack_.push_back(*element);
      if (holdsMarkup(*element)) currentContent_.beginMarkup();
      return;
  }
}

void RssParser::startMedia(Element element, const XmlAttributes& attributes) {
  // A missing address attribute leaves `tempMedia_` as it was. Type strings come from
  // RecurringText, so a type repeated across articles is converted once.
  switch (element) {
    case Element::encEnclosure:
      if (std::optional<QString> resource = attributes.value("resource"))
        tempMedia_.emplace(std::move(*resource), std::nullopt, mediaType_.attribute(attributes, "type"),
                           std::nullopt, std::nullopt, false);
      return;
    case Element::itunesImage:
      if (const XmlAttribute* href = attributes.find("href")) {
        // An itunes:image has no type attribute; its type is the href's extension, such as "jpg",
        // with width and height 0.
        const std::optional<std::string_view> extension = pathExtension(href->value);
        tempMedia_.emplace(XmlParser::toString(href->value), std::nullopt,
                           extension ? mediaExtension_.get(*extension) : QString(), 0, 0, false);
      }
      return;
    default:
      if (std::optional<QString> url = attributes.value("url"))
        tempMedia_.emplace(std::move(*url), std::nullopt, mediaType_.attribute(attributes, "type"),
                           FeedTextRules::integerAttribute(attributes, "width"), FeedTextRules::integerAttribute(attributes, "height"),
                           false);
      return;
  }
}

void RssParser::didEndElement(XmlParser&, const XmlName& name) {
  // The closing tag of a child inside markup was added to the text and ends no element here.
  if (currentContent_.appendChildEnd(name.qualifiedName)) return;
  endElement(elementNamed(name.qualifiedName).value_or(Element::other));
}

void RssParser::endElement(Element element) {
  if (element == Element::mediaGroup) return;  // never pushed
  // Pops the element and takes its parent, here rather than in a function of
  // its own: an optional returned through memory stalls every element end.
  if (!parseStack_.empty()) parseStack_.pop_back();
  // The parent is whatever lies below the popped element, such as <item> for an item's <title>.
  const std::optional<Element> parent =
      parseStack_.empty() ? std::nullopt : std::optional<Element>(parseStack_.back());
  // Item fields are written only while an item is being built and is the direct parent.
  const bool itemParent = isItem(parent) && tempItem_;
  switch (element) {
    case Element::item:
    case Element::rssItem:
      if (tempItem_) feedData_->items.push_back(tempItem_);
      return;
    case Element::title:
    case Element::dcTitle:
      // Only an item's title is kept; titles elsewhere set nothing.
      if (itemParent) tempItem_->title = htmlDecodedPlainText(currentContent_.text());
      return;
    case Element::language:
    case Element::dcLanguage:
      if (parent == Element::channel && !currentContent_.isEmpty()) feedData_->language = currentContent_.text();
      return;
    case Element::lastBuildDate:
      // The first lastBuildDate of the document wins, wherever it sits.
      if (!feedData_->lastBuildDate) feedData_->lastBuildDate = parseDate(currentContent_.transientText());
      return;
    case Element::pubDate:
    case Element::dcDate: {
      const std::optional<QDateTime> date = parseDate(currentContent_.transientText());
      if (!date) return;
      // Every date counts toward the feed's date. Within an item, pubDate always replaces the date
      // while dc:date only fills it in, so with both present pubDate wins in either order.
      applyFeedDate(date);
      if (itemParent && (element == Element::pubDate || !tempItem_->pubDate)) tempItem_->pubDate = date;
      return;
    }
    case Element::link:
    case Element::rssLink:
      if (parent == Element::channel) {
        const QString link = currentContent_.text().trimmed();
        // A channel link is kept only when it starts with "http" in any case.
        if (link.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) feedData_->siteUrl = link;
      } else if (itemParent) {
        setItemLink(currentContent_.text());
      }
      return;
    case Element::description:
    case Element::dcDescription:
      if (itemParent) {
        setItemDescription(currentContent_.text());
      } else if (parent == Element::og && tempItem_ && tempItem_->summary && !tempItem_->content &&
                 !currentContent_.isEmpty()) {
        // Inside og, a non-empty description takes over the summary and the old summary becomes
        // the content, but only when the item has a summary and no content yet.
        tempItem_->content = tempItem_->summary;
        tempItem_->summary = currentContent_.text();
      }
      return;
    case Element::contentEncoded:
      if (itemParent) setItemContentEncoded(currentContent_.text());
      return;
    case Element::dcCreator:
    case Element::author:
    case Element::dcPublisher:
      if (itemParent) tempItem_->author = trimmedAuthor();
      return;
    case Element::name:
      if (parent == Element::author && tempItem_) tempItem_->author = trimmedAuthor();
      return;
    case Element::guid:
      if (itemParent && !currentContent_.isEmpty()) {
        const QString guid = currentContent_.text();
        tempItem_->guid = guid;
        if (!tempItem_->link && containsHttpFolded(guid))
          tempItem_->link = guid.trimmed();
      }
      return;
    case Element::dcIdentifier:
      // dc:identifier serves only as a fallback when no guid came before it.
      if (itemParent && !tempItem_->guid) tempItem_->guid = currentContent_.text().trimmed();
      return;
    case Element::url:
      // Only a <url> directly inside <channel> counts; one inside <image> has <image> as its
      // parent.
      if (parent == Element::channel) feedData_->feedIconUrl = currentContent_.text().trimmed();
      return;
    case Element::mediaContent:
    case Element::enclosure:
    case Element::encEnclosure:
    case Element::mediaThumbnail:
    case Element::itunesImage: endMedia(parent); return;
    case Element::thumb:
    case Element::thumbIntermedia: {
      const QString address = currentContent_.text();
      if (!itemParent || !address.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) return;
      // The large picture of the two comes first; the merge takes the first.
      if (element == Element::thumb)
        tempItem_->medias.emplace_back(address, std::nullopt, std::nullopt, 180, 180, false);
      else
        tempItem_->medias.emplace(tempItem_->medias.begin(), address, std::nullopt, std::nullopt, 320, 480,
                                  false);
      return;
    }
    case Element::mediaTitle:
      if (parent == Element::mediaContent && tempMedia_) tempMedia_->title = currentContent_.text();
      return;
    case Element::syUpdatePeriod:
      // The period is held until sy:updateFrequency arrives; a frequency met before any period is
      // ignored.
      if (parent == Element::channel) tempUpdatePeriod_ = currentContent_.text();
      return;
    case Element::syUpdateFrequency:
      if (parent == Element::channel) setUpdateFrequency(currentContent_.transientText());
      return;
    case Element::ttl:
      // The ttl and the update frequency write the same interval, so whichever comes later in the
      // document wins.
      if (parent == Element::channel) setTtl(currentContent_.transientText());
      return;
    case Element::feedburnerOrigLink:
      // Only a direct child of <item> counts, not one of <rss:item>.
      if (parent == Element::item && tempItem_) tempItem_->related = currentContent_.text();
      return;
    case Element::channel:
    case Element::og:
    case Element::image:
    case Element::atomLink:
    case Element::mediaGroup:
    case Element::other: return;
  }
}

const QString& RssParser::trimmedAuthor() {
  // Keyed on the raw bytes: an author equal to the previous one returns the same string without
  // trimming or converting again.
  return author_.get(currentContent_.bytes(), [this] { return currentContent_.text().trimmed(); });
}

// The feed's date is the latest date of the whole document that is not in the
// future, whether it belongs to the channel or to an article.
void RssParser::applyFeedDate(const std::optional<QDateTime>& date) {
  // Example: with now at noon, dates of 9:00, 11:00 and 13:00 leave 11:00, since the future 13:00
  // is skipped.
  if (date && (!feedData_->pubDate || *date > *feedData_->pubDate) && *date <= now_) feedData_->pubDate = date;
}

void RssParser::setItemLink(const QString& text) {
  const QString link = text.trimmed();
  const std::optional<QString>& site = feedData_->siteUrl;
  // A path such as "/post/1" is completed against an http site address; when completion gives
  // nothing, the link keeps its earlier value.
  if (link.startsWith(u'/') && site && site->startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
    if (std::optional<QString> completed = FeedTextRules::completedLink(link, *site))
      tempItem_->link = std::move(completed);
  } else {
    tempItem_->link = link;
  }
  // Tested on the trimmed link as written, even when it was a relative path.
  detectPodcastLink(link);
  // The untrimmed text serves as the guid when no guid came before it.
  if (!tempItem_->guid) tempItem_->guid = text;
}

void RssParser::detectPodcastLink(const QString& link) {
  struct Trait {
    std::initializer_list<QLatin1String> extensions;
    QLatin1String type;
  };
  static const Trait traits[] = {
      {{QLatin1String(".mp3"), QLatin1String(".m4a"), QLatin1String(".aac")}, QLatin1String("audio")},
      {{QLatin1String(".mp4"), QLatin1String(".m4v"), QLatin1String(".m3u8")}, QLatin1String("video")},
  };
  // One pass over the link's dots for all extensions, in any case.
  bool found[std::size(traits)] = {};
  const QStringView text(link);
  // Each dot starts a candidate, so "ep.MP3" and "ep.mp3.html" both count as audio.
  for (qsizetype dot = text.indexOf(u'.'); dot >= 0; dot = text.indexOf(u'.', dot + 1)) {
    const QStringView rest = text.mid(dot);
    for (size_t trait = 0; trait < std::size(traits); ++trait)
      for (QLatin1String extension : traits[trait].extensions)
        if (startsWithAsciiFolded(rest, extension)) found[trait] = true;
  }
  for (size_t trait = 0; trait < std::size(traits); ++trait) {
    if (!found[trait]) continue;
    podcastDetected_ = true;
    // Audio is checked first, so a link matching both kinds gets type "audio"; an item that
    // already has a podcast keeps it.
    if (!tempItem_->podcast && tempItem_->link) {
      tempItem_->podcast = tempItem_->link;
      tempItem_->podcastType = QString(traits[trait].type);
    }
  }
}

void RssParser::setItemDescription(const QString& text) {
  tempItem_->summary = text;
  // Each description replaces the summary, but content is derived from it only when none is set
  // yet.
  if (!tempItem_->content) tempItem_->content = FeedTextRules::contentFromDescription(text);
}

void RssParser::setItemContentEncoded(const QString& text) {
  if (tempItem_->content) {
    // Existing content is replaced only when FeedTextRules::hasMoreCharacters holds for the new
    // text; with no content yet, any non-empty text is taken.
    if (FeedTextRules::hasMoreCharacters(text, *tempItem_->content)) tempItem_->content = text;
  } else if (!text.isEmpty()) {
    tempItem_->content = text;
  }
}

void RssParser::endMedia(std::optional<Element> parent) {
  // Inside <channel>, the media's address becomes the feed icon and no media entry is kept.
  if (parent == Element::channel) {
    if (tempMedia_) {
      feedData_->feedIconUrl = std::move(tempMedia_->url);
      tempMedia_.reset();
    }
    return;
  }
  if (!isItem(parent) || !tempMedia_) return;
  if (tempItem_) {
    // Lower-cased only when kept: no other character lower-cases to the
    // letters of "audio" or "video".
    const QStringView type = tempMedia_->type ? QStringView(*tempMedia_->type) : QStringView();
    // Detection needs an earlier itunes:image or media link in the document. A type of
    // "Audio/MPEG" then gives the podcast type "audio/mpeg", and each later audio or video media
    // replaces it.
    if (podcastDetected_ && (startsWithAsciiFolded(type, QLatin1String("audio")) ||
                             startsWithAsciiFolded(type, QLatin1String("video")))) {
      tempItem_->podcast = tempMedia_->url;
      tempItem_->podcastType = tempMedia_->type->toLower();
    }
    // Most articles with media have two (a picture and an enclosure).
    if (tempItem_->medias.empty()) tempItem_->medias.reserve(2);
    tempItem_->medias.push_back(std::move(*tempMedia_));
  }
  tempMedia_.reset();
}

// A frequency of zero or less, or one that is no integer, names no interval.
void RssParser::setUpdateFrequency(const QString& text) {
  // Example: a "Daily" period with frequency 2 gives 86400 / 2 = 43200 seconds. The period is
  // consumed either way.
  if (tempUpdatePeriod_.isEmpty()) return;
  const std::optional<qint64> frequency = FeedTextRules::integerOf(text);
  const auto period = secondsPerPeriod().find(tempUpdatePeriod_.toLower());
  if (frequency && *frequency > 0 && period != secondsPerPeriod().end())
    feedData_->refreshInterval = period->second / *frequency;
  tempUpdatePeriod_.clear();
}

// A negative time to live, or one whose seconds do not fit, names no interval.
void RssParser::setTtl(const QString& text) {
  const std::optional<qint64> minutes = FeedTextRules::integerOf(text);
  // The bound keeps the multiplication from overflowing; 30 minutes gives 1800 seconds.
  if (minutes && *minutes >= 0 && *minutes <= std::numeric_limits<qint64>::max() / 60)
    feedData_->refreshInterval = *minutes * 60;
}

}  // namespace tidewell
