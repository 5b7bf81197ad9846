#include "parsing/FeedTextRules.h"

#include "platform/xml/XmlAttributes.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "platform/text/Graphemes.h"
#include "platform/text/UrlRules.h"

namespace tidewell::FeedTextRules {

namespace {

// Any code unit other than an ASCII digit or sign refuses the text, so UTF-16
// and UTF-8 read alike.
template <typename Unit>
std::optional<qint64> integerOfUnits(const Unit* text, qsizetype size) {
  qsizetype index = 0;
  bool negative = false;
  if (index < size && (text[index] == Unit('+') || text[index] == Unit('-'))) negative = text[index++] == Unit('-');
  if (index == size) return std::nullopt;
  // Accumulate negatively so that the most negative value fits too.
  qint64 value = 0;
  for (; index < size; ++index) {
    const Unit character = text[index];
    if (character < Unit('0') || character > Unit('9')) return std::nullopt;
    const int digit = int(character) - '0';
    if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
  return -value;
}

}  // namespace

std::optional<qint64> integerOf(QStringView text) { return integerOfUnits(text.utf16(), text.size()); }

std::optional<qint64> integerOf(std::string_view utf8) {
  return integerOfUnits(reinterpret_cast<const unsigned char*>(utf8.data()), qsizetype(utf8.size()));
}

std::optional<qint64> integerAttribute(const XmlAttributes& attributes, std::string_view name) {
  const XmlAttribute* attribute = attributes.find(name);
  return attribute ? integerOf(attribute->value) : std::nullopt;
}

bool declaresPlainText(const XmlAttributes& attributes) {
  const XmlAttribute* type = attributes.find("type");
  if (!type || type->value.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if ((type->value[i] | 0x20) != "text"[i]) return false;
  return true;
}

QString singleLineText(QString text) {
  if (text.contains(u'\n')) text.replace(u'\n', u' ');
  return std::move(text).trimmed();
}

QString withoutControlCharacters(QString text) {
  const auto isControl = [](QChar character) {
    const char16_t unit = character.unicode();
    return unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r';
  };
  if (std::none_of(text.cbegin(), text.cend(), isControl)) return text;
  text.removeIf(isControl);
  return text;
}

namespace {

// Web addresses in plain text: an http or https address up to white space or
// a character that cannot end one in running text.
const QRegularExpression& webAddressPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>"']+[^\s<>"'.,;:!?)\]])"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Every line feed as "<br>", copied in runs: QString::replace with a text
// searches through a matcher and costs more than the rest of an item.
QString withLineBreaks(const QString& text) {
  qsizetype lineFeed = text.indexOf(u'\n');
  if (lineFeed < 0) return text;
  QString result;
  result.reserve(text.size() + 16);
  qsizetype start = 0;
  for (; lineFeed >= 0; lineFeed = text.indexOf(u'\n', start)) {
    result.append(QStringView(text).mid(start, lineFeed - start)).append(QLatin1String("<br>"));
    start = lineFeed + 1;
  }
  result.append(QStringView(text).mid(start));
  return result;
}

// What replacing every `address` (which holds a colon) by `anchor` and then
// withLineBreaks() give, in one pass: neither the address nor the anchor holds
// a line feed.
QString withAnchorsAndLineBreaks(const QString& text, const QString& address, const QString& anchor) {
  QString result;
  result.reserve(text.size() + anchor.size() + 16);
  const auto appendWithLineBreaks = [&result](QStringView part) {
    qsizetype start = 0;
    for (qsizetype lineFeed = part.indexOf(u'\n'); lineFeed >= 0; lineFeed = part.indexOf(u'\n', start)) {
      result.append(part.mid(start, lineFeed - start)).append(QLatin1String("<br>"));
      start = lineFeed + 1;
    }
    result.append(part.mid(start));
  };
  // Every occurrence has the address's first colon at the same offset; colons
  // are rare in text, and Qt finds one code unit much faster than a text.
  const qsizetype colonOffset = address.indexOf(u':');
  qsizetype start = 0;
  for (qsizetype colon = text.indexOf(u':', colonOffset); colon >= 0; colon = text.indexOf(u':', colon + 1)) {
    const qsizetype found = colon - colonOffset;
    if (found < start || !QStringView(text).mid(found).startsWith(address)) continue;
    appendWithLineBreaks(QStringView(text).mid(start, found - start));
    result.append(anchor);
    start = found + address.size();
  }
  appendWithLineBreaks(QStringView(text).mid(start));
  return result;
}

bool isAddressStop(char16_t unit) {
  switch (unit) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'<':
    case u'>':
    case u'"':
    case u'\'': return true;
    default: return false;
  }
}

bool isAddressEndPunctuation(char16_t unit) {
  switch (unit) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u')':
    case u']': return true;
    default: return false;
  }
}

bool isAsciiFolded(char16_t unit, char16_t lower) { return unit == lower || unit == lower - (u'a' - u'A'); }

bool hasAsciiFolded(QStringView text, qsizetype at, const char16_t* lower) {
  for (; *lower; ++lower, ++at)
    if (at >= text.size() || !isAsciiFolded(text[at].unicode(), *lower)) return false;
  return true;
}

// The next "://" from `from` on. A search for the colon alone: Qt looks for a
// single code unit many times faster than for a text.
qsizetype indexOfSchemeSeparator(QStringView text, qsizetype from) {
  for (qsizetype colon = text.indexOf(u':', from); colon >= 0; colon = text.indexOf(u':', colon + 1))
    if (colon + 2 < text.size() && text[colon + 1] == u'/' && text[colon + 2] == u'/') return colon;
  return -1;
}

// Whether any code unit is a surrogate. Without an early exit, so that the
// compiler checks many units at a time.
bool hasSurrogate(QStringView text) {
  const char16_t* units = text.utf16();
  unsigned surrogates = 0;
  for (qsizetype i = 0; i < text.size(); ++i) surrogates |= unsigned((units[i] & 0xF800) == 0xD800);
  return surrogates != 0;
}

// Whether the text holds "http", exactly in that case.
bool containsHttp(QStringView text) {
  for (qsizetype at = text.indexOf(u'h'); at >= 0; at = text.indexOf(u'h', at + 1))
    if (text.mid(at, 4) == u"http") return true;
  return false;
}

// The matches of webAddressPattern(), found without the expression engine:
// each "://" is checked for "http" or "https" (in any case) before it.
// Nothing for texts with surrogates, where the engine counts characters, not
// code units, and fails on unpaired ones: those take the engine.
std::optional<QStringList> webAddressesScanned(QStringView text) {
  QStringList found;
  qsizetype at = 0;  // where the next match may begin
  for (qsizetype colon = indexOfSchemeSeparator(text, 0); colon >= 0;
       colon = indexOfSchemeSeparator(text, colon + 1)) {
    qsizetype start = -1;
    if (colon >= 5 && hasAsciiFolded(text, colon - 5, u"https")) start = colon - 5;
    else if (colon >= 4 && hasAsciiFolded(text, colon - 4, u"http")) start = colon - 4;
    // The engine's caseless "s" also matches U+017F.
    else if (colon >= 5 && text[colon - 1].unicode() == 0x17F && hasAsciiFolded(text, colon - 5, u"http")) return {};
    if (start < at) continue;
    // The longest run the first class allows, then back to its last character
    // the second class allows; at least one character must precede that one.
    const qsizetype runStart = colon + 3;
    qsizetype runEnd = runStart;
    while (runEnd < text.size() && !isAddressStop(text[runEnd].unicode())) ++runEnd;
    qsizetype last = runEnd - 1;
    while (last > runStart && isAddressEndPunctuation(text[last].unicode())) --last;
    if (last <= runStart) continue;
    found << text.mid(start, last + 1 - start).toString();
    at = last + 1;
  }
  if (!found.isEmpty() && hasSurrogate(text)) return {};
  return found;
}

// Whether QUrl reads the address as written and writes it back unchanged:
// "http://" or "https://", a host of lower-case letters, digits, "-" and "."
// (no port, no user, no IDN label), then a path and query of characters no
// part of an address escapes, without "." segments or empty segments.
bool isPlainWebAddress(QStringView address) {
  qsizetype at = 0;
  if (address.startsWith(u"https://")) at = 8;
  else if (address.startsWith(u"http://")) at = 7;
  else return false;
  const qsizetype hostStart = at;
  for (; at < address.size() && address[at] != u'/' && address[at] != u'?'; ++at) {
    const char16_t unit = address[at].unicode();
    if (!((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.'))
      return false;
  }
  const QStringView host = address.mid(hostStart, at - hostStart);
  if (host.isEmpty() || host.startsWith(u'.') || host.startsWith(u'-') || host.endsWith(u'.') ||
      host.endsWith(u'-') || host.contains(u"..") || host.contains(u"xn--"))
    return false;
  char16_t previous = 0;
  for (; at < address.size(); ++at) {
    const char16_t unit = address[at].unicode();
    const bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                       (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_' || unit == u'~' ||
                       unit == u'.' || unit == u'/' || unit == u'?' || unit == u'=' || unit == u'&';
    if (!plain || (previous == u'/' && (unit == u'/' || unit == u'.'))) return false;
    previous = unit;
  }
  return true;
}

}  // namespace

QString contentFromDescription(const QString& description) {
  if (description.contains(u'<') || description.contains(u'>')) return description;
  QString content = description;
  // The scan first: it finds nothing in most descriptions, which then need no
  // test for "http".
  std::optional<QStringList> found = webAddressesScanned(description);
  if (found && found->isEmpty()) return withLineBreaks(content);
  // An address found that begins with "http" settles it without a search.
  const bool hasHttp = (found && std::any_of(found->cbegin(), found->cend(),
                                             [](const QString& address) {
                                               return address.startsWith(QLatin1String("http"));
                                             })) ||
                       containsHttp(content);
  if (hasHttp) {
    if (!found) {
      found.emplace();
      for (auto match = webAddressPattern().globalMatch(description); match.hasNext();)
        *found << match.next().captured();
    }
    QStringList addresses;
    for (const QString& candidate : *found) {
      std::optional<QUrl> url;
      if (!isPlainWebAddress(candidate)) url = UrlRules::url(candidate);
      const QString address = url ? url->toString(QUrl::FullyEncoded) : candidate;
      if (!addresses.contains(address)) addresses << address;
    }
    const auto anchor = [](const QString& address) {
      QString result;
      result.reserve(2 * address.size() + 15);
      result.append(QLatin1String("<a href=\"")).append(address).append(QLatin1String("\">"));
      return result.append(address).append(QLatin1String("</a>"));
    };
    if (addresses.size() == 1 && addresses.front().contains(u':'))
      return withAnchorsAndLineBreaks(content, addresses.front(), anchor(addresses.front()));
    for (const QString& address : addresses) content.replace(address, anchor(address));
  }
  return withLineBreaks(content);
}

namespace {

// A path beginning with "/" that resolving and encoding leave as it is: no
// "." or ".." segment, no empty segment, and only characters that no part of
// an address escapes.
bool isPlainAbsolutePath(QStringView link) {
  if (!link.startsWith(u'/')) return false;
  char16_t previous = 0;
  for (const QChar character : link) {
    const char16_t unit = character.unicode();
    const bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                       (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_' || unit == u'~' ||
                       unit == u'.' || unit == u'/';
    if (!plain || (previous == u'/' && (unit == u'/' || unit == u'.'))) return false;
    previous = unit;
  }
  return true;
}

}  // namespace

std::optional<QString> completedLink(const QString& link, const QString& siteUrl) {
  if (link.startsWith(QLatin1String("//"))) {
    if (siteUrl.startsWith(QLatin1String("https"), Qt::CaseInsensitive)) return QLatin1String("https:") + link;
    if (siteUrl.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) return QLatin1String("http:") + link;
    return std::nullopt;
  }
  // A feed completes all its links against one site address: read it once.
  thread_local QString lastSiteUrl;
  thread_local std::optional<QUrl> lastBase;
  thread_local QString lastOrigin;
  if (siteUrl != lastSiteUrl || lastSiteUrl.isNull()) {
    lastBase = UrlRules::url(siteUrl);
    lastSiteUrl = siteUrl;
    lastOrigin = lastBase && !lastBase->host().isEmpty()
                     ? lastBase->adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                           .toString(QUrl::FullyEncoded)
                     : QString();
  }
  const std::optional<QUrl>& base = lastBase;
  if (!base) return std::nullopt;
  if (!lastOrigin.isEmpty() && isPlainAbsolutePath(link)) return lastOrigin + link;
  const std::optional<QUrl> resolved = UrlRules::url(link, *base);
  if (!resolved) return std::nullopt;
  return resolved->toString(QUrl::FullyEncoded);
}

namespace {

// Below U+0300 there are no combining marks, joiners or regional indicators:
// between two such code units there is always a cluster boundary, except
// inside CR LF. The stretches between sure boundaries can be counted apart.
bool isSureBoundary(QChar before, QChar after) {
  return before.unicode() < 0x300 && after.unicode() < 0x300 &&
         !(before == QLatin1Char('\r') && after == QLatin1Char('\n'));
}

// At least one character per stretch between sure boundaries, at most one per
// code unit. Counting stops once it passes `limit`.
qsizetype fewestCharacters(QStringView text, qsizetype limit) {
  if (text.isEmpty()) return 0;
  qsizetype stretches = 1;
  for (qsizetype at = 1; at < text.size() && stretches <= limit; ++at)
    stretches += isSureBoundary(text[at - 1], text[at]);
  return stretches;
}

qsizetype characterCount(QStringView text) {
  qsizetype count = 0;
  qsizetype start = 0;
  for (qsizetype at = 1; at <= text.size(); ++at) {
    if (at < text.size() && !isSureBoundary(text[at - 1], text[at])) continue;
    const QStringView stretch = text.mid(start, at - start);
    const bool single = stretch.size() == 1 || stretch == QLatin1String("\r\n");
    count += single ? 1 : graphemeCount(stretch.toString());
    start = at;
  }
  return count;
}

}  // namespace

bool hasMoreCharacters(const QString& candidate, const QString& current) {
  if (candidate.size() <= current.size() && fewestCharacters(current, candidate.size()) >= candidate.size())
    return false;
  if (fewestCharacters(candidate, current.size()) > current.size()) return true;
  return characterCount(candidate) > characterCount(current);
}

}  // namespace tidewell::FeedTextRules
