/*
 * Runs the reader over a document with the checker as its delegate and fills a FeedCheckResult
 * from the events. Element starts set the format and count articles; element ends keep the first
 * date, title, description and picture of each kind. On the second article, or at the document's
 * end, finishCheck picks the updated date for the format found and stops the reader.
 */
#include "parsing/FeedChecker.h"

#include <QStringDecoder>

#include "parsing/AtomParser.h"
#include "parsing/FeedDates.h"
#include "parsing/FeedTextRules.h"
#include "parsing/Parser.h"
#include "platform/xml/XmlParser.h"
#include "store/TextFunctions.h"

namespace tidewell {

namespace {

// Only `text` is lowered, and only ASCII letters, so `lowerCase` must already be lower case: "RSS"
// matches "rss", but nothing matches "RSS".
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char character = text[i];
    if (character >= 'A' && character <= 'Z') character = char(character - 'A' + 'a');
    if (character != lowerCase[i]) return false;
  }
  return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  // Written as start + length <= size so that a needle longer than the text ends the loop at once
  // instead of wrapping around.
  for (size_t start = 0; start + lowerCase.size() <= text.size(); ++start)
    if (equalsIgnoringCase(text.substr(start, lowerCase.size()), lowerCase)) return true;
  return false;
}

}  // namespace

FeedCheckResult FeedChecker::check(const QByteArray& data) {
  // Every field starts over, so nothing from an earlier call carries into this result.
  checkResult_ = FeedCheckResult();
  lastBuildDate_.reset();
  pubDate_.reset();
  updated_.reset();
  currentContent_ = ElementText();
  itemCounter_ = 0;
  // A document above the limit is never read and comes back unidentified.
  if (data.size() > Parser::maximumDocumentSize) return checkResult_;

  QByteArray bytes = data;
  if (autoCorrectInvalidFeeds_) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    // The text is trimmed only when all of it decodes as UTF-8 and it does not start with '<'; for
    // example "\n  <rss>" becomes "<rss>".
    if (!decoder.hasError() && !text.startsWith(u'<')) bytes = text.trimmed().toUtf8();
  }
  XmlParser parser(bytes, true);
  parser.setDelegate(this);
  parser.parse();
  return checkResult_;
}

std::optional<QDateTime> FeedChecker::parseDate(const QString& text) {
  static const QStringList patterns = rfc822DateFormats() + rfc3339DateFormats();
  return parseDateWithPatterns(text, patterns);
}

void FeedChecker::didStartElement(XmlParser& parser, const XmlName& name, const XmlAttributes& attributes) {
  // Child elements of a title or description are part of its text.
  if (currentContent_.appendChildStart(name.qualifiedName, attributes)) return;
  // Each element starts a fresh text, so an end sees only its own characters.
  currentContent_.clear();
  const std::string_view local = name.localName;
  if (local == "title" || local == "description") currentContent_.beginMarkup();
  if (local == "title") titleIsText_ = FeedTextRules::declaresPlainText(attributes);
  if (equalsIgnoringCase(local, "rss") || equalsIgnoringCase(local, "rdf")) {
    checkResult_.feedFormat = FeedFormat::rss;
  } else if (equalsIgnoringCase(local, "feed")) {
    // A feed element outside a namespace containing "atom" leaves the format as it was.
    if (containsIgnoringCase(name.namespaceUri, "atom")) checkResult_.feedFormat = FeedFormat::atom;
  } else if (equalsIgnoringCase(local, "item") || equalsIgnoringCase(local, "entry")) {
    // The head ends where the second article begins; the first article's elements are still read.
    if (++itemCounter_ == 2) {
      finishCheck();
      parser.abortParsing();
    }
  } else if (equalsIgnoringCase(name.qualifiedName, "itunes:image")) {
    // The first image found wins, here and for every value kept below.
    if (!checkResult_.icon) checkResult_.icon = attributes.value("href");
  }
}

void FeedChecker::didEndElement(XmlParser&, const XmlName& name) {
  if (currentContent_.appendChildEnd(name.qualifiedName)) return;
  const std::string_view local = name.localName;
  // These names are matched case-sensitively, unlike the format names above.
  if (local == "pubDate") {
    if (!pubDate_) pubDate_ = parseDate(currentContent_.text());
  } else if (local == "lastBuildDate") {
    if (!lastBuildDate_) lastBuildDate_ = parseDate(currentContent_.text());
  } else if (local == "updated") {
    if (!updated_) updated_ = AtomParser::parseDate(currentContent_.text());
  } else if (local == "title") {
    if (!checkResult_.title) checkResult_.title = titleText();
  } else if (local == "description") {
    if (!checkResult_.description) checkResult_.description = currentContent_.text();
  } else if (local == "url") {
    if (!checkResult_.icon) checkResult_.icon = currentContent_.text();
  }
}

// A title typed "text" is taken as written, angle brackets and all.
std::optional<QString> FeedChecker::titleText() const {
  // Unless the title declares plain text and held no child elements, its markup is reduced to
  // plain text.
  if (!titleIsText_ || currentContent_.markupHadChildren()) return plainTextSummary(currentContent_.text());
  if (currentContent_.isEmpty()) return std::nullopt;
  return currentContent_.text().simplified();
}

void FeedChecker::parserDidEndDocument(XmlParser& parser) {
  // Reached by documents with fewer than two articles.
  finishCheck();
  parser.abortParsing();
}

void FeedChecker::finishCheck() {
  switch (checkResult_.feedFormat) {
    // An RSS feed's lastBuildDate wins over its pubDate.
    case FeedFormat::rss: checkResult_.updatedDate = lastBuildDate_ ? lastBuildDate_ : pubDate_; break;
    case FeedFormat::atom: checkResult_.updatedDate = updated_; break;
    case FeedFormat::unidentified: break;
  }
}

}  // namespace tidewell
