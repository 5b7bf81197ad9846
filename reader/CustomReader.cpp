/*
 * Fetches an article's web page and cuts its readable text and lead picture out of it by a
 * per-site rule. When the shared rule store is empty, extract first downloads the rule list from
 * the configured server. extractWithRules then picks the rule for the page's host and downloads
 * the page through the shared session or a cookieless one. It decodes the page and passes it to
 * cut, which slices between the rule's markers and rewrites its garbage entries. Each exit,
 * immediate or in a request's reply, calls completion with the guid; failures carry neither
 * content nor poster.
 */
#include "reader/CustomReader.h"

#include <QStringDecoder>

#include "platform/defaults/PropertyList.h"
#include "platform/net/UrlSession.h"
#include "platform/text/TextScanner.h"
#include "store/CustomReaderRules.h"
#include "store/RemoteConfiguration.h"
#include "store/ViewState.h"

namespace tidewell {

const QString CustomReader::kPosterStart = QStringLiteral("og:image\" content=\"");
const QString CustomReader::kPosterEnd = QStringLiteral("\"");

namespace {

constexpr double kRuleListTimeoutSeconds = 3;
constexpr double kPageTimeoutSeconds = 60;
// A page larger than this is no article page worth cutting.
constexpr qint64 kMaximumPageBytes = 16LL * 1024 * 1024;

// The first opening that prefixes an entry wins, so "<p" also matches any entry starting "<p…".
const QStringList& hiddenTagOpenings() {
  static const QStringList openings = {
      QStringLiteral("<div"),        QStringLiteral("<cite"),   QStringLiteral("<span"),
      QStringLiteral("<figcaption"), QStringLiteral("<ul"),     QStringLiteral("<strong"),
      QStringLiteral("<aside"),      QStringLiteral("<h1"),     QStringLiteral("<h2"),
      QStringLiteral("<h3"),         QStringLiteral("<p"),      QStringLiteral("<img"),
      QStringLiteral("<figure"),     QStringLiteral("<footer"), QStringLiteral("<button"),
      QStringLiteral("<header")};
  return openings;
}

// Maps a garbage entry to its replacement: a listed tag opening gets "hidden", e.g. "<div
// class=\"ad\">" becomes "<div hidden>". An attribute becomes a hidden attribute, styles become
// hidden divs, and scripts become inert JSON blocks. An entry with no match maps to an empty
// string, so it is deleted outright.
QString garbageReplacement(const QString& entry) {
  const QString lower = entry.toLower();
  for (const QString& opening : hiddenTagOpenings())
    if (lower.startsWith(opening))
      return opening + (entry.endsWith(u'>') ? QStringLiteral(" hidden>") : QStringLiteral(" hidden "));
  if (lower.startsWith(QLatin1String("class=")) || lower.startsWith(QLatin1String("title=")) ||
      lower.startsWith(QLatin1String("id=")))
    return entry.endsWith(u'"') ? QStringLiteral("hidden") : QStringLiteral("hidden \"");
  if (lower.startsWith(QLatin1String("<hr "))) return QStringLiteral("<hr hidden/>");
  if (lower == QLatin1String("noscript")) return QStringLiteral("div");
  if (lower.startsWith(QLatin1String("data-")) ||
      (lower.startsWith(QLatin1String("src")) && !entry.contains(u'=')))
    return QStringLiteral("src");
  if (lower == QLatin1String("<style")) return QStringLiteral("<div hidden");
  if (lower == QLatin1String("</style>")) return QStringLiteral("</div>");
  if (lower == QLatin1String("<script")) return QStringLiteral("<script type=\"application/json\"");
  return QString();
}

// Advances over `marker` from the current position; false when that would
// pass the end of the text.
bool advanceOver(TextScanner& scanner, const QString& marker) {
  const qsizetype next = scanner.currentIndex() + marker.size();
  if (next > scanner.string().size()) return false;
  scanner.setCurrentIndex(next);
  return true;
}

// A start marker beginning with "<" stays in the cut, so the tag itself is kept. Any other start
// marker is skipped, and only the text after it is returned.
std::optional<QString> cutBetween(TextScanner& scanner, const QString& start, const QString& end) {
  if (!scanner.scanUpToString(start)) return std::nullopt;
  if (!start.startsWith(u'<') && !advanceOver(scanner, start)) return std::nullopt;
  return scanner.scanUpToString(end);
}

// Strict UTF-8 first. After a decoding error the body is read as Latin-1 only when no byte is
// above 0x7F; otherwise none, which the caller reports as an empty result.
std::optional<QString> decodePage(const QByteArray& body) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(body);
  if (!utf8.hasError()) return text;
  for (char byte : body)
    if (static_cast<unsigned char>(byte) > 0x7F) return std::nullopt;
  return QString::fromLatin1(body);
}

// No content and no poster, with the optional error and the guid passed back.
CustomReader::Result emptyResult(const QString& guid, std::optional<NetError> error = std::nullopt) {
  return {std::nullopt, std::nullopt, std::move(error), guid};
}

}  // namespace

CustomReader& CustomReader::shared() {
  // Built once on the shared session; a rule that asks for cookies uses it.
  static CustomReader reader(UrlSession::shared());
  return reader;
}

// cookieless_ is an ephemeral session, so pages fetched without a cookie rule neither send nor
// keep the shared cookies.
CustomReader::CustomReader(UrlSession& session)
    : session_(session),
      cookieless_(std::make_unique<UrlSession>(UrlSessionConfiguration::ephemeralConfiguration())) {}

CustomReader::~CustomReader() = default;

