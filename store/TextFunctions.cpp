/*
 * Turns feed and page HTML into plain text, picks picture addresses out of article markup, and
 * supplies a text digest and a day label. htmlDecodedPlainText strips tags with removingTags, then
 * decodes references with decodingCharacterReferences, which reads numeric ones through
 * unsignedNumber and named ones through a sorted table built on first use. plainTextSummary runs
 * the same steps on a bounded prefix and then collapses white space. imageURLsInHTML walks one
 * TextScanner twice: first over img tags, then, rewound to the start, over a tags, so every img
 * result comes before every link result. The tag pass rewinds that shared scanner to the tag's
 * start before each attribute read.
 */
#include "store/TextFunctions.h"

#include "platform/text/Graphemes.h"
#include "platform/text/RelativeDateFormatter.h"
#include "platform/text/TextDigest.h"
#include "platform/text/TextScanner.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace tidewell {

namespace {

// Appended in place of any numeric reference whose value names no character.
constexpr char32_t replacementCharacter = 0xFFFD;
// Passed to graphemePrefix together with the raw HTML, so markup counts toward this bound because
// the cut happens before any tag is removed.
constexpr qsizetype summarySourceLimit = 5555;

struct NamedReference {
  const char* name;
  char32_t character;
};

// The character entity references of HTML 4.01, plus "apos" and "quest".
// Names are case-sensitive: "Eacute" and "eacute" are different letters.
constexpr NamedReference namedReferenceList[] = {
    {"quot", 0x22},     {"amp", 0x26},      {"apos", 0x27},     {"lt", 0x3C},        {"gt", 0x3E},
    {"quest", 0x3F},    {"nbsp", 0xA0},     {"iexcl", 0xA1},    {"cent", 0xA2},      {"pound", 0xA3},
    {"curren", 0xA4},   {"yen", 0xA5},      {"brvbar", 0xA6},   {"sect", 0xA7},      {"uml", 0xA8},
    {"copy", 0xA9},     {"ordf", 0xAA},     {"laquo", 0xAB},    {"not", 0xAC},       {"shy", 0xAD},
    {"reg", 0xAE},      {"macr", 0xAF},     {"deg", 0xB0},      {"plusmn", 0xB1},    {"sup2", 0xB2},
    {"sup3", 0xB3},     {"acute", 0xB4},    {"micro", 0xB5},    {"para", 0xB6},      {"middot", 0xB7},
    {"cedil", 0xB8},    {"sup1", 0xB9},     {"ordm", 0xBA},     {"raquo", 0xBB},     {"frac14", 0xBC},
    {"frac12", 0xBD},   {"frac34", 0xBE},   {"iquest", 0xBF},   {"Agrave", 0xC0},    {"Aacute", 0xC1},
    {"Acirc", 0xC2},    {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},     {"AElig", 0xC6},
    {"Ccedil", 0xC7},   {"Egrave", 0xC8},   {"Eacute", 0xC9},   {"Ecirc", 0xCA},     {"Euml", 0xCB},
    {"Igrave", 0xCC},   {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Iuml", 0xCF},      {"ETH", 0xD0},
    {"Ntilde", 0xD1},   {"Ograve", 0xD2},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},     {"Otilde", 0xD5},
    {"Ouml", 0xD6},     {"times", 0xD7},    {"Oslash", 0xD8},   {"Ugrave", 0xD9},    {"Uacute", 0xDA},
    {"Ucirc", 0xDB},    {"Uuml", 0xDC},     {"Yacute", 0xDD},   {"THORN", 0xDE},     {"szlig", 0xDF},
    {"agrave", 0xE0},   {"aacute", 0xE1},   {"acirc", 0xE2},    {"atilde", 0xE3},    {"auml", 0xE4},
    {"aring", 0xE5},    {"aelig", 0xE6},    {"ccedil", 0xE7},   {"egrave", 0xE8},    {"eacute", 0xE9},
    {"ecirc", 0xEA},    {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},    {"icirc", 0xEE},
    {"iuml", 0xEF},     {"eth", 0xF0},      {"ntilde", 0xF1},   {"ograve", 0xF2},    {"oacute", 0xF3},
    {"ocirc", 0xF4},    {"otilde", 0xF5},   {"ouml", 0xF6},     {"divide", 0xF7},    {"oslash", 0xF8},
    {"ugrave", 0xF9},   {"uacute", 0xFA},   {"ucirc", 0xFB},    {"uuml", 0xFC},      {"yacute", 0xFD},
    {"thorn", 0xFE},    {"yuml", 0xFF},     {"OElig", 0x152},   {"oelig", 0x153},    {"Scaron", 0x160},
    {"scaron", 0x161},  {"Yuml", 0x178},    {"fnof", 0x192},    {"circ", 0x2C6},     {"tilde", 0x2DC},
    {"Alpha", 0x391},   {"Beta", 0x392},    {"Gamma", 0x393},   {"Delta", 0x394},    {"Epsilon", 0x395},
    {"Zeta", 0x396},    {"Eta", 0x397},     {"Theta", 0x398},   {"Iota", 0x399},     {"Kappa", 0x39A},
    {"Lambda", 0x39B},  {"Mu", 0x39C},      {"Nu", 0x39D},      {"Xi", 0x39E},       {"Omicron", 0x39F},
    {"Pi", 0x3A0},      {"Rho", 0x3A1},     {"Sigma", 0x3A3},   {"Tau", 0x3A4},      {"Upsilon", 0x3A5},
    {"Phi", 0x3A6},     {"Chi", 0x3A7},     {"Psi", 0x3A8},     {"Omega", 0x3A9},    {"alpha", 0x3B1},
    {"beta", 0x3B2},    {"gamma", 0x3B3},   {"delta", 0x3B4},   {"epsilon", 0x3B5},  {"zeta", 0x3B6},
    {"eta", 0x3B7},     {"theta", 0x3B8},   {"iota", 0x3B9},    {"kappa", 0x3BA},    {"lambda", 0x3BB},
    {"mu", 0x3BC},      {"nu", 0x3BD},      {"xi", 0x3BE},      {"omicron", 0x3BF},  {"pi", 0x3C0},
    {"rho", 0x3C1},     {"sigmaf", 0x3C2},  {"sigma", 0x3C3},   {"tau", 0x3C4},      {"upsilon", 0x3C5},
    {"phi", 0x3C6},     {"chi", 0x3C7},     {"psi", 0x3C8},     {"omega", 0x3C9},    {"thetasym", 0x3D1},
    {"upsih", 0x3D2},   {"piv", 0x3D6},     {"ensp", 0x2002},   {"emsp", 0x2003},    {"thinsp", 0x2009},
    {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},     {"ndash", 0x2013},
    {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},   {"ldquo", 0x201C},
    {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021},  {"bull", 0x2022},
    {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033},   {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"oline", 0x203E},  {"frasl", 0x2044},  {"euro", 0x20AC},    {"image", 0x2111},
    {"weierp", 0x2118}, {"real", 0x211C},   {"trade", 0x2122},  {"alefsym", 0x2135}, {"larr", 0x2190},
    {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},   {"harr", 0x2194},    {"crarr", 0x21B5},
    {"lArr", 0x21D0},   {"uArr", 0x21D1},   {"rArr", 0x21D2},   {"dArr", 0x21D3},    {"hArr", 0x21D4},
    {"forall", 0x2200}, {"part", 0x2202},   {"exist", 0x2203},  {"empty", 0x2205},   {"nabla", 0x2207},
    {"isin", 0x2208},   {"notin", 0x2209},  {"ni", 0x220B},     {"prod", 0x220F},    {"sum", 0x2211},
    {"minus", 0x2212},  {"lowast", 0x2217}, {"radic", 0x221A},  {"prop", 0x221D},    {"infin", 0x221E},
    {"ang", 0x2220},    {"and", 0x2227},    {"or", 0x2228},     {"cap", 0x2229},     {"cup", 0x222A},
    {"int", 0x222B},    {"there4", 0x2234}, {"sim", 0x223C},    {"cong", 0x2245},    {"asymp", 0x2248},
    {"ne", 0x2260},     {"equiv", 0x2261},  {"le", 0x2264},     {"ge", 0x2265},      {"sub", 0x2282},
    {"sup", 0x2283},    {"nsub", 0x2284},   {"sube", 0x2286},   {"supe", 0x2287},    {"oplus", 0x2295},
    {"otimes", 0x2297}, {"perp", 0x22A5},   {"sdot", 0x22C5},   {"lceil", 0x2308},   {"rceil", 0x2309},
    {"lfloor", 0x230A}, {"rfloor", 0x230B}, {"lang", 0x2329},   {"rang", 0x232A},    {"loz", 0x25CA},
    {"spades", 0x2660}, {"clubs", 0x2663},  {"hearts", 0x2665}, {"diams", 0x2666}};
// Guards the list's length, so an entry added or lost by an edit fails the build until this count
// is changed as well.
static_assert(std::size(namedReferenceList) == 254);

// Holds each name paired with its character, sorted in QString order. That order compares UTF-16
// code units, so "AElig" sorts before "Aacute", and it is the order the lower_bound below depends
// on.
struct NamedReferenceTable {
  std::vector<std::pair<QString, char32_t>> entries;

