/*
 * Checks and converts address text. formsUrl admits only ASCII letters, digits, address
 * punctuation, well-formed percent escapes and a single '#'. url builds on formsUrl with QUrl and
 * resolves against a base when one is given. Percent encoding and decoding work on UTF-8 bytes.
 * addressFromBytes and addressFromText first find the longest prefix that needs no escaping and
 * escape only the rest, so text that already fits is returned without being rebuilt.
 */
#include "platform/text/UrlRules.h"

#include <QStringDecoder>

#include <array>

namespace tidewell {

namespace {

constexpr bool isAlphanumeric(char32_t unit) {
  return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9');
}

bool isHexDigit(char32_t unit) {
  return (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'f') || (unit >= 'A' && unit <= 'F');
}

int hexValue(char32_t unit) {
  if (unit >= '0' && unit <= '9') return int(unit - '0');
  if (unit >= 'a' && unit <= 'f') return int(unit - 'a' + 10);
  return int(unit - 'A' + 10);
}

// Characters an address may hold apart from letters, digits, "%" and "#".
constexpr const char* addressPunctuation = "-._~:/?[]@!$&'()*+,;=";

// The 128-entry table is built at compile time. A unit of 128 or above is never punctuation.
bool isAddressPunctuation(char32_t unit) {
  static constexpr auto table = [] {
    std::array<bool, 128> members{};
    for (const char* at = addressPunctuation; *at; ++at) members[size_t(*at)] = true;
    return members;
  }();
  return unit < 128 && table[unit];
}

// Gives the punctuation each component leaves unescaped. Paths lose ';' and '?'. Hosts keep the
// brackets but not '/' or '@'. User and password lose ':', '@' and '/'. '%' is in no set, so an
// existing '%' becomes "%25".
const char* allowedPunctuation(UrlAllowed allowed) {
  switch (allowed) {
    case UrlAllowed::Query:
    case UrlAllowed::Fragment:
      return "!$&'()*+,-./:;=?@_~";
    case UrlAllowed::Path:
      return "!$&'()*+,-./:=@_~";
    case UrlAllowed::Host:
      return "!$&'()*+,-.:;=[]_~";
    case UrlAllowed::User:
    case UrlAllowed::Password:
      return "!$&'()*+,-.;=_~";
  }
  return "";
}

void appendEscaped(QString& result, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  result += QLatin1Char('%');
  result += QLatin1Char(digits[byte >> 4]);
  result += QLatin1Char(digits[byte & 0xF]);
}

// A high surrogate followed by a low one is a pair; any other surrogate unit counts as lone.
bool hasLoneSurrogate(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar unit = text.at(i);
    if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    if (unit.isSurrogate()) return true;
  }
  return false;
}

}  // namespace

bool UrlRules::formsUrl(const QString& text) {
  if (text.isEmpty()) return false;
  bool seenFragment = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text.at(i).unicode();
    if (isAlphanumeric(unit) || isAddressPunctuation(unit)) continue;
    // A '%' needs two hex digits after it, so "%4" at the end or "%zz" rejects the text.
    if (unit == u'%') {
      if (i + 2 >= text.size() || !isHexDigit(text.at(i + 1).unicode()) ||
          !isHexDigit(text.at(i + 2).unicode()))
        return false;
      continue;
    }
    // Only the first '#' is allowed; a second one rejects the text.
    if (unit == u'#' && !seenFragment) {
      seenFragment = true;
      continue;
    }
    return false;
  }
  return true;
}

std::optional<QUrl> UrlRules::url(const QString& text) {
  if (!formsUrl(text)) return std::nullopt;
  QUrl result(text, QUrl::TolerantMode);
  if (!result.isValid()) return std::nullopt;
  return result;
}

std::optional<QUrl> UrlRules::url(const QString& text, const QUrl& base) {
  std::optional<QUrl> reference = url(text);
  if (!reference) return std::nullopt;
  // An invalid or empty base leaves the reference unresolved, whether it is relative or not.
  if (!base.isValid() || base.isEmpty()) return reference;
  QUrl resolved = base.resolved(*reference);
  if (!resolved.isValid()) return std::nullopt;
  return resolved;
}

std::optional<QString> UrlRules::addingPercentEncoding(const QString& text, UrlAllowed allowed) {
  // A lone surrogate has no exact UTF-8 form, so such text answers nothing instead of being
  // altered.
  if (hasLoneSurrogate(text)) return std::nullopt;
  const char* punctuation = allowedPunctuation(allowed);
  const QByteArray bytes = text.toUtf8();
  QString result;
  result.reserve(bytes.size());
  // Works byte by byte on the UTF-8 form, so "é" becomes "%C3%A9" and a space becomes "%20" in
  // every component.
  for (const char byte : bytes) {
    const auto unit = static_cast<unsigned char>(byte);
    bool keep = isAlphanumeric(unit);
    for (const char* at = punctuation; !keep && *at; ++at) keep = static_cast<unsigned char>(*at) == unit;
    if (keep)
      result += QLatin1Char(byte);
    else
      appendEscaped(result, unit);
  }
  return result;
}

