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

}  // namespace

QString contentFromDescription(const QString& description) {
  if (description.contains(u'<') || description.contains(u'>')) return description;
  QString content = description;
  if (content.contains(QLatin1String("http"))) {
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
  content.replace(u'\n', QLatin1String("<br>"));
  return content;
}

std::optional<QString> completedLink(const QString& link, const QString& siteUrl) {
  if (link.startsWith(QLatin1String("//"))) {
    if (siteUrl.startsWith(QLatin1String("https"), Qt::CaseInsensitive)) return QLatin1String("https:") + link;
    if (siteUrl.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) return QLatin1String("http:") + link;
    return std::nullopt;
  }
  const std::optional<QUrl> base = UrlRules::url(siteUrl);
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

template <typename Visit>
void forEachStretch(QStringView text, Visit visit) {
  qsizetype start = 0;
  for (qsizetype at = 1; at <= text.size(); ++at) {
    if (at < text.size() && !isSureBoundary(text[at - 1], text[at])) continue;
    visit(text.mid(start, at - start));
    start = at;
  }
}

// At least one character per stretch, at most one per code unit.
qsizetype fewestCharacters(QStringView text) {
  qsizetype stretches = 0;
  forEachStretch(text, [&](QStringView) { ++stretches; });
  return stretches;
}

qsizetype characterCount(QStringView text) {
  qsizetype count = 0;
  forEachStretch(text, [&](QStringView stretch) {
    const bool single = stretch.size() == 1 || stretch == QLatin1String("\r\n");
    count += single ? 1 : graphemeCount(stretch.toString());
  });
  return count;
}

}  // namespace

bool hasMoreCharacters(const QString& candidate, const QString& current) {
  if (candidate.size() <= current.size() && candidate.size() <= fewestCharacters(current)) return false;
  if (fewestCharacters(candidate) > current.size()) return true;
  return characterCount(candidate) > characterCount(current);
}

}  // namespace tidewell::FeedTextRules
