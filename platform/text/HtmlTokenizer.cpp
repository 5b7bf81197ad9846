/*
 * Turns HTML into a stream of tokens by scanning a view of the input with a single forward
 * position. next() looks at the character after each '<' and decides whether a start tag, an end
 * tag, a comment-like construct or plain text follows. readTag and readAttributes consume tags,
 * and attribute values go through decodeCharacterReferences. The view does not own the text, so
 * the input must outlive both the tokenizer and the text views in the tokens it hands out. A
 * caller that meets a raw-text element calls skipRawText straight after that element's start tag.
 */
#include "platform/text/HtmlTokenizer.h"

#include <QSet>

#include <algorithm>

namespace tidewell {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Only these five units separate names and attributes; a vertical tab or a non-breaking space does
// not.
bool isHtmlWhitespace(QChar character) {
  const char16_t unit = character.unicode();
  return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\f' || unit == u'\r';
}

bool isAsciiLetter(QChar character) {
  const char16_t unit = character.unicode();
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// Browsers lower-case tag and attribute names in ASCII only; Unicode case
// folding would turn names a browser does not know into ones it does.
QChar asciiLower(QChar character) {
  const char16_t unit = character.unicode();
  return (unit >= u'A' && unit <= u'Z') ? QChar(char16_t(unit + 32)) : character;
}

// Gives the digit's value in `base` (10 or 16), or -1. A non-digit keeps 99, which no base
// accepts. Example: 'b' in base 10 gives 11, which is not below 10, so the result is -1.
int digitValue(QChar character, int base) {
  const char16_t unit = character.unicode();
  int value = 99;
  if (unit >= u'0' && unit <= u'9') value = unit - u'0';
  if (unit >= u'a' && unit <= u'f') value = unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') value = unit - u'A' + 10;
  return value < base ? value : -1;
}

// Appends one code point as one or two UTF-16 units. Zero, values beyond U+10FFFF and surrogate
// code points become U+FFFD, so a reference can never put a NUL or a lone surrogate into the
// result.
void appendCharacter(QString& result, char32_t character) {
  if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
    character = replacementCharacter;
  if (QChar::requiresSurrogates(character)) {
    result += QChar(QChar::highSurrogate(character));
    result += QChar(QChar::lowSurrogate(character));
  } else {
    result += QChar(char16_t(character));
  }
}

struct NamedReference {
  QStringView name;
  char16_t character;
};

// Only these names are decoded, and only when followed by ';'. Any other name stays as written.
constexpr NamedReference namedReferences[] = {
    {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", 0xA0},
};

// Reads the reference starting at `at` (an "&"); gives the length read, 0 when
// the text there is no reference this reader knows.
qsizetype readReference(QStringView text, qsizetype at, QString& result) {
  if (at + 1 < text.size() && text.at(at + 1) == u'#') {
    qsizetype position = at + 2;
    int base = 10;
    if (position < text.size() && (text.at(position) == u'x' || text.at(position) == u'X')) {
      base = 16;
      ++position;
    }
    const qsizetype digitsStart = position;
    char32_t value = 0;
    while (position < text.size() && digitValue(text.at(position), base) >= 0) {
      // Clamped at 0x110000 so a long run of digits cannot overflow; that value is out of range
      // and becomes U+FFFD, as "&#99999999999;" does.
      value = std::min<char32_t>(value * char32_t(base) + char32_t(digitValue(text.at(position), base)),
                                 0x110000);
      ++position;
    }
    // "&#;" and "&#x;" have no digits, so the '&' is left as text.
    if (position == digitsStart) return 0;
    // For numeric references the semicolon is optional: "&#65x" gives "A" followed by "x".
    if (position < text.size() && text.at(position) == u';') ++position;
    appendCharacter(result, value);
    return position - at;
  }
  for (const NamedReference& reference : namedReferences) {
    const qsizetype end = at + 1 + reference.name.size();
    // Named references need the semicolon: "&amp;" decodes but "&amp" does not. Checking `end`
    // against the size first keeps the index inside the text.
    if (end < text.size() && text.at(end) == u';' &&
        text.mid(at + 1, reference.name.size()) == reference.name) {
      result += QChar(reference.character);
      return end + 1 - at;
    }
  }
  return 0;
}

}  // namespace

HtmlTokenizer::HtmlTokenizer(QStringView html) : html_(html) {}

QString HtmlTokenizer::decodeCharacterReferences(QStringView text) {
  QString result;
  result.reserve(text.size());
  qsizetype position = 0;
  while (position < text.size()) {
    if (text.at(position) == u'&') {
      // An '&' that starts no known reference falls through and is copied as an ordinary
      // character.
      const qsizetype length = readReference(text, position, result);
      if (length > 0) {
        position += length;
        continue;
      }
    }
    result += text.at(position++);
  }
  return result;
}

bool HtmlTokenizer::next(HtmlToken& token) {
  // Reset so that no name, attribute or flag from the previous token carries over.
  token = HtmlToken();
  while (!atEnd()) {
    const qsizetype start = position_;
    // Text runs up to the next '<'. A '<' that is the last character of the input is text as well.
    if (current() != u'<' || position_ + 1 >= html_.size()) {
      const qsizetype nextMarkup = html_.indexOf(u'<', position_ + 1);
      position_ = nextMarkup < 0 ? html_.size() : nextMarkup;
      token.kind = HtmlToken::Kind::Text;
      token.text = html_.mid(start, position_ - start);
      return true;
    }
    const QChar following = html_.at(position_ + 1);
    if (isAsciiLetter(following)) {
      // readTag fails only when the input ends inside the tag, which leaves the position at the
      // end. The loop then stops and the cut-off tag is dropped.
      if (readTag(token, false)) return true;
      continue;
    }
    if (following == u'/') {
      if (position_ + 2 < html_.size() && isAsciiLetter(html_.at(position_ + 2))) {
        if (readTag(token, true)) return true;
        continue;
      }
      if (position_ + 2 < html_.size() && html_.at(position_ + 2) == u'>') {
        position_ += 3;  // "</>" is dropped by browsers
        continue;
      }
    }
    // "<!", "<?" and a "</" followed by neither a letter nor '>' all become one comment-like
    // token, so doctypes and processing instructions never reach the caller as tags.
    if (following == u'!' || following == u'?' || following == u'/') {
      token.kind = HtmlToken::Kind::Comment;
      qsizetype end = -1;
      if (html_.mid(position_).startsWith(u"<!--")) {
        const qsizetype body = position_ + 4;
        // "<!-->" and "<!--->" are complete, empty comments.
        if (html_.mid(body).startsWith(u">")) {
          end = body + 1;
        } else if (html_.mid(body).startsWith(u"->")) {
          end = body + 2;
        } else {
          // Whichever of "-->" and "--!>" comes first ends the comment. With neither present, the
          // comment runs to the end of the input.
          const qsizetype close = html_.indexOf(u"-->", body);
          const qsizetype bangClose = html_.indexOf(u"--!>", body);
          if (close >= 0 && (bangClose < 0 || close < bangClose))
            end = close + 3;
          else if (bangClose >= 0)
            end = bangClose + 4;
        }
      } else {
        // Every other construct ends at the first '>', whatever quotes come before it.
        const qsizetype close = html_.indexOf(u'>', position_ + 2);
        if (close >= 0) end = close + 1;
      }
      position_ = end < 0 ? html_.size() : end;
      token.text = html_.mid(start, position_ - start);
      return true;
    }
    // A "<" that starts nothing is text.
    const qsizetype nextMarkup = html_.indexOf(u'<', position_ + 1);
    position_ = nextMarkup < 0 ? html_.size() : nextMarkup;
    token.kind = HtmlToken::Kind::Text;
    token.text = html_.mid(start, position_ - start);
    return true;
  }
  return false;
}

bool HtmlTokenizer::readTag(HtmlToken& token, bool endTag) {
  token.kind = endTag ? HtmlToken::Kind::EndTag : HtmlToken::Kind::StartTag;
  // Skips "<" or "</". next() has already checked that a letter follows, so a tag it reads always
  // has a name.
  position_ += endTag ? 2 : 1;
  const qsizetype nameStart = position_;
  // The name ends only at white space, '/' or '>'. Quotes, '<' and '=' become part of it.
  while (!atEnd() && !isHtmlWhitespace(current()) && current() != u'/' && current() != u'>') {
    token.name += asciiLower(current());
    ++position_;
  }
  if (position_ == nameStart || !readAttributes(token)) {
    token = HtmlToken();
    return false;
  }
  if (endTag) {
    // Attributes on an end tag are parsed only so that its '>' is found, and are then discarded.
    token.attributes.clear();
    token.selfClosing = false;
  }
  return true;
}

bool HtmlTokenizer::readAttributes(HtmlToken& token) {
  // Tracks names within this one tag only.
  QSet<QString> seenNames;
  while (true) {
    skipWhitespace();
    // If the input ends inside the tag, the whole tag fails.
    if (atEnd()) return false;
    if (current() == u'>') {
      ++position_;
      return true;
    }
    // A '/' that is not directly before '>' is skipped like white space. "<br/ x>" still reads
    // attribute x and is not self-closing.
    if (current() == u'/') {
      ++position_;
      if (!atEnd() && current() == u'>') token.selfClosing = true;
      continue;
    }
    HtmlAttribute attribute;
    // The name is never empty here, because the current character is not white space, '/' or '>'.
    // Each pass therefore consumes at least one character, and the loop always advances.
    attribute.name = readAttributeName();
    skipWhitespace();
    if (!atEnd() && current() == u'=') {
      ++position_;
      skipWhitespace();
      attribute.hasValue = true;
      qsizetype valueStart = position_;
      qsizetype valueEnd = position_;
      if (!atEnd() && (current() == u'"' || current() == u'\'')) {
        const QChar quote = current();
        valueStart = position_ + 1;
        const qsizetype close = html_.indexOf(quote, valueStart);
        valueEnd = close < 0 ? html_.size() : close;
        position_ = close < 0 ? html_.size() : close + 1;
      } else {
        while (!atEnd() && !isHtmlWhitespace(current()) && current() != u'>') ++position_;
        // An unquoted value ends only at white space or '>', so "<a href=a/>" gives the value
        // "a/". An unclosed quote runs to the end, and the tag then fails on the next pass.
        valueEnd = position_;
      }
      // Values reach callers decoded; "a=1&amp;b=2" arrives as "a=1&b=2".
      attribute.value = decodeCharacterReferences(html_.mid(valueStart, valueEnd - valueStart));
    }
    // The first of two attributes with one name is the one browsers use.
    if (!seenNames.contains(attribute.name)) {
      seenNames.insert(attribute.name);
      token.attributes.push_back(std::move(attribute));
    }
  }
}

// An '=' ends the name only after its first character. "==x" gives the name "=" and the value "x".
QString HtmlTokenizer::readAttributeName() {
  QString name;
  const qsizetype start = position_;
  while (!atEnd() && !isHtmlWhitespace(current()) && current() != u'/' && current() != u'>') {
    // A leading "=" belongs to the name, as in browsers.
    if (current() == u'=' && position_ > start) break;
    name += asciiLower(current());
    ++position_;
  }
  return name;
}

void HtmlTokenizer::skipWhitespace() {
  while (!atEnd() && isHtmlWhitespace(current())) ++position_;
}

void HtmlTokenizer::skipRawText(QStringView elementName) {
  qsizetype searchFrom = position_;
  while (true) {
    const qsizetype candidate = html_.indexOf(u"</", searchFrom);
    if (candidate < 0) {
      position_ = html_.size();
      return;
    }
    const qsizetype nameEnd = candidate + 2 + elementName.size();
    // A match needs the element name in any letter case, then white space, '/', '>' or the end of
    // the input. "</scripts>" and "</script-x>" do not close a script.
    if (nameEnd <= html_.size() &&
        html_.mid(candidate + 2, elementName.size()).compare(elementName, Qt::CaseInsensitive) == 0 &&
        (nameEnd == html_.size() || isHtmlWhitespace(html_.at(nameEnd)) || html_.at(nameEnd) == u'/' ||
         html_.at(nameEnd) == u'>')) {
      position_ = candidate;
      HtmlToken endTag;
      // The end tag is read like any other, so everything up to its '>' is consumed. If the end
      // tag is cut off by the end of the input, the rest of the input is skipped.
      if (!readTag(endTag, true)) position_ = html_.size();
      return;
    }
    // This candidate was not the end tag, so the search resumes just after its "</".
    searchFrom = candidate + 2;
  }
}

}  // namespace tidewell