  NamedReferenceTable() {
    entries.reserve(std::size(namedReferenceList));
    for (const NamedReference& reference : namedReferenceList)
      entries.emplace_back(QString::fromLatin1(reference.name), reference.character);
    std::sort(entries.begin(), entries.end());
  }

  // Binary search for an exact, case-sensitive name. lower_bound finds the first entry not less
  // than the name, and the equality test rejects that neighbour when it differs, so "Amp" finds
  // nothing.
  std::optional<char32_t> character(QStringView name) const {
    auto found =
        std::lower_bound(entries.begin(), entries.end(), name,
                         [](const auto& entry, QStringView key) { return QStringView(entry.first) < key; });
    if (found == entries.end() || QStringView(found->first) != name) return std::nullopt;
    return found->second;
  }
};

// Built on the first call. A function-local static is initialized once even when first calls race,
// so the copy and the sort run only once.
const NamedReferenceTable& namedReferences() {
  static const NamedReferenceTable table;
  return table;
}

// Accepts the six characters that C's isspace accepts in the C locale: space plus 0x09 to 0x0D
// (tab, line feed, vertical tab, form feed and carriage return).
bool isCSpace(QChar character) {
  return character == QLatin1Char(' ') || (character.unicode() >= 0x09 && character.unicode() <= 0x0D);
}

// 99 exceeds every base up to 36, so a character that is neither digit nor letter fails the value
// < base test. A letter can also fail it: "g" in base 16 gives 16, which is not below 16, so the
// result is -1.
int digitValue(QChar character, int base) {
  const char16_t unit = character.unicode();
  int value = 99;
  if (unit >= u'0' && unit <= u'9') value = unit - u'0';
  if (unit >= u'a' && unit <= u'z') value = unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'Z') value = unit - u'A' + 10;
  return value < base ? value : -1;
}

