#include "parsing/ElementText.h"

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
    // Swapped with a kept buffer so that neither loses its capacity.
    plain_.swap(bytes_);
    bytes_.clear();
    hasChildMarkup_ = true;
    appendEscaped(plain_, false);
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
  // Text runs between special characters are copied whole; the search is a
  // plain loop, which beats a find_first_of that looks each byte up in the set.
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* at = run; at != end; ++at) {
    const char* replacement;
    switch (*at) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"':
        if (!inAttribute) continue;
        replacement = "&quot;";
        break;
      default: continue;
    }
    bytes_.append(run, size_t(at - run)).append(replacement);
    run = at + 1;
  }
  bytes_.append(run, size_t(end - run));
}

}  // namespace tidewell