std::optional<QString> UrlRules::removingPercentEncoding(const QString& text) {
  // Text without a '%' is returned as it is.
  if (!text.contains(QLatin1Char('%'))) return text;
  QByteArray bytes;
  bytes.reserve(text.size());
  const QByteArray source = text.toUtf8();
  for (qsizetype i = 0; i < source.size(); ++i) {
    const char byte = source.at(i);
    if (byte != '%') {
      bytes += byte;
      continue;
    }
    // A '%' without two hex digits after it makes the whole text fail, as in "100%".
    if (i + 2 >= source.size() || !isHexDigit(uchar(source.at(i + 1))) ||
        !isHexDigit(uchar(source.at(i + 2))))
      return std::nullopt;
    bytes += char(hexValue(uchar(source.at(i + 1))) * 16 + hexValue(uchar(source.at(i + 2))));
    i += 2;
  }
  // The decoder is stateless, so the decoded bytes must be complete UTF-8 on their own. "%FF" or a
  // cut-off sequence answers nothing.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

namespace {

// The bytes an address keeps as they are: the characters it may hold, a "%"
// that begins an escape, and the first "#". Escapes every other byte.
template <typename Unit>
void appendAddressUnits(QByteArray& result, const Unit* units, qsizetype count, qsizetype from, bool seenFragment) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (qsizetype i = from; i < count; ++i) {
    const auto unit = static_cast<unsigned char>(units[i]);
    bool keep = isAlphanumeric(unit) || isAddressPunctuation(unit);
    // A '%' is kept only when it starts an escape; otherwise it becomes "%25".
    if (unit == '%') keep = i + 2 < count && isHexDigit(char32_t(units[i + 1])) && isHexDigit(char32_t(units[i + 2]));
    // seenFragment carries over from the kept prefix, so any '#' after the first is escaped as
    // "%23".
    if (unit == '#') {
      keep = !seenFragment;
      seenFragment = true;
    }
    if (keep) {
      result += char(unit);
    } else {
      result += '%';
      result += digits[unit >> 4];
      result += digits[unit & 0xF];
    }
  }
}

// How many leading units an address keeps as they are, and whether a "#" is
// among them.
template <typename Unit>
qsizetype keptPrefix(const Unit* units, qsizetype count, bool& seenFragment) {
  // Letters, digits and address punctuation in one look-up: nearly every unit
  // of an address is one of them.
  static constexpr auto plain = [] {
    std::array<bool, 128> members{};
    for (char32_t unit = 0; unit < 128; ++unit) members[unit] = isAlphanumeric(unit);
    for (const char* at = addressPunctuation; *at; ++at) members[size_t(*at)] = true;
    return members;
  }();
  seenFragment = false;
  for (qsizetype i = 0; i < count; ++i) {
    const auto unit = char32_t(units[i]);
    // A non-ASCII unit ends the prefix, and addressFromText then falls back to UTF-8 bytes.
    if (unit > 0x7F) return i;
    if (plain[unit]) continue;
    if (unit == '%' && i + 2 < count && isHexDigit(char32_t(units[i + 1])) && isHexDigit(char32_t(units[i + 2])))
      continue;
    if (unit == '#' && !seenFragment) {
      seenFragment = true;
      continue;
    }
    return i;
  }
  return count;
}

}  // namespace

// The result is ASCII: it is built as bytes and widened once.
std::optional<QString> UrlRules::addressFromBytes(const QByteArray& bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  bool seenFragment = false;
  const qsizetype kept = keptPrefix(bytes.constData(), bytes.size(), seenFragment);
  // If nothing needs escaping, the bytes are widened as they are.
  if (kept == bytes.size()) return QString::fromLatin1(bytes);
  QByteArray result;
  result.reserve(bytes.size() + 16);
  // For example, "a b#c#d" keeps "a" and then continues, giving "a%20b#c%23d".
  result.append(bytes.constData(), kept);
  appendAddressUnits(result, bytes.constData(), bytes.size(), kept, seenFragment);
  return QString::fromLatin1(result);
}

std::optional<QString> UrlRules::addressFromText(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  bool seenFragment = false;
  // Text that already fits an address is returned unchanged. Otherwise its UTF-8 bytes are
  // escaped, so "é" becomes "%C3%A9".
  if (keptPrefix(text.utf16(), text.size(), seenFragment) == text.size()) return text;
  return addressFromBytes(text.toUtf8());
}

}  // namespace tidewell
