/*
 * Implements the scanner's reads. Each scan first works out where skipping would leave the
 * position, without moving it, and tries to match from there. It commits the new position only on
 * success, so a failed scan leaves both the position and any skippable characters untouched. The
 * number scans accept ASCII digits only and never consult the locale.
 */
#include "platform/text/TextScanner.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tidewell {

namespace {

bool isNewline(QChar character) {
  const char16_t unit = character.unicode();
  // Covers line feed, vertical tab, form feed and carriage return, plus next line, line separator
  // and paragraph separator.
  return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

bool isWhitespaceOrNewline(QChar character) {
  // Separator_Space covers the space, the non-breaking space and the other Unicode spaces. Other
  // control characters are not skipped.
  return character == QLatin1Char('\t') || isNewline(character) ||
         character.category() == QChar::Separator_Space;
}

bool isAsciiDigit(QChar character) {
  return character >= QLatin1Char('0') && character <= QLatin1Char('9');
}

}  // namespace

TextScanner::TextScanner(const QString& text) : text_(text) {}

void TextScanner::setCurrentIndex(qsizetype index) {
  // For example, -3 gives 0, and any index past the end gives the length.
  position_ = std::clamp<qsizetype>(index, 0, text_.size());
}

bool TextScanner::isSkipped(QChar character) const {
  switch (skipping_) {
    case Skipping::Nothing:
      return false;
    case Skipping::Newlines:
      return isNewline(character);
    case Skipping::WhitespaceAndNewlines:
      return isWhitespaceOrNewline(character);
  }
  return false;
}

qsizetype TextScanner::positionAfterSkipping() const {
  // Works on a copy, so a scan that then fails leaves position_ unchanged.
  qsizetype position = position_;
  while (position < text_.size() && isSkipped(text_.at(position))) ++position;
  return position;
}

bool TextScanner::isAtEnd() const {
  return positionAfterSkipping() >= text_.size();
}

std::optional<QString> TextScanner::scanUpToString(const QString& marker) {
  const qsizetype start = positionAfterSkipping();
  if (start >= text_.size()) return std::nullopt;
  // An empty marker matches nowhere, so the scan collects the rest of the text.
  qsizetype found = marker.isEmpty() ? -1 : text_.indexOf(marker, start, sensitivity());
  // If the marker stands right at the start, nothing is collected, nothing is answered and the
  // position is kept.
  if (found == start) return std::nullopt;
  if (found < 0) found = text_.size();
  position_ = found;
  return text_.mid(start, found - start);
}

std::optional<QString> TextScanner::scanString(const QString& marker) {
  const qsizetype start = positionAfterSkipping();
  if (marker.isEmpty() || start >= text_.size()) return std::nullopt;
  // Matching ignores case by default, so the marker "END" consumes "end" and answers "end".
  if (QStringView(text_).mid(start).startsWith(marker, sensitivity())) {
    position_ = start + marker.size();
    return text_.mid(start, marker.size());
  }
  return std::nullopt;
}

std::optional<QString> TextScanner::scanCharacters(const std::function<bool(QChar)>& isMember) {
  const qsizetype start = positionAfterSkipping();
  qsizetype end = start;
  while (end < text_.size() && isMember(text_.at(end))) ++end;
  if (end == start) return std::nullopt;
  position_ = end;
  return text_.mid(start, end - start);
}

std::optional<qint64> TextScanner::scanInt() {
  const qsizetype start = positionAfterSkipping();
  qsizetype end = start;
  bool negative = false;
  if (end < text_.size() && (text_.at(end) == QLatin1Char('+') || text_.at(end) == QLatin1Char('-'))) {
    negative = text_.at(end) == QLatin1Char('-');
    ++end;
  }
  const qsizetype digitsStart = end;
  // Accumulate as a negative number so the minimum of the type is reachable.
  qint64 value = 0;
  bool overflow = false;
  constexpr qint64 minimum = std::numeric_limits<qint64>::min();
  for (; end < text_.size() && isAsciiDigit(text_.at(end)); ++end) {
    const int digit = text_.at(end).unicode() - u'0';
    // Checks for overflow before multiplying, since value * 10 - digit must not fall below the
    // minimum. With all 19 digits of the minimum, value is -922337203685477580 and digit is 8. The
    // bound then equals value, and the result is exactly the minimum.
    if (overflow || value < (minimum + digit) / 10) {
      overflow = true;
      // After an overflow, the remaining digits are still consumed, so the scan ends after the
      // whole number.
      continue;
    }
    value = value * 10 - digit;
  }
  // A lone sign is no number, and the position stays before it.
  if (end == digitsStart) return std::nullopt;
  position_ = end;
  if (overflow) return negative ? minimum : std::numeric_limits<qint64>::max();
  // "9223372036854775808" accumulates to the minimum, which cannot be negated, so it saturates to
  // the maximum.
  if (!negative) return value == minimum ? std::numeric_limits<qint64>::max() : -value;
  return value;
}

std::optional<double> TextScanner::scanDouble() {
  const qsizetype start = positionAfterSkipping();
  qsizetype end = start;
  auto digitsFrom = [&](qsizetype from) {
    qsizetype at = from;
    while (at < text_.size() && isAsciiDigit(text_.at(at))) ++at;
    return at;
  };
  if (end < text_.size() && (text_.at(end) == QLatin1Char('+') || text_.at(end) == QLatin1Char('-'))) ++end;
  const qsizetype integerEnd = digitsFrom(end);
  qsizetype mantissaEnd = integerEnd;
  // At least one digit is needed, before or after the point. ".5" and "5." are read; "." alone is
  // not.
  qsizetype mantissaDigits = integerEnd - end;
  if (integerEnd < text_.size() && text_.at(integerEnd) == QLatin1Char('.')) {
    const qsizetype fractionEnd = digitsFrom(integerEnd + 1);
    mantissaDigits += fractionEnd - integerEnd - 1;
    // In "5." the point is consumed together with the digit.
    if (mantissaDigits > 0) mantissaEnd = fractionEnd;
  }
  if (mantissaDigits == 0) return std::nullopt;
  end = mantissaEnd;
  if (end < text_.size() && (text_.at(end) == QLatin1Char('e') || text_.at(end) == QLatin1Char('E'))) {
    qsizetype exponent = end + 1;
    if (exponent < text_.size() &&
        (text_.at(exponent) == QLatin1Char('+') || text_.at(exponent) == QLatin1Char('-')))
      ++exponent;
    const qsizetype exponentEnd = digitsFrom(exponent);
    // An exponent without digits is not taken: "2e" reads 2 and leaves the "e".
    if (exponentEnd > exponent) end = exponentEnd;
  }
  // Every character read is ASCII, so the Latin-1 conversion is exact.
  const QByteArray number = QStringView(text_).mid(start, end - start).toLatin1();
  const char* first = number.constData();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  double value = 0;
  const auto result = std::from_chars(first, number.constData() + number.size(), value);
  // Out of range means underflow to zero when the exponent is negative, otherwise infinity, with
  // the sign kept. "1e-400" gives 0 and "-1e400" gives minus infinity.
  if (result.ec == std::errc::result_out_of_range) {
    const bool underflow = number.contains("e-") || number.contains("E-");
    const double magnitude = underflow ? 0.0 : std::numeric_limits<double>::infinity();
    value = number.startsWith('-') ? -magnitude : magnitude;
  }
  position_ = end;
  return value;
}

}  // namespace tidewell
