#include "parsing/ElementText.h"

#include <algorithm>

#include "parsing/FeedItemLimits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tidewell {

void ElementText::clear() {
  bytes_.clear();
  truncated_ = false;
}

void ElementText::append(std::string_view characters) {
  if (truncated_) return;
  const std::string_view kept = characters.substr(0, room());
  if (!hasChildMarkup_) {
    bytes_.append(kept);
  } else {
    closePendingStartTag();
    appendEscaped(kept, false);
  }
  if (kept.size() < characters.size() || bytes_.size() > FeedItemLimits::bodyBytes) endAtBound();
}

size_t ElementText::room() const {
  return bytes_.size() < FeedItemLimits::bodyBytes ? FeedItemLimits::bodyBytes - bytes_.size() : 0;
}

// The text is the reader's UTF-8: a character the bound splits is dropped whole.
void ElementText::endAtBound() {
  size_t end = std::min(bytes_.size(), FeedItemLimits::bodyBytes);
  size_t lead = end;
  while (lead > 0 && end - lead < 3 && (static_cast<unsigned char>(bytes_[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const auto first = static_cast<unsigned char>(bytes_[--lead]);
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (end - lead < length) end = lead;
  }
  bytes_.resize(end);
  truncated_ = true;
  startTagOpen_ = false;
}

const QString& ElementText::transientText() {
  const qsizetype size = qsizetype(bytes_.size());
  // ASCII widens unit by unit into the kept buffer; anything else is decoded
  // into a new string.
  for (const char byte : bytes_) {
    if (static_cast<unsigned char>(byte) >= 0x80) {
      transient_ = text();
      return transient_;
    }
  }
  transient_.resize(size);
  char16_t* units = reinterpret_cast<char16_t*>(transient_.data());
  for (qsizetype i = 0; i < size; ++i) units[i] = char16_t(static_cast<unsigned char>(bytes_[size_t(i)]));
  return transient_;
}

void ElementText::beginMarkup() {
  markupActive_ = true;
  hasChildMarkup_ = false;
  markupHadChildren_ = false;
  startTagOpen_ = false;
  childDepth_ = 0;
}

bool ElementText::appendChildStart(std::string_view name, const XmlAttributes& attributes) {
  if (!markupActive_) return false;
  ++childDepth_;
  if (truncated_) return true;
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
    appendEscaped(attribute.value.substr(0, room()), true);
    bytes_.push_back('"');
  }
  startTagOpen_ = true;
  if (bytes_.size() > FeedItemLimits::bodyBytes) endAtBound();
  return true;
}

bool ElementText::appendChildEnd(std::string_view name) {
  if (!markupActive_) return false;
  if (childDepth_ == 0) {
    markupHadChildren_ = hasChildMarkup_;
    markupActive_ = false;
    hasChildMarkup_ = false;
    startTagOpen_ = false;
    return false;
  }
  --childDepth_;
  if (truncated_) return true;
  if (startTagOpen_) {
    // An empty element stays one tag: "<br/>", never "<br></br>", which HTML
    // reads as two line breaks.
    bytes_.append("/>");
    startTagOpen_ = false;
  } else {
    bytes_.append("</").append(name).push_back('>');
  }
  if (bytes_.size() > FeedItemLimits::bodyBytes) endAtBound();
  return true;
}

void ElementText::closePendingStartTag() {
  if (!startTagOpen_) return;
  bytes_.push_back('>');
  startTagOpen_ = false;
}

namespace {

bool needsEscape(char byte, bool inAttribute) {
  return byte == '&' || byte == '<' || byte == '>' || (inAttribute && byte == '"');
}

// How many bytes from `begin` on need no escape. Markup text is mostly long
// runs of plain bytes, so the search looks at sixteen at a time where it can.
size_t plainRunLength(const char* begin, const char* end, bool inAttribute) {
  const char* at = begin;
#if defined(__SSE2__)
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  const __m128i quote = _mm_set1_epi8(inAttribute ? '"' : '&');
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, ampersand), _mm_cmpeq_epi8(bytes, less)),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, greater), _mm_cmpeq_epi8(bytes, quote)));
    if (const int mask = _mm_movemask_epi8(hits)) return size_t(at - begin) + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  while (at != end && !needsEscape(*at, inAttribute)) ++at;
  return size_t(at - begin);
}

}  // namespace

void ElementText::appendEscaped(std::string_view text, bool inAttribute) {
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (;;) {
    const size_t run = plainRunLength(at, end, inAttribute);
    bytes_.append(at, run);
    at += run;
    if (at == end) return;
    switch (*at++) {
      case '&': bytes_.append("&amp;"); break;
      case '<': bytes_.append("&lt;"); break;
      case '>': bytes_.append("&gt;"); break;
      default: bytes_.append("&quot;"); break;
    }
  }
}

}  // namespace tidewell
