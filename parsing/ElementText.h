#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

#include "platform/xml/XmlAttributes.h"

namespace tidewell {

// The characters collected since the most recent element start, kept as the
// reader's UTF-8 and turned into a QString only when an element uses them.
//
// Inside an element whose value is its whole inner markup (a description, an
// Atom content), child elements do not start a new text: they are written back
// as markup, and from the first child on the text is escaped as markup too, so
// nothing before the last child is lost.
//
// The text keeps at most FeedItemLimits::bodyBytes; what follows is dropped as
// it arrives, whether the document wrote it escaped, in CDATA or as child
// elements.
class ElementText {
 public:
  void clear();
  void append(std::string_view characters);

  // Called at the start of an element whose inner markup is its value.
  void beginMarkup();
  bool isInMarkup() const { return markupActive_; }
  // While in markup: a child element. Returns false when not in markup.
  bool appendChildStart(std::string_view name, const XmlAttributes& attributes);
  // While in markup: true when the end belonged to a child; false at the end of
  // the element that began the markup (which then ends the markup) or when not
  // in markup.
  bool appendChildEnd(std::string_view name);
  // Whether the markup that ended last held child elements.
  bool markupHadChildren() const { return markupHadChildren_; }

  bool isEmpty() const { return bytes_.empty(); }
  std::string_view bytes() const { return bytes_; }
  QString text() const { return QString::fromUtf8(bytes_.data(), qsizetype(bytes_.size())); }
  // The same text in a string that the next call overwrites: for texts that
  // are read and dropped (dates, numbers), which then cost no allocation.
  // Never keep a copy of it.
  const QString& transientText();
  void reserve(size_t bytes) { bytes_.reserve(bytes); }

 private:
  void closePendingStartTag();
  void appendEscaped(std::string_view text, bool inAttribute);
  size_t room() const;
  // Cuts the text back to the bound, between characters, and keeps it there.
  void endAtBound();

  // A standard string: the reader hands over text in many small pieces (one
  // between every two references), and its appends are the cheapest.
  std::string bytes_;
  std::string plain_;
  QString transient_;
  bool markupActive_ = false;
  bool hasChildMarkup_ = false;
  bool markupHadChildren_ = false;
  bool startTagOpen_ = false;
  bool truncated_ = false;
  int childDepth_ = 0;
};

}  // namespace tidewell