// Reads digits the way C's strtoull does: leading white space, a sign (minus
// negates modulo 2^64), a "0x" prefix in base 16, up to the first non-digit;
// no digits read as 0 and too many as the largest value.
quint64 unsignedNumber(QStringView text, int base) {
  qsizetype at = 0;
  while (at < text.size() && isCSpace(text.at(at))) ++at;
  bool negative = false;
  if (at < text.size() && (text.at(at) == QLatin1Char('+') || text.at(at) == QLatin1Char('-'))) {
    negative = text.at(at) == QLatin1Char('-');
    ++at;
  }
  // The "0x" prefix is skipped only when a hex digit follows it. So "0x;" reads the single digit 0
  // and stops at "x", which is worth 33 and fails in base 16.
  if (base == 16 && at + 2 < text.size() && text.at(at) == QLatin1Char('0') &&
      (text.at(at + 1) == QLatin1Char('x') || text.at(at + 1) == QLatin1Char('X')) &&
      digitValue(text.at(at + 2), 16) >= 0)
    at += 2;
  quint64 value = 0;
  bool overflow = false;
  for (; at < text.size(); ++at) {
    const int digit = digitValue(text.at(at), base);
    if (digit < 0) break;
    // Checks before multiplying whether value * base + digit would pass 2^64 - 1. Reading goes on
    // after an overflow so the scan still ends at the first non-digit, and the result is then
    // pinned to the maximum without negation.
    if (value > (std::numeric_limits<quint64>::max() - quint64(digit)) / quint64(base)) overflow = true;
    value = value * quint64(base) + quint64(digit);
  }
  if (overflow) return std::numeric_limits<quint64>::max();
  // Negation wraps modulo 2^64: "-1" gives 2^64 - 1, which numericReferenceCharacter then rejects
  // as beyond Unicode.
  return negative ? quint64(0) - value : value;
}

