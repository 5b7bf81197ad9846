#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace tidewell {

struct HtmlAttribute {
  QString name;   // ASCII lower case
  QString value;  // character references decoded where known, others left as written
  bool hasValue = false;
};

struct HtmlToken {
  enum class Kind { Text, StartTag, EndTag, Comment };

  Kind kind = Kind::Text;
  QStringView text;  // Text: as written; Comment: the whole construct (doctypes and the like too)
  QString name;      // tags: ASCII lower case
  std::vector<HtmlAttribute> attributes;  // start tags: first occurrence of each name only
  bool selfClosing = false;
};

// Splits HTML into text, tags and comments the way a browser's tokenizer does
// closely enough to sanitise it, without building a tree. Every call moves
// forward, so any input, however malformed, is read in linear time; a tag cut
// off by the end of the input is dropped, as browsers drop it.
class HtmlTokenizer {
 public:
  explicit HtmlTokenizer(QStringView html);

  // False at the end of the input.
  bool next(HtmlToken& token);

  // Moves past the content of an element that holds text rather than markup
  // (script, style) and past its end tag, or to the end of the input when the
  // element is never closed.
  void skipRawText(QStringView elementName);

  // Decodes numeric references and the few named ones markup escaping uses;
  // other named references stay as written.
  static QString decodeCharacterReferences(QStringView text);

 private:
  bool readTag(HtmlToken& token, bool endTag);
  // False when the input ends before the tag does.
  bool readAttributes(HtmlToken& token);
  QString readAttributeName();
  void skipWhitespace();
  bool atEnd() const { return position_ >= html_.size(); }
  QChar current() const { return html_.at(position_); }

  QStringView html_;
  qsizetype position_ = 0;
};

}  // namespace tidewell
