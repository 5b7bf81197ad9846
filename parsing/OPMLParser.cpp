/*
 * Reads an OPML document with the event-driven XML reader and keeps each feed outline as an
 * OPMLItem tagged with the name and position of the folder around it. `main` refuses empty or
 * oversized content, then lets the reader call didStartElement and didEndElement. These keep a
 * stack of open outlines, so a closing folder restores the category that was current before it.
 * Feeds whose address UrlRules accepts go to the result list, and other feeds that name an address
 * go to the refused list. `finished_` lets at most one of the two closures run per call of `main`.
 */
#include "parsing/OPMLParser.h"

#include <algorithm>

#include "parsing/Parser.h"
#include "platform/text/UrlRules.h"
#include "platform/xml/XmlParser.h"

namespace tidewell {

namespace {

// Lower-cases a name so the comparisons below ignore case; "xmlUrl" and "XMLURL" both become
// "xmlurl".
QString lowerCased(std::string_view text) {
  return XmlParser::toString(text).toLower();
}

// A prefix test, so any element whose name begins with "outline", in any case, counts as an
// outline.
bool isOutline(std::string_view name) {
  return lowerCased(name).startsWith(QLatin1String("outline"));
}

}  // namespace

OPMLParser::OPMLParser(std::optional<QString> content)
    : callback_([](const std::vector<std::shared_ptr<OPMLItem>>&) {}),
      onFailure_([](const ParserError&) {}),
      content_(std::move(content)) {}

OPMLParser& OPMLParser::withCallback(
    std::function<void(const std::vector<std::shared_ptr<OPMLItem>>&)> callback) {
  callback_ = std::move(callback);
  return *this;
}

OPMLParser& OPMLParser::withOnFailure(std::function<void(const ParserError&)> onFailure) {
  onFailure_ = std::move(onFailure);
  return *this;
}

ParserError OPMLParser::notOPMLError() {
  return ParserError{errorDomain, notOPMLCode, QStringLiteral("Could not import the selected file"),
                     QStringLiteral("Only files that comply to the official OPML standards are importable")};
}

void OPMLParser::main() {
  items_.clear();
  finished_ = false;
  // An empty file must still answer, or the import waits for ever.
  if (!content_ || content_->isEmpty()) return fail(notOPMLError());
  // The size cap is applied to the UTF-8 bytes of the text, not to its character count.
  const QByteArray bytes = content_->toUtf8();
  if (bytes.size() > Parser::maximumDocumentSize)
    return fail(ParserError::fromXmlError(Parser::documentTooLargeError()));

  XmlParser parser(bytes, false);
  parser.setDelegate(this);
  // A failed read marks the document as not OPML and reports the reader's error, or an empty
  // XmlError when there is none.
  if (!parser.parse()) {
    isOPML_ = false;
    fail(ParserError::fromXmlError(parser.error().value_or(XmlError{})));
  }
}

// The first outcome wins: once either closure has run, later failures are dropped.
void OPMLParser::fail(const ParserError& error) {
  if (finished_) return;
  finished_ = true;
  onFailure_(error);
}

bool OPMLParser::stopWhenCancelled(XmlParser& parser) {
  if (!cancelled_) return false;
  parser.abortParsing();
  return true;
}

void OPMLParser::didStartElement(XmlParser& parser, const XmlName& name, const XmlAttributes& attributes) {
  if (stopWhenCancelled(parser)) return;
  // The <opml> root switches outline handling on; outlines met before it are ignored.
  if (lowerCased(name.qualifiedName) == QLatin1String("opml")) isOPML_ = true;
  if (!isOPML_ || !isOutline(name.qualifiedName)) return;
  if (isFolderOutline(attributes)) {
    openFolder(attributes);
  } else {
    openOutlines_.push_back({false, currentCategory_, currentCategoryOrder_});
    addFeed(attributes);
  }
}

// A folder carries one or two attributes, among them its name ("text", or
// "title" without "xmlUrl"). An outline with an address is always a feed.
bool OPMLParser::isFolderOutline(const XmlAttributes& attributes) {
  if (attributes.count() < 1 || attributes.count() > 2) return false;
  for (const XmlAttribute& attribute : attributes)
    if (lowerCased(attribute.name) == QLatin1String("xmlurl") && !attribute.value.empty()) return false;
  return attributes.contains("text") || (attributes.contains("title") && !attributes.contains("xmlUrl"));
}

void OPMLParser::openFolder(const XmlAttributes& attributes) {
  // The entry saves the enclosing category and position for didEndElement to restore. A folder
  // whose text and title are both empty keeps the enclosing category.
  openOutlines_.push_back({true, currentCategory_, currentCategoryOrder_});
  const QString text = attributes.value("text").value_or(QString());
  const QString title = attributes.value("title").value_or(QString());
  if (!text.isEmpty())
    currentCategory_ = text;
  else if (!title.isEmpty())
    currentCategory_ = title;
  if (currentCategory_.isEmpty()) return;
  // A folder name met again keeps the position it was first given.
  const qsizetype known = categories_.indexOf(currentCategory_);
  // Example: with categories ["Tech", "News"], a second "Tech" folder gets position 1 and a new
  // "Art" folder gets position 3.
  if (known >= 0) {
    currentCategoryOrder_ = int(known + 1);
  } else {
    categories_ << currentCategory_;
    currentCategoryOrder_ = int(categories_.size());
  }
}

void OPMLParser::addFeed(const XmlAttributes& attributes) {
  auto item = std::make_shared<OPMLItem>();
  // Set for any xmlUrl attribute, even an empty one, so such a feed goes to the refused list. A
  // feed with no xmlUrl attribute goes to neither list.
  bool namesAddress = false;
  for (const XmlAttribute& attribute : attributes) {
    const QString name = lowerCased(attribute.name);
    if (name == QLatin1String("xmlurl")) namesAddress = true;
    if (attribute.value.empty()) continue;
    const QString value = XmlParser::toString(attribute.value);
    if (name == QLatin1String("xmlurl")) {
      item->xmlURL = value;
    } else if (name == QLatin1String("tags")) {
      QStringList tags = value.split(u',');
      for (QString& tag : tags) tag = tag.trimmed();
      item->tags = tags;
    } else if (name == QLatin1String("query")) {
      item->query = value;
    } else if (name == QLatin1String("title") || name == QLatin1String("text")) {
      item->title = value;
    } else if (name == QLatin1String("summary") || name == QLatin1String("description")) {
      item->summary = value;
    } else if (name == QLatin1String("htmlurl")) {
      item->htmlUrl = value;
    }
  }
  item->category = currentCategory_;
  item->categoryOrder = currentCategoryOrder_;
  if (item->xmlURL && UrlRules::url(*item->xmlURL))
    items_.push_back(std::move(item));
  else if (namesAddress)
    refused_.push_back(std::move(item));
}

// A closing folder gives its feeds' place back to the folder around it.
void OPMLParser::didEndElement(XmlParser& parser, const XmlName& name) {
  if (stopWhenCancelled(parser)) return;
  if (!isOutline(name.qualifiedName) || openOutlines_.empty()) return;
  const OpenOutline closing = openOutlines_.back();
  openOutlines_.pop_back();
  if (!closing.isFolder) return;
  currentCategory_ = closing.enclosingCategory;
  // The position returns to the enclosing folder's only while some folder is still open; after the
  // outermost folder closes, the position stays that folder's.
  const bool insideFolder = std::any_of(openOutlines_.begin(), openOutlines_.end(),
                                        [](const OpenOutline& outline) { return outline.isFolder; });
  if (insideFolder) currentCategoryOrder_ = closing.enclosingCategoryOrder;
}

void OPMLParser::parserDidEndDocument(XmlParser&) {
  // A document that never had an <opml> element fails even when it was well-formed XML.
  if (!isOPML_) return fail(notOPMLError());
  if (finished_) return;
  finished_ = true;
  callback_(items_);
}

}  // namespace tidewell