// U+0000, surrogates and values beyond Unicode are not characters; they read
// as the replacement character so no NUL ever reaches a title or the store.
char32_t numericReferenceCharacter(quint64 value) {
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return replacementCharacter;
  return char32_t(value);
}

// A code point above U+FFFF takes a UTF-16 surrogate pair. For example, U+1F600 becomes 0xD83D
// followed by 0xDE00.
void appendCharacter(QString& result, char32_t character) {
  if (QChar::requiresSurrogates(character)) {
    result += QChar(QChar::highSurrogate(character));
    result += QChar(QChar::lowSurrogate(character));
  } else {
    result += QChar(char16_t(character));
  }
}

// `reference` runs from "&" up to and including ";".
void appendDecodedReference(QString& result, QStringView reference) {
  // The hex test runs first because "&#x" also starts with "&#". In decimal, "&#65;" reads "65;"
  // from offset 2 and stops at the semicolon, giving "A". In hex, "&#x41;" reads "41;" in base 16,
  // also 65. "&#x;" reads no digits, gives 0, and so becomes U+FFFD.
  if (reference.startsWith(u"&#x") || reference.startsWith(u"&#X")) {
    appendCharacter(result, numericReferenceCharacter(unsignedNumber(reference.mid(3), 16)));
  } else if (reference.startsWith(u"&#")) {
    appendCharacter(result, numericReferenceCharacter(unsignedNumber(reference.mid(2), 10)));
  } else if (auto character = namedReferences().character(reference.mid(1, reference.size() - 2))) {
    appendCharacter(result, *character);
  } else {
    result += reference;
  }
}

// Each reference runs from an ampersand to the first semicolon after it. So "AT&T; x" tries the
// name "T", finds nothing and keeps the text as written.
QString decodingCharacterReferences(const QString& text) {
  QString result;
  result.reserve(text.size());
  qsizetype position = 0;
  while (position < text.size()) {
    const qsizetype ampersand = text.indexOf(QLatin1Char('&'), position);
    if (ampersand < 0) break;
    result += QStringView(text).mid(position, ampersand - position);
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), ampersand);
    if (semicolon < 0) {
      // Resetting position to the ampersand makes the final append copy it, and everything after
      // it, unchanged.
      position = ampersand;
      break;
    }
    appendDecodedReference(result, QStringView(text).mid(ampersand, semicolon - ampersand + 1));
    position = semicolon + 1;
  }
  result += QStringView(text).mid(position);
  return result;
}

bool isAsciiSpace(QChar character) {
  return character == QLatin1Char(' ') || character == QLatin1Char('\t') || character == QLatin1Char('\n') ||
         character == QLatin1Char('\f') || character == QLatin1Char('\r');
}

// Whether `text` at `at` holds `name` in any case and the name ends there.
bool hasTagName(QStringView text, qsizetype at, QLatin1String name) {
  // The match is case-insensitive but must cover the whole name. At "<scripts>" the name "script"
  // is followed by "s" and fails, while "<SCRIPT type=…>" matches.
  if (text.size() - at < name.size() || text.mid(at, name.size()).compare(name, Qt::CaseInsensitive) != 0)
    return false;
  const qsizetype end = at + name.size();
  return end == text.size() || text[end] == QLatin1Char('>') || text[end] == QLatin1Char('/') ||
         isAsciiSpace(text[end]);
}

