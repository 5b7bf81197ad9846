/*
 * Turns the text of the address field into one AddressAction. The public analyze runs up to three
 * passes: each pass either returns an action or rewrites the text and loops. The rewrites turn a
 * short "r/name" into a full Reddit listing address and turn a Reddit page into its RSS form. The
 * anonymous helpers test for Mastodon profile pages, strip feed schemes, add a missing http scheme
 * and make the last check before anything is fetched.
 */
#include "subscriptions/AddressAnalysis.h"

#include <QRegularExpression>

namespace tidewell {

namespace {

AddressAction message(const QString& text) {
  return {AddressAction::Kind::message, text, {}};
}
AddressAction lookup(const QString& handle) {
  return {AddressAction::Kind::mastodonLookup, handle, {}};
}

// A profile address is exactly "/@name" or "/@name@host" after the host; any
// other page on a Mastodon server (a status, "/about", "/@name/123") is fetched
// like any web page, since a lookup of such a path can only fail.
std::optional<AddressAction> profileLookup(const QString& text, const AddressHosts& hosts) {
  // An address with a query or fragment is never treated as a profile.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
  static const QRegularExpression profilePath(QStringLiteral("^/@([^/@\\s]+)(?:@([^/@\\s]+))?$"));
  const auto match = profilePath.match(url.path());
  if (!match.hasMatch()) return std::nullopt;
  if (!match.captured(2).isEmpty())
    return lookup(QLatin1Char('@') + match.captured(1) + QLatin1Char('@') + match.captured(2));
  if (hosts.mastodonServers.contains(url.host()))
    return lookup(QLatin1Char('@') + match.captured(1) + QLatin1Char('@') + url.host());
  return std::nullopt;
}

QString withoutFeedScheme(QString text) {
  if (text.startsWith(QLatin1String("feed://"))) return text.remove(QStringLiteral("feed://"));
  if (text.startsWith(QLatin1String("feed:"))) return text.remove(QStringLiteral("feed:"));
  if (text.startsWith(QLatin1String("feed-tidewell://")))
    return text.remove(QStringLiteral("feed-tidewell://"));
  return text;
}

QString withScheme(const QString& text) {
  if (text.toLower().startsWith(QLatin1String("http"))) return text;
  if (text.startsWith(QLatin1String("//"))) return QStringLiteral("http:") + text;
  if (text.startsWith(QLatin1Char('/'))) return QStringLiteral("http:/") + text;
  return QStringLiteral("http://") + text;
}

// Listings are read as RSS: the search page as "search.xml", any other page with ".rss".
std::optional<QString> redditFeedAddress(const QString& text, const AddressHosts& hosts) {
  // A text that already holds ".rss" or ".xml" is left alone, so a rewritten address does not
  // match again on the next pass.
  if (!text.contains(hosts.redditDomain) || text.contains(QLatin1String(".rss")) ||
      text.contains(QLatin1String(".xml")))
    return std::nullopt;
  const QString search = QStringLiteral("https://") + hosts.redditWebHost + QStringLiteral("/search?");
  if (text.startsWith(search)) {
    QString rewritten = text;
    return rewritten.replace(
        search, QStringLiteral("https://") + hosts.redditWebHost + QStringLiteral("/search.xml?"));
  }
  return text + (text.endsWith(QLatin1Char('/')) ? QStringLiteral(".rss") : QStringLiteral("/.rss"));
}

// Only http and https are fetched, and an address that holds blanks or control
// characters is refused rather than quietly repaired into another address.
std::optional<QUrl> fetchableUrl(const QString& text) {
  for (const QChar c : text)
    if (c.isSpace() || c.category() == QChar::Other_Control) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return url;
}

}  // namespace

QString AddressAnalysis::normaliseHandedOverAddress(const QString& address) {
  QString text = address;
  // These replacements apply wherever the pattern occurs in the text, not only at its start.
  text.replace(QStringLiteral("feed:https"), QStringLiteral("https"))
      .replace(QStringLiteral("feed:http"), QStringLiteral("http"))
      .replace(QStringLiteral("feed://"), QStringLiteral("http://"))
      .replace(QStringLiteral("feed-tidewell://http"), QStringLiteral("http"));
  const QString lower = text.toLower();
  // The test ignores case, but the replacement is case-sensitive.
  if (lower.startsWith(QLatin1String("https//")))
    text.replace(QStringLiteral("https//"), QStringLiteral("https://"));
  else if (lower.startsWith(QLatin1String("http//")))
    text.replace(QStringLiteral("http//"), QStringLiteral("http://"));
  return text;
}

QString AddressAnalysis::pastedAddress(const QString& text) {
  const QString trimmed = text.trimmed();
  const QString lower = trimmed.toLower();
  if (lower.startsWith(QLatin1String("http")) || lower.startsWith(QLatin1String("feed://"))) return trimmed;
  return {};
}

AddressAction AddressAnalysis::analyze(const QString& address, const AddressHosts& hosts) {
  QString text = address;
  // Each rewrite gives a form its own step no longer matches, so this ends.
  for (int rewrites = 0; rewrites < 3; ++rewrites) {
    // An empty text gives the default idle action.
    if (text.isEmpty()) return {};
    if (text.startsWith(QLatin1Char('@')) && text.contains(QLatin1Char(' ')))
      return message(QStringLiteral("Account names may not contain spaces"));
    // "r/" needs a name of at least two characters and no blanks.
    if (text.startsWith(QLatin1String("r/")) && text.size() >= 4 && !text.contains(QLatin1Char(' '))) {
      const QUrl listing(QStringLiteral("https://") + hosts.redditWebHost + QLatin1Char('/') + text);
      if (listing.isValid()) {
        text = listing.toString(QUrl::FullyEncoded);
        continue;
      }
    }
    if (text.startsWith(QLatin1Char('@')) && text.mid(1).contains(QLatin1Char('@'))) return lookup(text);
    if (text.startsWith(QLatin1String("https://")))
      if (auto profile = profileLookup(text, hosts)) return *profile;
    // Text with no dot yet, such as a half-typed "exam", leaves the sheet unchanged.
    if (!text.contains(QLatin1Char('.'))) return {AddressAction::Kind::unchanged, {}, {}};
    // The directory is matched only with an https prefix, before any scheme is added.
    if (text.startsWith(QStringLiteral("https://") + hosts.podcastDirectoryHost + QLatin1Char('/')))
      return {AddressAction::Kind::podcastLookup, text, {}};
    text = withScheme(withoutFeedScheme(text));
    if (auto reddit = redditFeedAddress(text, hosts)) {
      text = *reddit;
      continue;
    }
    const std::optional<QUrl> url = fetchableUrl(text);
    if (!url) return message(QStringLiteral("Invalid web address"));
    return {AddressAction::Kind::fetch, text, *url};
  }
  // Reached only if every pass rewrote the text.
  return message(QStringLiteral("Invalid web address"));
}

}  // namespace tidewell