std::optional<CustomReaderConfig> CustomReader::ruleFor(const QString& host,
                                                        const std::vector<CustomReaderConfig>& rules) {
  // An empty host matches nothing, and empty-domain rules are skipped in the suffix pass.
  if (host.isEmpty()) return std::nullopt;
  for (const auto& rule : rules)
    if (rule.domain == host) return rule;
  // Only whole labels: "example.com" is the rule of "www.example.com", never
  // of "badexample.com".
  for (const auto& rule : rules)
    if (!rule.domain.isEmpty() && host.endsWith(u'.' + rule.domain)) return rule;
  return std::nullopt;
}

void CustomReader::removeGarbage(const QStringList& garbage, std::optional<QString>& content) {
  if (!content || garbage.isEmpty()) return;
  // Entries are applied in list order, each on the text the previous one left.
  for (const QString& entry : garbage)
    if (!entry.isEmpty()) content->replace(entry, garbageReplacement(entry));
}

// Tries the rule's content markers first. Only if they yield nothing or an empty cut does it try
// the alternate pair, and only when both alternate markers exist. The poster is searched for
// separately from the start of the page.
CustomReader::Cut CustomReader::cut(const QString& page, const CustomReaderConfig& rule) {
  Cut result;
  TextScanner scanner(page);
  std::optional<QString> content = cutBetween(scanner, rule.contentStart, rule.contentEnd);
  if (content && !content->isEmpty()) {
    removeGarbage(rule.contentGarbage, content);
  } else {
    content.reset();
    if (rule.alternateStart && rule.alternateEnd) {
      scanner.setCurrentIndex(0);
      content = cutBetween(scanner, *rule.alternateStart, *rule.alternateEnd);
      // Alternate cuts use their own garbage list when the rule has one, else the content list.
      removeGarbage(rule.alternateGarbage.value_or(rule.contentGarbage), content);
    }
  }
  result.content = content;

  scanner.setCurrentIndex(0);
  // Empty rule markers fall back to the og:image ones.
  const QString posterStart = rule.posterStart.isEmpty() ? kPosterStart : rule.posterStart;
  const QString posterEnd = rule.posterEnd.isEmpty() ? kPosterEnd : rule.posterEnd;
  if (scanner.scanUpToString(posterStart) && advanceOver(scanner, posterStart)) {
    if (auto poster = scanner.scanUpToString(posterEnd))
      result.poster = poster->replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  }
  return result;
}

void CustomReader::extract(const QUrl& pageUrl, const QString& guid, Completion completion) {
  CustomReaderRules& rules = CustomReaderRules::shared();
  // Once rules are loaded, later calls skip the list download.
  if (!rules.isEmpty()) return extractWithRules(pageUrl, guid, completion);

  // The rule list comes from the configured configuration server only, with
  // its configured credential; without one the script engines do the work.
  const auto server = RemoteConfigurationServer::configured();
  // With no configured server there is no rule source, so the result is empty without an error.
  if (!server) return completion(emptyResult(guid));
  UrlRequest request(server->url(QStringLiteral("/data/CustomReaderConfig.plist")));
  request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  request.setTimeoutInterval(kRuleListTimeoutSeconds);
  request.setValue("Basic " + server->credential.toUtf8(), "Authorization");
  session_.dataTask(
      request, [this, pageUrl, guid, completion](const UrlResponse& response, const QByteArray& body,
                                                 const std::optional<NetError>& error) {
        if (error || !response.isValid() || response.statusCode() != 200 || body.isEmpty())
          return completion(emptyResult(guid, error));
        const auto configs = CustomReaderConfig::listFromPropertyList(PropertyList::read(body));
        if (!configs)
          return completion(emptyResult(guid, NetError(QStringLiteral("Tidewell"), 1,
                                                       QStringLiteral("The site rules could not be read."))));
        // Only the rules change: the list of domains with a rule is the start-up
        // configuration's to fill.
        CustomReaderRules::shared().setConfigs(*configs);
        extractWithRules(pageUrl, guid, completion);
      });
}

void CustomReader::extractWithRules(const QUrl& pageUrl, const QString& guid, const Completion& completion) {
  const auto rule = ruleFor(pageUrl.host(), CustomReaderRules::shared().configs());
  if (!rule) return completion(emptyResult(guid));
  const QString scheme = pageUrl.scheme().toLower();
  // Only http and https pages are fetched; other schemes end with an empty result.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    return completion(emptyResult(guid));

  UrlRequest request(pageUrl);
  request.setTimeoutInterval(kPageTimeoutSeconds);
  // The page has 60 seconds and at most 16 MiB.
  request.setMaximumBodyBytes(kMaximumPageBytes);
  request.setValue((rule->agent.isEmpty() ? StorageCommon::webAgent() : rule->agent).toUtf8(), "User-Agent");
  // The reply keeps this copy, so it uses the rule chosen here even if setConfigs replaces the
  // list meanwhile.
  const CustomReaderConfig chosen = *rule;
  // Only a rule that asks for cookies sends and keeps the shared ones.
  UrlSession& session = rule->handleCookies.value_or(false) ? session_ : *cookieless_;
  session.dataTask(request, [guid, completion, chosen](const UrlResponse& response, const QByteArray& body,
                                                       const std::optional<NetError>& error) {
    if (error || !response.isValid() || response.statusCode() != 200 || body.isEmpty())
      return completion(emptyResult(guid, error));
    const auto page = decodePage(body);
    if (!page) return completion(emptyResult(guid));
    const Cut cut = CustomReader::cut(*page, chosen);
    // Content or poster may still be none when the markers are not found.
    completion({cut.content, cut.poster, std::nullopt, guid});
  });
}

}  // namespace tidewell
