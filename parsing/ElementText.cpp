#include "parsing/ElementText.h"

#include <algorithm>

namespace tidewell {

void ElementText::clear() { bytes_.clear(); }

void ElementText::append(std::string_view characters) {
  if (!hasChildMarkup_) {
    bytes_.append(characters);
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
    const std::string plain = std::move(bytes_);
    bytes_.clear();
    hasChildMarkup_ = true;
    appendEscaped(plain, false);
  }
  closePendingStartTag();
  bytes_.append(1, '<').append(name);
  for (const XmlAttribute& attribute : attributes) {
    bytes_.append(1, ' ').append(attribute.name).append("=\"");
    appendEscaped(attribute.value, true);
    bytes_.push_back('"');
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
    bytes_.append("</").append(name).push_back('>');
  }
  return true;
}

void ElementText::closePendingStartTag() {
  if (!startTagOpen_) return;
  bytes_.push_back('>');
  startTagOpen_ = false;
}

void ElementText::appendEscaped(std::string_view text, bool inAttribute) {
  const char* const special = inAttribute ? "&<>\"" : "&<>";
  // Text runs between special characters are copied whole.
  while (!text.empty()) {
    const size_t stop = std::min(text.find_first_of(special), text.size());
    bytes_.append(text.substr(0, stop));
    if (stop == text.size()) return;
    switch (text[stop]) {
      case '&': bytes_.append("&amp;"); break;
      case '<': bytes_.append("&lt;"); break;
      case '>': bytes_.append("&gt;"); break;
      default: bytes_.append("&quot;"); break;
    }
    text.remove_prefix(stop + 1);
  }
}

}  // namespace tidewell
