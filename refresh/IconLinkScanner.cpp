#include "refresh/IconLinkScanner.h"

#include "platform/text/TextScanner.h"
#include "platform/text/UrlRules.h"

#include <QStringList>

#include <algorithm>

namespace tidewell {

namespace {

struct MetaName {
  QLatin1String name;
  int height;
  int rating;
};

// Tiles and logos of the meta elements; the first name a tag contains decides.
// Any other logo or image (a page's preview picture, say) counts least.
constexpr MetaName kMetaNames[] = {
    {QLatin1String("msapplication-tileimage"), 144, 7},
    {QLatin1String("msapplication-square70x70logo"), 70, 8},
    {QLatin1String("msapplication-square150x150logo"), 150, 0},
    {QLatin1String("msapplication-wide310x150logo"), 150, 0},
    {QLatin1String("msapplication-square310x310logo"), 310, 2},
};

bool between(int value, int low, int high) { return value >= low && value <= high; }

bool namesIconFile(const QString& reference) {
  const QString lower = reference.toLower();
  return lower.contains(QLatin1String(".png")) || lower.contains(QLatin1String(".ico")) ||
         lower.contains(QLatin1String(".jp"));
}

// The last component of the tag text read as a file path: trailing slashes
// dropped, then what follows the last remaining one.
QString lastPathComponent(const QString& text) {
  QString trimmed = text;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

// Scans `key` + quoted value from the scanner's position: the value, or nothing
// when the key, the value or its closing quote is missing.
std::optional<QString> scanQuoted(TextScanner& scanner, const QString& lowerTag, const QString& key,
                                  const QString& quote) {
  const QString opening = key + QLatin1String("=") + quote;
  if (!lowerTag.contains(opening)) return std::nullopt;
  if (!scanner.scanUpToString(opening) || !scanner.scanString(opening)) return std::nullopt;
  return scanner.scanUpToString(quote);
}

// The address of an icon attribute (`href` or `content`), double quotes first.
QString scanIconAddress(TextScanner& scanner, const QString& lowerTag, const QString& key, const QUrl& base) {
  for (const QString& quote : {QStringLiteral("\""), QStringLiteral("'")}) {
    const std::optional<QString> reference = scanQuoted(scanner, lowerTag, key, quote);
    if (reference && namesIconFile(*reference)) return IconLinkScanner::absoluteIconPath(*reference, base);
  }
  return QString();
}

int scanLinkHeight(TextScanner& scanner, const QString& lowerTag) {
  for (const QString& quote : {QStringLiteral("\""), QStringLiteral("'")}) {
    if (const std::optional<QString> sizes = scanQuoted(scanner, lowerTag, QStringLiteral("sizes"), quote))
      return IconLinkScanner::heightOfSizes(*sizes).value_or(0);
  }
  return 0;
}

// One pass over the page for tags beginning with `opening`; `visit` gets the
// scanner at the start of each tag, the tag text lower-cased, and judges it.
template <typename Visit>
void scanTags(TextScanner& scanner, const QString& opening, Visit visit) {
  scanner.setCurrentIndex(0);
  for (;;) {
    scanner.scanUpToString(opening);
    if (scanner.isAtEnd()) return;
    const qsizetype tagStart = scanner.currentIndex();
    const QString tag = scanner.scanUpToString(QStringLiteral(">")).value_or(QString());
    const qsizetype tagEnd = scanner.currentIndex();
    visit(tag.toLower(), tagStart);
    // Whatever the tag held, the next search starts behind it: a tag without a
    // usable address must not stop the pass.
    scanner.setCurrentIndex(std::max(scanner.currentIndex(), tagEnd));
    if (scanner.isAtEnd()) return;
  }
}

}  // namespace

std::optional<int> IconLinkScanner::heightOfSizes(const QString& sizes) {
  const QStringList parts = sizes.split(QLatin1Char('x'));
  if (parts.size() != 2 || parts[1].isEmpty()) return std::nullopt;
  bool ok = false;
  const int height = parts[1].toInt(&ok, 10);
  if (!ok || parts[1].trimmed() != parts[1]) return std::nullopt;
  return height;
}

int IconLinkScanner::linkRating(const QString& lowerTag, int height) {
  if (lowerTag.contains(QLatin1String("apple-touch-icon-precomposed"))) return between(height, 51, 149) ? 9 : 4;
  if (lowerTag.contains(QLatin1String("apple-touch-icon"))) return between(height, 51, 149) ? 8 : 3;
  if (lastPathComponent(lowerTag).contains(QLatin1String("favicon"))) {
    if (between(height, 51, 149)) return 10;
    return between(height, 33, 50) ? 5 : 2;
  }
  if (between(height, 17, 32)) return 2;
  return between(height, 33, 49) ? 3 : 1;
}

QString IconLinkScanner::absoluteIconPath(const QString& reference, const QUrl& base) {
  if (reference.startsWith(QLatin1String("http"))) return reference;
  if (reference.startsWith(QLatin1String("//")) && !base.scheme().isEmpty())
    return base.scheme() + QLatin1Char(':') + reference;
  const std::optional<QUrl> resolved = UrlRules::url(reference, base);
  return resolved ? resolved->toString(QUrl::FullyEncoded) : QString();
}

std::vector<IconLink> IconLinkScanner::scan(const QString& page, const QUrl& base) {
  std::vector<IconLink> links;
  TextScanner scanner(page);

  scanTags(scanner, QStringLiteral("<link "), [&](const QString& tag, qsizetype tagStart) {
    if (!tag.contains(QLatin1String("icon"))) return;
    scanner.setCurrentIndex(tagStart);
    const int height = scanLinkHeight(scanner, tag);
    scanner.setCurrentIndex(tagStart);
    const QString path = scanIconAddress(scanner, tag, QStringLiteral("href"), base);
    if (!path.isEmpty()) links.push_back({path, height, linkRating(tag, height)});
  });

  scanTags(scanner, QStringLiteral("<meta "), [&](const QString& tag, qsizetype tagStart) {
    if (!tag.contains(QLatin1String("logo")) && !tag.contains(QLatin1String("image"))) return;
    scanner.setCurrentIndex(tagStart);
    int height = 0;
    int rating = 0;
    for (const MetaName& meta : kMetaNames) {
      if (tag.contains(meta.name)) {
        height = meta.height;
        rating = meta.rating;
        break;
      }
    }
    const QString path = scanIconAddress(scanner, tag, QStringLiteral("content"), base);
    if (!path.isEmpty()) links.push_back({path, height, rating});
  });

  std::stable_sort(links.begin(), links.end(),
                   [](const IconLink& left, const IconLink& right) { return left.rating > right.rating; });
  return links;
}

}  // namespace tidewell