// For a start tag of a script or style element, the index just after its end
// tag; -1 for any other tag, or when the element is never closed (then only
// the tag itself goes).
qsizetype endOfCodeElement(QStringView text, qsizetype open) {
  for (const QLatin1String name : {QLatin1String("script"), QLatin1String("style")}) {
    if (!hasTagName(text, open + 1, name)) continue;
    const QString endTag = QLatin1String("</") + name;
    // The name check on each hit skips end tags such as "</scriptx". The next search starts two
    // characters further on, so the same hit is not found again.
    for (qsizetype end = text.indexOf(endTag, open, Qt::CaseInsensitive); end >= 0;
         end = text.indexOf(endTag, end + 2, Qt::CaseInsensitive)) {
      if (!hasTagName(text, end + 2, name)) continue;
      // For "<script>x</script>y" with the tag at 0, the end tag sits at 9 and its ">" at 17, so
      // copying resumes at 18, just before "y".
      const qsizetype close = text.indexOf(QLatin1Char('>'), end);
      return close < 0 ? -1 : close + 1;
    }
    return -1;
  }
  return -1;
}

// Whether the tag in text[open, close] starts or ends an element that a
// browser sets apart from its neighbours (a paragraph, a heading, a line
// break, a list item, a table cell…): its words must not run into the next ones.
bool separatesText(const QString& text, qsizetype open, qsizetype close) {
  static constexpr std::array<const char*, 33> blocks{
      "address", "article",    "aside",  "blockquote", "br",   "caption", "dd", "div", "dl",
      "dt",      "figcaption", "figure", "footer",     "h1",   "h2",      "h3", "h4",  "h5",
      "h6",      "header",     "hr",     "li",         "main", "nav",     "ol", "p",   "pre",
      "section", "table",      "td",     "th",         "tr",   "ul"};
  // A leading slash is skipped so that "</p>" and "<p>" both name "p". "<br/>" stops at "/" and
  // names "br". A comment such as "<!-- -->" yields no name and so adds no space.
  qsizetype start = open + 1;
  if (start < close && text.at(start) == QLatin1Char('/')) ++start;
  qsizetype end = start;
  while (end < close && text.at(end).isLetterOrNumber()) ++end;
  const QStringView name = QStringView(text).mid(start, end - start);
  if (name.isEmpty()) return false;
  return std::any_of(blocks.begin(), blocks.end(), [name](const char* block) {
    return name.compare(QLatin1String(block), Qt::CaseInsensitive) == 0;
  });
}

// Removes every match of "<[^>]+>", and the code inside script and style
// elements with their tags. Where a tag sets its element apart, a space stays.
QString removingTags(const QString& text) {
  QString result;
  result.reserve(text.size());
  qsizetype position = 0;
  while (position < text.size()) {
    const qsizetype open = text.indexOf(QLatin1Char('<'), position);
    if (open < 0) break;
    const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
    if (close < 0) break;
    // "<>" does not match the pattern, which needs at least one character inside. The text up to
    // and including "<" is kept, and scanning resumes at ">", which is later copied as text.
    if (close == open + 1) {
      result += QStringView(text).mid(position, close - position);
      position = close;
      continue;
    }
    result += QStringView(text).mid(position, open - position);
    // A space is added only after non-space text. So "a<p>b" gives "a b", while "a <p>b", or a
    // "<p>" at the very start, adds none.
    if (!result.isEmpty() && !result.back().isSpace() && separatesText(text, open, close))
      result += QLatin1Char(' ');
    const qsizetype end = endOfCodeElement(text, open);
    position = end < 0 ? close + 1 : end;
  }
  result += QStringView(text).mid(position);
  return result;
}

// Splits on Unicode white space and rejoins the words with single spaces. "  a \n\t b " gives "a
// b", and text made only of white space gives an empty string.
QString joiningWords(const QString& text) {
  QString result;
  result.reserve(text.size());
  qsizetype position = 0;
  while (position < text.size()) {
    while (position < text.size() && text.at(position).isSpace()) ++position;
    const qsizetype start = position;
    while (position < text.size() && !text.at(position).isSpace()) ++position;
    if (position == start) break;
    if (!result.isEmpty()) result += QLatin1Char(' ');
    result += QStringView(text).mid(start, position - start);
  }
  return result;
}

}  // namespace

// Tags go before references are decoded: "&lt;canvas&gt;" is text about a
// tag, not a tag. Most titles hold no reference, tag or line feed; each step
// runs only when the text holds what it acts on, and the text is copied only
// when changed.
QString htmlDecodedPlainText(const QString& html) {
  QString text = html.contains(QLatin1Char('<')) ? removingTags(html) : html;
  if (text.contains(QLatin1Char('&'))) text = decodingCharacterReferences(text);
  // This runs after decoding, so a line feed written as "&#10;" also becomes a space.
  if (text.contains(QLatin1Char('\n'))) text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return std::move(text).trimmed();
}

