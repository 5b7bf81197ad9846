/*
 * Parses an Atom document into FeedData through an event-driven XML reader with this object as
 * delegate. parse resets the state, reads the bytes and, on success, caps the one-line fields and
 * hands over the result. The start and end handlers map qualified names to Element values and keep
 * a stack of the known elements that are open. Text goes through currentContent_, which gathers
 * the child elements of title, summary and content as markup. An entry builds tempItem_, links and
 * thumbnails build tempMedia_, and endElement places each value according to the parent on the
 * stack.
 */
#include "parsing/AtomParser.h"

#include <array>
#include <string_view>
#include <utility>

#include "parsing/ElementNameTable.h"
#include "parsing/FeedDates.h"
#include "parsing/FeedItemLimits.h"
#include "parsing/FeedTextRules.h"
#include "platform/xml/XmlParser.h"
#include "store/TextFunctions.h"

namespace tidewell {

namespace {

using Element = AtomParser::Element;

std::optional<Element> elementNamed(std::string_view name) {
  // Built once on the first call; names match as written, prefix included, so a media element
  // under another prefix is not recognised.
  static const auto elements = ElementNameTable(std::to_array<std::pair<std::string_view, Element>>({
      {"feed", Element::feed},
      {"entry", Element::entry},
      {"source", Element::source},
      {"title", Element::title},
      {"updated", Element::updated},
      {"published", Element::published},
      {"author", Element::author},
      {"name", Element::name},
      {"summary", Element::summary},
      {"content", Element::content},
      {"id", Element::id},
      {"icon", Element::icon},
      {"media:description", Element::mediaDescription},
      {"link", Element::link},
      {"media:thumbnail", Element::mediaThumbnail},
  }));
  // An unknown name gives nullopt and is neither pushed nor handled.
  return elements.find(name);
}

// Text constructs whose value may be markup written as child elements (type
// "xhtml", or HTML that was not escaped).
bool holdsMarkup(Element element) {
  return element == Element::title || element == Element::summary || element == Element::content;
}

// Whether the UTF-8 text equals the lower-case ASCII `word` in any case.
// Outside ASCII only the Kelvin sign lower-cases to a lone ASCII letter ("k"),
// so for words without "k" this equals lower-casing the text first, without
// making a string of it.
bool equalsAsciiFolded(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char unit = text[i];
    if (unit >= 'A' && unit <= 'Z') unit = char(unit + ('a' - 'A'));
    if (unit != word[i]) return false;
  }
  return true;
}

}  // namespace

AtomParser::AtomParser(QByteArray data, QDateTime now) : data_(std::move(data)), now_(std::move(now)) {}

std::optional<QDateTime> AtomParser::parseDate(const QString& text) { return parseAtomDate(text); }

std::shared_ptr<FeedData> AtomParser::parse() {
  error_.reset();
  feedData_ = std::make_shared<FeedData>();
  // error_ and feedData_ are set fresh on each call, so one parser can parse again.
  error_ = readDocument(data_.size(), data_, this);
  if (error_) {
    // On error, any partial result is dropped and nullptr is returned.
    feedData_.reset();
    return nullptr;
  }
  FeedItemLimits::capOneLineFields(*feedData_);
  // Hands the data to the caller and leaves feedData_ null after parse returns.
  return std::exchange(feedData_, nullptr);
}

QString AtomParser::resolveLink(const QString& href) const {
  // Only links starting with '/' are completed, and only once a feed-level alternate link has set
  // the site URL; before that "/a" stays "/a". If completion gives nothing, the href is kept.
  if (!href.startsWith(u'/') || !feedData_ || !feedData_->siteUrl) return href;
  return FeedTextRules::completedLink(href, *feedData_->siteUrl).value_or(href);
}

void AtomParser::parserDidStartDocument(XmlParser&) {
  parseStack_.clear();
  // Room for a usual summary from the start, instead of growing to it.
  currentContent_.reserve(1024);
}

void AtomParser::parserDidEndDocument(XmlParser&) {
  parseStack_.clear();
  tempItem_.reset();
  tempMedia_.reset();
  currentContent_ = ElementText();
}

void AtomParser::didStartElement(XmlParser&, const XmlName& name, const XmlAttributes& attributes) {
  // While a markup-holding element is open, its children are taken as text and not as Atom
  // elements.
  if (currentContent_.appendChildStart(name.qualifiedName, attributes)) return;
  // Text gathered before a new known element starts is dropped, so each element's value holds only
  // its own text.
  currentContent_.clear();
  const std::optional<Element> element = elementNamed(name.qualifiedName);
  if (!element) return;
  switch (*element) {
    case Element::feed:
      if (std::optional<QString> language = attributes.value("xml:lang")) feedData_->language = std::move(language);
      break;
    case Element::entry: tempItem_ = std::make_shared<FeedItem>(); break;
    case Element::title: titleIsText_ = FeedTextRules::declaresPlainText(attributes); break;
    case Element::link: startLink(attributes); break;
    case Element::mediaThumbnail:
      // A thumbnail without a url attribute makes no media.
      if (std::optional<QString> url = attributes.value("url"))
        tempMedia_.emplace(std::move(*url), std::nullopt, mediaType_.attribute(attributes, "type"),
                           FeedTextRules::integerAttribute(attributes, "width"), FeedTextRules::integerAttribute(attributes, "height"),
                           false);
      break;
    default: break;
  }
  // Pushed for every known element, even those with no start action, so the stack mirrors the open
  // known elements.
  parseStack_.push_back(*element);
  if (holdsMarkup(*element)) currentContent_.beginMarkup();
}

