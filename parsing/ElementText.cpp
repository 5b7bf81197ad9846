#include "parsing/ElementText.h"

namespace tidewell {

void ElementText::clear() { bytes_.resize(0); }

void ElementText::append(std::string_view characters) {
  if (!hasChildMarkup_) {
    bytes_.append(characters.data(), qsizetype(characters.size()));
    return;
  }
  closePendingStartTag();
  appendEscaped(characters, false);
}

void ElementText::beginMarkup() {
  markupActive_ = true;
  hasChildMarkup_ = false;
  startTagOpen_ = false;
  childDepth_ = 0;
}

bool ElementText::appendChildStart(std::string_view name, const XmlAttributes& attributes) {
  if (!markupActive_) return false;
  if (!hasChildMarkup_) {
    // The text so far was collected unescaped; as part of markup it must be
    // escaped like the text that follows.
    const QByteArray plain = bytes_;
    bytes_.resize(0);
    hasChildMarkup_ = true;
    appendEscaped(std::string_view(plain.constData(), size_t(plain.size())), false);
  }
  closePendingStartTag();
  bytes_.append('<').append(name.data(), qsizetype(name.size()));
  for (const XmlAttribute& attribute : attributes) {
    bytes_.append(' ').append(attribute.name.data(), qsizetype(attribute.name.size())).append("=\"");
    appendEscaped(attribute.value, true);
    bytes_.append('"');
  }
  startTagOpen_ = true;
  ++childDepth_;
  return true;
}

bool ElementText::appendChildEnd(std::string_view name) {
  if (!markupActive_) return false;
  if (childDepth_ == 0) {
    markupActive_ = false;
    hasChildMarkup_ = false;
    startTagOpen_ = false;
    return false;
  }
  --childDepth_;
  if (startTagOpen_) {
    // An empty element stays one tag: "<br/>", never "<br></br>", which HTML
    // reads as two line breaks.
    bytes_.append("/>");
    startTagOpen_ = false;
  } else {
    bytes_.append("</").append(name.data(), qsizetype(name.size())).append('>');
  }
  return true;
}

void ElementText::closePendingStartTag() {
  if (!startTagOpen_) return;
  bytes_.append('>');
  startTagOpen_ = false;
}

void ElementText::appendEscaped(std::string_view text, bool inAttribute) {
  for (char character : text) {
    switch (character) {
      case '&': bytes_.append("&amp;"); break;
      case '<': bytes_.append("&lt;"); break;
      case '>': bytes_.append("&gt;"); break;
      case '"':
        if (inAttribute) {
          bytes_.append("&quot;");
          break;
        }
        [[fallthrough]];
      default: bytes_.append(character);
    }
  }
}

}  // namespace tidewell
