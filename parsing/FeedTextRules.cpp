#include "parsing/FeedTextRules.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <limits>

#include "platform/text/Graphemes.h"
#include "platform/text/UrlRules.h"

namespace tidewell::FeedTextRules {

std::optional<qint64> integerOf(QStringView text) {
  qsizetype index = 0;
  bool negative = false;
  if (index < text.size() && (text[index] == u'+' || text[index] == u'-')) negative = text[index++] == u'-';
  if (index == text.size()) return std::nullopt;
  // Accumulate negatively so that the most negative value fits too.
  qint64 value = 0;
  for (; index < text.size(); ++index) {
    const char16_t character = text[index].unicode();
    if (character < u'0' || character > u'9') return std::nullopt;
    const int digit = character - u'0';
    if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
  return -value;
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

}  // namespace

QString contentFromDescription(const QString& description) {
  if (description.contains(u'<') || description.contains(u'>')) return description;
  QString content = description;
  // The colon test first: it is a fast scan, and no address comes without one.
  if (content.contains(u':') && content.contains(QLatin1String("http"))) {
    QStringList addresses;
    for (auto match = webAddressPattern().globalMatch(description); match.hasNext();) {
      const QString found = match.next().captured();
      const std::optional<QUrl> url = UrlRules::url(found);
      const QString address = url ? url->toString(QUrl::FullyEncoded) : found;
      if (!addresses.contains(address)) addresses << address;
    }
    for (const QString& address : addresses)
      content.replace(address, QStringLiteral("<a href=\"%1\">%1</a>").arg(address));
  }
  return withLineBreaks(content);
}

std::optional<QString> completedLink(const QString& link, const QString& siteUrl) {
  if (link.startsWith(QLatin1String("//"))) {
    if (siteUrl.startsWith(QLatin1String("https"), Qt::CaseInsensitive)) return QLatin1String("https:") + link;
    if (siteUrl.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) return QLatin1String("http:") + link;
    return std::nullopt;
  }
  // A feed completes all its links against one site address: read it once.
  thread_local QString lastSiteUrl;
  thread_local std::optional<QUrl> lastBase;
  if (siteUrl != lastSiteUrl || lastSiteUrl.isNull()) {
    lastBase = UrlRules::url(siteUrl);
    lastSiteUrl = siteUrl;
  }
  const std::optional<QUrl>& base = lastBase;
  if (!base) return std::nullopt;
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