std::optional<QString> plainTextSummary(const QString& html) {
  // An empty input gives no value. A non-empty input holding only tags or white space gives an
  // empty string, because "<p>" strips to nothing.
  if (html.isEmpty()) return std::nullopt;
  // The prefix is cut from the raw HTML before tags go, so the limit counts markup as well as
  // text.
  return joiningWords(htmlDecodedPlainText(graphemePrefix(html, summarySourceLimit)));
}

QString decodingBasicEntities(const QString& text) {
  static constexpr std::array<std::pair<const char16_t*, char16_t>, 6> references{{
      {u"&amp;", u'&'},
      {u"&quot;", u'"'},
      {u"&quest;", u'?'},
      {u"&apos;", u'\''},
      {u"&lt;", u'<'},
      {u"&gt;", u'>'},
  }};
  QString result;
  result.reserve(text.size());
  qsizetype position = 0;
  while (position < text.size()) {
    const qsizetype ampersand = text.indexOf(QLatin1Char('&'), position);
    if (ampersand < 0) break;
    result += QStringView(text).mid(position, ampersand - position);
    position = ampersand + 1;
    // The ampersand is appended at once and is overwritten when a reference matches; otherwise it
    // stays and the search resumes just after it. So "&&amp;" gives "&&", and "&AMP;" stays as
    // written because matching is case-sensitive.
    result += QLatin1Char('&');
    const QStringView rest = QStringView(text).mid(ampersand);
    for (const auto& [reference, character] : references) {
      if (rest.startsWith(QStringView(reference))) {
        result.back() = QChar(character);
        // Resuming after the whole reference means the decoded character is never read again, so
        // "&amp;lt;" gives "&lt;".
        position = ampersand + QStringView(reference).size();
        break;
      }
    }
  }
  result += QStringView(text).mid(position);
  return result;
}

namespace {

// Addresses that are avatars, trackers, thumbnails or spacers rather than
// pictures of the article.
const QStringList& excludedPictureMarkers() {
  // Every marker is written in lower case and is tested against the lower-cased address, so
  // matching ignores case.
  static const QStringList markers{
      QStringLiteral("data:image"), QStringLiteral("gravatar"),  QStringLiteral("profile_images"),
      QStringLiteral("tracking"),   QStringLiteral("thumbnail"), QStringLiteral("feedburner"),
      QStringLiteral("w=120,"),     QStringLiteral("w=200&"),    QStringLiteral("ops=224"),
      QStringLiteral("width=140&"), QStringLiteral("16x9."),     QStringLiteral("1x1."),
      QStringLiteral(".com60"),     QStringLiteral("tiny.gif")};
  return markers;
}

const QStringList& candidateSeparators() {
  // The separators are tried in this order, and for each one only its first occurrence in the
  // address counts.
  static const QStringList separators{QStringLiteral("|"), QStringLiteral("%20"), QStringLiteral(" ")};
  return separators;
}

// The host that serves the pictures of posts on Twitter.
const QString twitterPictureHost = QStringLiteral("pbs.twimg.com");
// A picture whose height attribute reads as a whole number below this value is skipped.
constexpr qsizetype minimumPictureHeight = 250;
constexpr qsizetype minimumCandidateLength = 15;

// Only an address that starts with "//" changes. It gets baseScheme and ":" in front, or "https:"
// when baseScheme is empty; any other address comes back as it was.
QString withScheme(QString address, const QString& baseScheme) {
  if (address.startsWith(QStringLiteral("//")))
    address.prepend((baseScheme.isEmpty() ? QStringLiteral("https") : baseScheme) + QLatin1Char(':'));
  return address;
}

// The text before the first separator that occurs in `address` and leaves more
// than 15 characters before it, one trailing comma dropped.
std::optional<QString> firstCandidatePiece(const QString& address) {
  // For a srcset of "p.jpg 1x, q.jpg 2x", the first space leaves "p.jpg", only 5 graphemes, and no
  // other separator occurs, so there is no piece. A long first name followed by ", " yields that
  // name with its comma dropped.
  for (const QString& separator : candidateSeparators()) {
    const qsizetype found = address.indexOf(separator);
    if (found < 0) continue;
    QString piece = address.left(found);
    if (graphemeCount(piece) <= minimumCandidateLength) continue;
    if (piece.endsWith(QLatin1Char(','))) piece.chop(1);
    return piece;
  }
  return std::nullopt;
}

bool isExcludedPicture(const QString& address) {
  const QString lowered = address.toLower();
  for (const QString& marker : excludedPictureMarkers())
    if (lowered.contains(marker)) return true;
  // This also rejects anything that does not start with "//" or, in any case, "http", such as
  // relative paths and other schemes.
  return !address.startsWith(QStringLiteral("//")) && !lowered.startsWith(QStringLiteral("http"));
}

// A whole decimal integer: an optional sign and ASCII digits, nothing else, so
// a height with a unit ("100px") does not read.
std::optional<qint64> strictInteger(const QString& text) {
  // The sign is handled apart from the digits. "", "+" or "-" alone reads as nothing, "+250" reads
  // 250, and "100px" fails the digit loop.
  const qsizetype digitsStart =
      text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
  if (digitsStart == text.size()) return std::nullopt;
  for (qsizetype i = digitsStart; i < text.size(); ++i)
    if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) return std::nullopt;
  bool ok = false;
  const qint64 value = QStringView(text).mid(text.startsWith(QLatin1Char('+')) ? 1 : 0).toLongLong(&ok, 10);
  // A string of digits beyond the range of qint64 fails the conversion and reads as nothing.
  if (!ok) return std::nullopt;
  return value;
}

