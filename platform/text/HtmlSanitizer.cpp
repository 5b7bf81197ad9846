/*
 * Cleans untrusted HTML by reading it token by token with HtmlTokenizer and rebuilding it through
 * SanitizedWriter. Only elements and attribute names on the lists below get through.
 * sanitizeWithBase skips raw-text elements through the tokenizer and swallows dropped elements by
 * counting their nesting depth. Address-bearing attributes pass through webAddress, which accepts
 * only http or https, given absolute or resolved against a web base. The writer keeps a stack of
 * open elements and closes every one in finish, so each element it writes is closed. The escape
 * helpers serve attribute values and JavaScript string literals.
 */
#include "platform/text/HtmlSanitizer.h"

#include "platform/text/HtmlTokenizer.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace tidewell {

namespace {

QSet<QString> wordSet(std::initializer_list<const char*> words) {
  QSet<QString> set;
  for (const char* word : words) set.insert(QString::fromLatin1(word));
  return set;
}

// Tags of an element on none of the three lists are left out, but the text between them is still
// written.
const QSet<QString>& allowedElements() {
  static const QSet<QString> elements = wordSet(
      {"a",     "abbr",       "acronym", "address",    "area",    "article", "aside",   "audio",   "b",
       "bdi",   "bdo",        "big",     "blockquote", "br",      "caption", "center",  "cite",    "code",
       "col",   "colgroup",   "dd",      "del",        "details", "dfn",     "div",     "dl",      "dt",
       "em",    "figcaption", "figure",  "font",       "footer",  "h1",      "h2",      "h3",      "h4",
       "h5",    "h6",         "header",  "hgroup",     "hr",      "i",       "img",     "ins",     "kbd",
       "li",    "main",       "map",     "mark",       "nav",     "ol",      "p",       "picture", "pre",
       "q",     "rp",         "rt",      "ruby",       "s",       "samp",    "section", "small",   "source",
       "span",  "strike",     "strong",  "sub",        "summary", "sup",     "table",   "tbody",   "td",
       "tfoot", "th",         "thead",   "time",       "tr",      "track",   "tt",      "u",       "ul",
       "var",   "video",      "wbr"});
  return elements;
}

// The writer opens no stack entry for these and ignores their end tags, so a stray "</br>" writes
// nothing.
const QSet<QString>& voidElements() {
  static const QSet<QString> elements =
      wordSet({"area", "base", "br", "col", "embed", "frame", "hr", "img", "input", "keygen", "link", "meta",
               "param", "source", "track", "wbr"});
  return elements;
}

// Elements whose content browsers read as text up to their end tag.
const QSet<QString>& rawTextElements() {
  // A start tag of any of these leads to tokenizer.skipRawText with its name; the tag itself is
  // never written.
  static const QSet<QString> elements = wordSet({"script", "style", "iframe", "noscript", "noembed",
                                                 "noframes", "xmp", "title", "textarea", "plaintext"});
  return elements;
}

// Left out with everything inside; the rest of the raw-text elements are too.
const QSet<QString>& elementsDroppedWithContent() {
  // Only tags with the dropped element's own name change the depth: "<svg><svg></svg>x</svg>" goes
  // 1, 2, 1, 0, and "x" is left out.
  static const QSet<QString> elements =
      wordSet({"object", "applet", "frameset", "template", "svg", "math", "select", "datalist", "head"});
  return elements;
}

const QSet<QString>& addressAttributes() {
  static const QSet<QString> attributes =
      wordSet({"href", "src", "poster", "action", "formaction", "xlink:href", "background", "cite",
               "longdesc", "data", "lowsrc", "dynsrc", "ping", "codebase", "manifest", "icon", "profile"});
  return attributes;
}

// Accepts only lower-case ASCII letters, digits and - _ : . starting with a letter, so a name with
// an upper-case letter is refused here.
bool isPlainAttributeName(const QString& name) {
  if (name.isEmpty()) return false;
  for (const QChar character : name) {
    const char16_t unit = character.unicode();
    const bool allowed = (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'-' ||
                         unit == u'_' || unit == u':' || unit == u'.';
    if (!allowed) return false;
  }
  return name.at(0).unicode() >= u'a' && name.at(0).unicode() <= u'z';
}

bool isReferenceName(QStringView text) {
  if (text.isEmpty() || !text.at(0).isLetter() || text.at(0).unicode() > 0x7F) return false;
  for (const QChar character : text) {
    const char16_t unit = character.unicode();
    if (!((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')))
      return false;
  }
  return true;
}

// Named references the tokenizer does not decode ("&eacute;") stay references,
// so a title reads as the author wrote it. Only for values that are not addresses.
QString escapeAttributeKeepingReferences(const QString& value) {
  // Named references survive but numeric ones do not: "&#39;" has no name before ';', so it
  // becomes "&amp;#39;". "AT&T" becomes "AT&amp;T", while "&eacute;" is copied as it stands.
  QString result;
  result.reserve(value.size() + value.size() / 8);
  qsizetype position = 0;
  while (position < value.size()) {
    const qsizetype ampersand = value.indexOf(u'&', position);
    const qsizetype stop = ampersand < 0 ? value.size() : ampersand;
    result += HtmlSanitizer::escapeHtmlAttribute(QStringView(value).mid(position, stop - position));
    if (ampersand < 0) break;
    // Reads at most 32 ASCII letters or digits after the ampersand; a longer run, or one not
    // closed by ';', makes the ampersand "&amp;".
    qsizetype end = ampersand + 1;
    while (end < value.size() && end - ampersand <= 32 && value.at(end).unicode() < 0x80 &&
           value.at(end).isLetterOrNumber())
      ++end;
    const bool reference = end < value.size() && value.at(end) == u';' &&
                           isReferenceName(QStringView(value).mid(ampersand + 1, end - ampersand - 1));
    result += reference ? QStringView(value).mid(ampersand, end + 1 - ampersand) : QStringView(u"&amp;");
    position = reference ? end + 1 : ampersand + 1;
  }
  return result;
}

std::optional<QString> safeSourceSet(const QString& value, const QUrl& baseURL) {
  QStringList candidates;
  for (const QString& candidate : value.split(u',')) {
    const QString trimmed = candidate.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    qsizetype blank = 0;
    while (blank < trimmed.size() && !trimmed.at(blank).isSpace()) ++blank;
    if (blank == trimmed.size()) blank = -1;
    const QString address = blank < 0 ? trimmed : trimmed.left(blank);
    const std::optional<QString> safe = HtmlSanitizer::webAddress(address, baseURL);
    if (!safe) return std::nullopt;
    candidates.append(blank < 0 ? *safe : *safe + trimmed.mid(blank));
  }
  return candidates.join(QStringLiteral(", "));
}

// Browsers no longer run script from style sheets, but old engines did through
// expressions, bindings and script addresses; a style that names any of them, or
// hides words behind escapes or comments, is not worth keeping.
bool isSafeStyle(const QString& style) {
  const QString lowered = style.toLower();
  for (const char* word :
       {"expression", "javascript:", "vbscript:", "-moz-binding", "behavior", "@import", "\\", "/*"}) {
    if (lowered.contains(QLatin1String(word))) return false;
  }
  qsizetype at = 0;
  while ((at = lowered.indexOf(QLatin1String("url("), at)) >= 0) {
    at += 4;
    const qsizetype close = lowered.indexOf(u')', at);
    if (close < 0) return false;
    QString target = style.mid(at, close - at).trimmed();
    if (target.size() >= 2 && (target.front() == u'"' || target.front() == u'\'') &&
        target.back() == target.front())
      target = target.mid(1, target.size() - 2);
    // No base is passed, so a relative target such as "url(x.png)" refuses the style; an unclosed
    // "url(" does too.
    if (!HtmlSanitizer::webAddress(target)) return false;
    at = close + 1;
  }
  return true;
}

// result_ accumulates the output. openElements_ is the stack of open non-void elements, and
// openCounts_ counts them per name so an end tag with nothing open can be ignored without scanning
// the stack.
class SanitizedWriter {
 public:
  explicit SanitizedWriter(const QUrl& baseURL) : baseURL_(baseURL) {}

  // Ampersands pass through untouched; only angle brackets are escaped.
  void writeText(QStringView text) {
    for (const QChar character : text) {
      if (character == u'<')
        result_ += QStringLiteral("&lt;");
      else if (character == u'>')
        result_ += QStringLiteral("&gt;");
      else
        result_ += character;
    }
  }

  void writeStartTag(const HtmlToken& token) {
    result_ += u'<';
    result_ += token.name;
    for (const HtmlAttribute& attribute : token.attributes) writeAttribute(attribute);
    result_ += u'>';
    if (voidElements().contains(token.name)) return;
    openElements_.push_back(token.name);
    ++openCounts_[token.name];
  }

  // Closes the element and every element opened inside it that is still open.
  void writeEndTag(const QString& name) {
    // With div then b open, "</div>" writes "</b></div>". "</i>" with no open i writes nothing.
    if (voidElements().contains(name) || openCounts_.value(name) == 0) return;
    while (!openElements_.empty()) {
      const QString open = openElements_.back();
      openElements_.pop_back();
      --openCounts_[open];
      result_ += QStringLiteral("</") + open + u'>';
      if (open == name) return;
    }
  }

  // Closes what is still open in reverse order of opening, so unclosed input still yields balanced
  // output.
  QString finish() {
    while (!openElements_.empty()) writeEndTag(openElements_.back());
    return result_;
  }

 private:
  void writeAttribute(const HtmlAttribute& attribute) {
    const QString& name = attribute.name;
    // Event handlers ("on…"), srcdoc and namespace declarations are dropped whatever their value.
    if (!isPlainAttributeName(name) || name.startsWith(QLatin1String("on")) ||
        name == QLatin1String("srcdoc") || name.startsWith(QLatin1String("xmlns")))
      return;
    if (!attribute.hasValue) {
      // An address or srcset attribute with no value is dropped rather than written bare.
      if (addressAttributes().contains(name) || name == QLatin1String("srcset")) return;
      result_ += u' ' + name;
      return;
    }
    QString written;
    if (addressAttributes().contains(name)) {
      const std::optional<QString> address = HtmlSanitizer::webAddress(attribute.value, baseURL_);
      if (!address) return;
      written = HtmlSanitizer::escapeHtmlAttribute(*address);
    } else if (name == QLatin1String("srcset")) {
      const std::optional<QString> sources = safeSourceSet(attribute.value, baseURL_);
      if (!sources) return;
      written = HtmlSanitizer::escapeHtmlAttribute(*sources);
    } else if (name == QLatin1String("style")) {
      if (!isSafeStyle(attribute.value)) return;
      written = HtmlSanitizer::escapeHtmlAttribute(attribute.value);
    } else {
      written = escapeAttributeKeepingReferences(attribute.value);
    }
    result_ += u' ' + name + QStringLiteral("=\"") + written + u'"';
  }

  QUrl baseURL_;
  QString result_;
  std::vector<QString> openElements_;
  QHash<QString, int> openCounts_;
};

QString sanitizeWithBase(const QString& html, const QUrl& baseURL) {
  HtmlTokenizer tokenizer(html);
  SanitizedWriter writer(baseURL);
  HtmlToken token;
  // While droppedDepth is above zero, every token is swallowed.
  QString droppedElement;  // the element whose content is being left out
  int droppedDepth = 0;
  while (tokenizer.next(token)) {
    if (droppedDepth > 0) {
      // A self-closing start tag of the same name does not deepen the nesting, since it has no end
      // tag to match.
      if (token.name == droppedElement && token.kind == HtmlToken::Kind::StartTag && !token.selfClosing)
        ++droppedDepth;
      if (token.name == droppedElement && token.kind == HtmlToken::Kind::EndTag) --droppedDepth;
      continue;
    }
    switch (token.kind) {
      case HtmlToken::Kind::Text:
        writer.writeText(token.text);
        break;
      case HtmlToken::Kind::Comment:
        break;
      case HtmlToken::Kind::StartTag:
        // Raw-text elements are tested first, then dropped ones, then allowed ones; the lists do
        // not overlap.
        if (rawTextElements().contains(token.name)) {
          tokenizer.skipRawText(token.name);
        } else if (elementsDroppedWithContent().contains(token.name)) {
          // "<svg/>" sets no depth, so the content that follows it is kept.
          if (!token.selfClosing) {
            droppedElement = token.name;
            droppedDepth = 1;
          }
        } else if (allowedElements().contains(token.name)) {
          writer.writeStartTag(token);
        }
        break;
      case HtmlToken::Kind::EndTag:
        if (allowedElements().contains(token.name)) writer.writeEndTag(token.name);
        break;
    }
  }
  return writer.finish();
}

bool isSchemeCharacter(QChar character, bool first) {
  const char16_t unit = character.unicode();
  const bool letter = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
  if (first) return letter;
  return letter || (unit >= u'0' && unit <= u'9') || unit == u'+' || unit == u'-' || unit == u'.';
}

// The scheme as a browser reads it, lower-cased; empty for a relative address.
QString schemeOf(const QString& address) {
  for (qsizetype index = 0; index < address.size(); ++index) {
    const QChar character = address.at(index);
    if (character == u':') return index == 0 ? QString() : address.left(index).toLower();
    if (!isSchemeCharacter(character, index == 0)) return QString();
  }
  return QString();
}

bool isWebScheme(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

QString HtmlSanitizer::sanitize(const QString& html) {
  return sanitizeWithBase(html, QUrl());
}

QString HtmlSanitizer::sanitize(const QString& html, const QUrl& baseURL) {
  // A base with any other scheme is replaced by an empty URL, so every relative address in the
  // text is refused.
  return sanitizeWithBase(html, isWebScheme(baseURL.scheme().toLower()) ? baseURL : QUrl());
}

std::optional<QString> HtmlSanitizer::webAddress(const QString& address, const QUrl& baseURL) {
  QString cleaned;
  cleaned.reserve(address.size());
  for (const QChar character : address) {
    if (character != u'\t' && character != u'\n' && character != u'\r') cleaned += character;
  }
  qsizetype start = 0;
  qsizetype end = cleaned.size();
  while (start < end && cleaned.at(start).unicode() <= 0x20) ++start;
  while (end > start && cleaned.at(end - 1).unicode() <= 0x20) --end;
  cleaned = cleaned.mid(start, end - start);
  if (cleaned.isEmpty()) return std::nullopt;

  const QString scheme = schemeOf(cleaned);
  if (!scheme.isEmpty()) {
    if (!isWebScheme(scheme)) return std::nullopt;
    const QUrl url(cleaned, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return cleaned;
  }
  if (!baseURL.isValid() || !isWebScheme(baseURL.scheme().toLower()) || baseURL.host().isEmpty())
    return std::nullopt;
  const QUrl resolved = baseURL.resolved(QUrl(cleaned, QUrl::TolerantMode));
  if (!resolved.isValid() || !isWebScheme(resolved.scheme().toLower()) || resolved.host().isEmpty())
    return std::nullopt;
  return resolved.toString(QUrl::FullyEncoded);
}

// Uses the attribute escaping, so quotes in text are escaped as well.
QString HtmlSanitizer::escapeHtmlText(QStringView text) {
  return escapeHtmlAttribute(text);
}

QString HtmlSanitizer::escapeHtmlAttribute(QStringView value) {
  QString result;
  result.reserve(value.size() + value.size() / 8);
  for (const QChar character : value) {
    switch (character.unicode()) {
      case u'&':
        result += QStringLiteral("&amp;");
        break;
      case u'<':
        result += QStringLiteral("&lt;");
        break;
      case u'>':
        result += QStringLiteral("&gt;");
        break;
      case u'"':
        result += QStringLiteral("&quot;");
        break;
      case u'\'':
        result += QStringLiteral("&#39;");
        break;
      default:
        result += character;
    }
  }
  return result;
}

QString HtmlSanitizer::escapeJavaScriptString(QStringView value) {
  QString result;
  result.reserve(value.size() + value.size() / 8);
  for (const QChar character : value) {
    const char16_t unit = character.unicode();
    const bool plain = unit >= 0x20 && unit != u'\\' && unit != u'\'' && unit != u'"' && unit != u'<' &&
                       unit != u'>' && unit != u'&' && unit != 0x2028 && unit != 0x2029 && unit != 0x7F;
    if (plain)
      result += character;
    else
      result += QStringLiteral("\\u%1").arg(int(unit), 4, 16, QLatin1Char('0'));
  }
  return result;
}

}  // namespace tidewell
