#pragma once

#include <QByteArray>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlAttributes.h"
#include "platform/xml/XmlError.h"
#include "platform/xml/XmlParserDelegate.h"

namespace tidewell {

// An event-driven XML reader over libxml2. It keeps no document tree. It never
// loads a DTD or anything else from outside the given bytes: no network, no
// external entities. Entities declared in the document's internal subset,
// parameter entities included, are expanded within a bound on the expanded
// text, so an expansion bomb fails. A DOCTYPE naming the Netscape RSS 0.91
// DTD brings that DTD's HTML character entities, declared from memory.
//
// libxml2's own limits stay on (no XML_PARSE_HUGE): a name, a comment or an
// attribute value over 10 MB fails the parse. Character data of any length
// arrives in pieces: text as libxml2 finds it, a CDATA section in pieces of at
// most 1 MiB (LongCdataSections), so a delegate bounds what it keeps itself.
// An error's message is one line: a piece of the document that libxml2 quotes
// in it comes escaped and short.
//
// One parser serves one thread at a time; separate parsers may run at once.
class XmlParser {
 public:
  explicit XmlParser(QByteArray data, bool shouldProcessNamespaces = false);
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  void setDelegate(XmlParserDelegate* delegate) { delegate_ = delegate; }
  bool shouldProcessNamespaces() const { return shouldProcessNamespaces_; }

  // Reads the whole document, calling the delegate as it goes. False when the
  // document is not well-formed or a handler aborted; `error` then says why.
  bool parse();
  // From a handler: stops the parse after the current event.
  void abortParsing();

  const std::optional<XmlError>& error() const { return error_; }
  // The line the reader has reached, for handlers that want to report it.
  int lineNumber() const;

  // UTF-8 from the reader to a QString.
  static QString toString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  }

 private:
  struct Callbacks;
  friend struct Callbacks;

  void recordError(int code, int line, int column, const char* message);
  bool countExpansion(qint64 bytes);
  std::string_view decodedAttributeValue(const unsigned char* begin, const unsigned char* end);
  void releaseDecodedValues();
  std::string_view joinedName(std::string_view prefix, std::string_view localName);
  XmlName nameOf(const unsigned char* localName, const unsigned char* prefix, const unsigned char* uri);
  std::string_view qualifiedName(const unsigned char* prefix, const unsigned char* localName);

  QByteArray data_;
  bool shouldProcessNamespaces_;
  XmlParserDelegate* delegate_ = nullptr;
  void* context_ = nullptr;  // the libxml2 parser context while a parse runs
  bool aborted_ = false;
  qint64 expandedEntityBytes_ = 0;
  std::optional<XmlError> error_;
  std::optional<XmlError> firstFatalError_;
  std::vector<XmlAttribute> attributes_;
  std::vector<unsigned char*> decodedValues_;
  // Prefixed attribute names of the current element start; the strings are
  // reused from element to element so that their buffers are too.
  std::vector<std::string> attributeNames_;
  size_t attributeNamesUsed_ = 0;
  // Element names as reported, by the reader's interned prefix and local name:
  // a document uses a handful of names over and over, so each is measured, and
  // put together with its prefix, once.
  struct QualifiedName {
    const unsigned char* prefix = nullptr;
    const unsigned char* localName = nullptr;
    std::string joined;
    std::string_view name;
  };
  static constexpr size_t qualifiedNameSlots = 64;
  std::array<QualifiedName, qualifiedNameSlots> qualifiedNames_;
};

}  // namespace tidewell