// Refuses to move past the end of the text. So a scan that stopped with fewer characters left than
// the marker's length makes valueAfter yield nothing.
bool advance(TextScanner& scanner, qsizetype count) {
  if (scanner.currentIndex() + count > scanner.string().size()) return false;
  scanner.setCurrentIndex(scanner.currentIndex() + count);
  return true;
}

// Scans up to `marker`, steps over it and takes the text up to `terminator`.
std::optional<QString> valueAfter(TextScanner& scanner, const QString& marker, const QString& terminator) {
  scanner.scanUpToString(marker);
  if (!advance(scanner, marker.size())) return std::nullopt;
  return scanner.scanUpToString(terminator);
}

bool isShortPicture(TextScanner& scanner, const QString& loweredTag) {
  if (!loweredTag.contains(QStringLiteral("height="))) return false;
  std::optional<QString> height = valueAfter(scanner, QStringLiteral("height="), QStringLiteral(" "));
  if (!height) return false;
  // Quotes are removed, so height="100" and height='100' both read 100, which is below 250 and
  // skips the picture. A value such as "auto" or "50%" reads nothing and keeps the picture.
  height->remove(QLatin1Char('"'));
  height->remove(QLatin1Char('\''));
  const std::optional<qint64> value = strictInteger(*height);
  return value && *value < minimumPictureHeight;
}

std::optional<QString> pictureSource(TextScanner& scanner, const QString& loweredTag) {
  // Quoted forms are tried first, and the unquoted form reads up to the next space. The leading
  // space in each test keeps a "data-src=" attribute from matching on its own.
  if (loweredTag.contains(QStringLiteral(" src=\"")))
    return valueAfter(scanner, QStringLiteral("src=\""), QStringLiteral("\""));
  if (loweredTag.contains(QStringLiteral(" src='")))
    return valueAfter(scanner, QStringLiteral("src='"), QStringLiteral("'"));
  return valueAfter(scanner, QStringLiteral("src="), QStringLiteral(" "));
}

