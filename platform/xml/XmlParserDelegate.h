#pragma once

#include <string_view>

#include "platform/xml/XmlAttributes.h"
#include "platform/xml/XmlName.h"

namespace tidewell {

class XmlParser;

// Receives the events of one parse, synchronously on the parsing thread.
// Names, attributes and characters are UTF-8 views that die with the call, so
// a handler copies what it keeps. Characters arrive in pieces as the reader
// finds them (text and CDATA sections alike); a handler collects them.
class XmlParserDelegate {
 public:
  virtual ~XmlParserDelegate() = default;

  virtual void parserDidStartDocument(XmlParser&) {}
  virtual void parserDidEndDocument(XmlParser&) {}
  virtual void didStartElement(XmlParser&, const XmlName&, const XmlAttributes&) {}
  virtual void didEndElement(XmlParser&, const XmlName&) {}
  virtual void foundCharacters(XmlParser&, std::string_view) {}
};

}  // namespace tidewell