void AtomParser::startLink(const XmlAttributes& attributes) {
  const std::optional<QString> href = attributes.value("href");
  // A link with no href, or with no known element open, is ignored.
  if (!href || parseStack_.empty()) return;
  const XmlAttribute* rel = attributes.find("rel");
  // A missing rel gives an empty relation, which matches none of the words below, so the entry
  // link still comes from the fallback at the end.
  const std::string_view relation = rel ? rel->value : std::string_view();
  // At feed level only an alternate link counts; it becomes the site URL that resolveLink uses for
  // the entry links that follow.
  if (parseStack_.back() == Element::feed) {
    if (equalsAsciiFolded(relation, "alternate")) feedData_->siteUrl = *href;
    return;
  }
  if (parseStack_.back() != Element::entry || !tempItem_) return;
  const QString address = resolveLink(*href);
  if (equalsAsciiFolded(relation, "alternate")) {
    tempItem_->link = address;
  } else if (equalsAsciiFolded(relation, "related")) {
    tempItem_->related = address;
  } else if (equalsAsciiFolded(relation, "enclosure")) {
    // An enclosure without a type makes no media.
    if (std::optional<QString> type = mediaType_.attribute(attributes, "type"))
      tempMedia_.emplace(address, std::nullopt, std::move(type), FeedTextRules::integerAttribute(attributes, "width"),
                         FeedTextRules::integerAttribute(attributes, "height"), false);
  }
  // A related or enclosure link serves as the entry's link until an alternate one comes.
  if (!tempItem_->link) tempItem_->link = address;
}

void AtomParser::didEndElement(XmlParser&, const XmlName& name) {
  if (currentContent_.appendChildEnd(name.qualifiedName)) return;
  if (const std::optional<Element> element = elementNamed(name.qualifiedName)) endElement(*element);
}

void AtomParser::endElement(Element element) {
  // Media from a link is attached when the link closes; if no item exists, it is dropped.
  if (element == Element::link && tempMedia_) {
    if (tempItem_) tempItem_->medias.push_back(std::move(*tempMedia_));
    tempMedia_.reset();
  }
  if (!parseStack_.empty()) parseStack_.pop_back();
  // Read after the pop, so parent is the element enclosing the one that just ended.
  const std::optional<Element> parent =
      parseStack_.empty() ? std::nullopt : std::optional<Element>(parseStack_.back());
  // Used for name, whose entry is two levels up: entry, then author, then name.
  const bool entryGrandparent = parseStack_.size() >= 2 && parseStack_[parseStack_.size() - 2] == Element::entry;
  const bool entryParent = parent == Element::entry && tempItem_;

  switch (element) {
    case Element::entry:
      if (tempItem_) feedData_->items.push_back(tempItem_);
      return;
    case Element::title:
      if (entryParent) {
        const QString title = titleText();
        // An empty title is stored as nullopt rather than an empty string.
        tempItem_->title = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
      } else if (parent == Element::source && tempItem_ && !tempItem_->author) {
        const QString title = titleText();
        if (!title.isEmpty()) tempItem_->author = title;
      }
      return;
    case Element::published:
    case Element::updated: applyDate(element, parent); return;
    case Element::name:
      if (entryGrandparent && tempItem_) {
        const QString& name =
            author_.get(currentContent_.bytes(), [this] { return htmlDecodedPlainText(currentContent_.text()); });
        if (!name.isEmpty()) tempItem_->author = name;
      }
      return;
    case Element::summary:
      // Summary and content keep their text as gathered, markup included.
      if (entryParent) tempItem_->summary = currentContent_.text();
      return;
    case Element::content:
      if (entryParent) tempItem_->content = currentContent_.text();
      return;
    case Element::id:
      if (entryParent) tempItem_->guid = currentContent_.text();
      return;
    case Element::icon:
      if (parent == Element::feed) feedData_->feedIconUrl = currentContent_.text();
      return;
    case Element::mediaThumbnail:
      if (entryParent && tempMedia_) {
        tempItem_->medias.push_back(std::move(*tempMedia_));
        tempMedia_.reset();
      }
      return;
    case Element::mediaDescription:
      // A media description fills the content only while none is set; a content element read later
      // still replaces it.
      if (entryParent && !tempItem_->content)
        tempItem_->content = FeedTextRules::contentFromDescription(currentContent_.text());
      return;
    case Element::feed:
    case Element::source:
    case Element::author:
    case Element::link: return;
  }
}

// A title typed "text" is taken as written, angle brackets and all; child
// elements make it markup all the same.
QString AtomParser::titleText() const {
  if (titleIsText_ && !currentContent_.markupHadChildren())
    return FeedTextRules::singleLineText(currentContent_.text());
  return htmlDecodedPlainText(currentContent_.text());
}

// The feed's date is the first readable date of the document that is not in
// the future; an entry's date is its published date, else its updated date.
void AtomParser::applyDate(Element element, std::optional<Element> parent) {
  // Empty text leaves both dates as they are.
  if (currentContent_.isEmpty()) return;
  const std::optional<QDateTime> date = parseDate(currentContent_.transientText());
  if (!date) return;
  // Checked for every date element, including those of entries: with now at noon, an updated date
  // of tomorrow is skipped and a later one of yesterday is taken.
  if (!feedData_->pubDate && *date <= now_) feedData_->pubDate = date;
  // A published date always replaces the entry's date; an updated date applies only while none is
  // set, so a published date after an updated one still wins.
  if (parent == Element::entry && tempItem_ && (element == Element::published || !tempItem_->pubDate))
    tempItem_->pubDate = date;
}

}  // namespace tidewell