void collectPictureTags(TextScanner& scanner, const QString& baseScheme, QStringList& result) {
  while (!scanner.isAtEnd()) {
    if (!scanner.scanUpToString(QStringLiteral("<img "))) return;
    const qsizetype tagStart = scanner.currentIndex();
    // This raw tag text, up to its ">", serves only the lower-cased attribute tests. Values are
    // read by scanning again from tagStart.
    const std::optional<QString> tag = scanner.scanUpToString(QStringLiteral(">"));
    if (!tag) continue;
    const QString loweredTag = tag->toLower();
    const bool hasSource = loweredTag.contains(QStringLiteral(" src="));
    const bool hasSourceSet = loweredTag.contains(QStringLiteral(" srcset=\""));
    if (!hasSource && !hasSourceSet) continue;

    // Each valueAfter moves the scanner forward, so it is put back at the tag's start before the
    // height read and again before the source read. Without the second rewind, a src written
    // before height would be missed.
    scanner.setCurrentIndex(tagStart);
    if (isShortPicture(scanner, loweredTag)) continue;
    scanner.setCurrentIndex(tagStart);

    // When both attributes are present, src wins. A src address is shortened to its first
    // candidate when one exists and kept whole otherwise, while a srcset with no usable candidate
    // adds nothing.
    if (hasSource) {
      const std::optional<QString> address = pictureSource(scanner, loweredTag);
      if (!address || isExcludedPicture(*address)) continue;
      result.append(withScheme(firstCandidatePiece(*address).value_or(*address), baseScheme));
    } else {
      const std::optional<QString> sourceSet =
          valueAfter(scanner, QStringLiteral("srcset=\""), QStringLiteral("\""));
      if (!sourceSet) continue;
      if (std::optional<QString> first = firstCandidatePiece(*sourceSet))
        result.append(withScheme(*first, baseScheme));
    }
  }
}

// Accepts links that start with "http" and contain ".jpg", ".jpeg" or the Twitter picture host,
// all tested case-insensitively on the lower-cased link.
bool isPictureLink(const QString& link) {
  const QString lowered = link.toLower();
  return lowered.startsWith(QStringLiteral("http")) &&
         (lowered.contains(QStringLiteral(".jpg")) || lowered.contains(QStringLiteral(".jpeg")) ||
          lowered.contains(twitterPictureHost));
}

void collectPictureLinks(TextScanner& scanner, QStringList& result) {
  while (!scanner.isAtEnd()) {
    if (!scanner.scanUpToString(QStringLiteral("<a "))) return;
    // Only a double-quoted href is read; single-quoted or unquoted links are not seen.
    const std::optional<QString> link = valueAfter(scanner, QStringLiteral("href=\""), QStringLiteral("\""));
    if (!link || !isPictureLink(*link)) continue;
    // Share and pin buttons come after the article's own pictures.
    if (link->contains(QStringLiteral("dialog/share")) || link->contains(QStringLiteral("pin/create")))
      return;
    result.append(*link);
  }
}

}  // namespace

QStringList imageURLsInHTML(const QString& html) {
  return imageURLsInHTML(html, QString());
}

QStringList imageURLsInHTML(const QString& html, const QString& baseScheme) {
  QString text = html;
  // When the text begins with "&lt;", the markup itself is escaped. These four entities are turned
  // back into characters so that the scan finds real tags.
  if (text.startsWith(QStringLiteral("&lt;"))) {
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  }
  // Line feeds become spaces so that "<img" followed by a line feed still matches "<img ", and a
  // value read up to a space stops at the end of its line.
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.prepend(QLatin1Char(' '));

  TextScanner scanner(text);
  scanner.setCharactersToBeSkipped(TextScanner::Skipping::Newlines);
  QStringList result;
  collectPictureTags(scanner, baseScheme, result);
  // Rewound so the link pass reads the whole text again; its results are appended after all those
  // from picture tags.
  scanner.setCurrentIndex(0);
  collectPictureLinks(scanner, result);
  return result;
}

QString md5Hex(const QString& text) {
  // Encoded as UTF-8 first, so non-ASCII text is hashed by its UTF-8 bytes, not its UTF-16 units.
  return md5UpperHex(text.toUtf8());
}

QString relativeDayText(const QDateTime& date, const QDateTime& now) {
  // Compares calendar days in local time, not elapsed hours. A date at 23:50 read at 00:10 the
  // next day gives "Yesterday".
  const QDate day = date.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
  const QString relative = RelativeDateFormatter::localizedString(date, now);
  // The formatter's wording is used only when it is non-empty. Otherwise the locale's long format
  // for the date and time applies.
  if (!relative.isEmpty()) return relative;
  return QLocale().toString(date.toLocalTime(), QLocale::LongFormat);
}

}  // namespace tidewell
