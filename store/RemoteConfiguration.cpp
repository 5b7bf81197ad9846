/*
 * Fetches remote configuration documents from a server named in a local property list and applies
 * them to the reader rules and user agents. configured reads and checks the host and credential,
 * refreshRemoteConfiguration starts an authenticated GET per document, and each answer goes to its
 * receive function, which applies it only when it is an accepted HTTPS answer. A shared
 * PendingDownloads counter runs whenDone once after every started download has been handled.
 */
#include "store/RemoteConfiguration.h"

#include <QFile>
#include <QVariantMap>

#include <atomic>
#include <memory>

#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "platform/paths/Paths.h"
#include "store/CustomReaderRules.h"
#include "store/LogWriter.h"
#include "store/ViewState.h"

namespace tidewell {

namespace {

// Seconds each request may wait before it fails.
constexpr double kTimeoutSeconds = 60;
// The message logged for a document that arrives but does not parse into the expected shape.
const QString kUnreadableDocument =
    QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");

bool loggingEnabled() {
  return UserDefaults::standard().boolForKey(QStringLiteral("defaultEnableLogging"));
}

void logWhenEnabled(const QString& message) {
  if (loggingEnabled()) StorageCommon::log(message);
}

// Control characters in a header value would end the header, or the request.
bool holdsControlCharacters(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A missing key and a non-string value both give none.
std::optional<QString> textValue(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

// Only a 200 with a body, answered over HTTPS (also after a redirect), is a
// document; anything else leaves the values as they are.
bool isAcceptedAnswer(const QByteArray& body, const UrlResponse& response,
                      const std::optional<NetError>& error) {
  // The response URL is the final one, so a redirect to plain HTTP is refused.
  return !error && response.isValid() && response.statusCode() == 200 && !body.isEmpty() &&
         response.url().scheme() == QLatin1String("https");
}

void appendDomains(const std::vector<CustomReaderConfig>& configs) {
  QStringList domains;
  for (const CustomReaderConfig& config : configs) domains << config.domain;
  StorageCommon::appendCustomReaderDomains(domains);
}

using Receiver = void (*)(const QByteArray&, const UrlResponse&, const std::optional<NetError>&);

// Calls `whenDone` once the last of the downloads sharing it has been handled.
struct PendingDownloads {
  // Counts started downloads plus the hold taken while they are being started.
  std::atomic<int> remaining{0};
  std::function<void()> whenDone;

  void finishOne() {
    // fetch_sub returns the value before the decrement, so only the call that takes it from 1 to 0
    // runs whenDone. Example: the hold plus three requests gives 4; three answers bring it to 1
    // and the final release runs whenDone.
    if (remaining.fetch_sub(1) == 1 && whenDone) whenDone();
  }
};

void request(UrlSession& session, const RemoteConfigurationServer& server, const QString& path,
             Receiver receiver, const std::shared_ptr<PendingDownloads>& pending) {
  const QUrl url = server.url(path);
  // An invalid URL starts nothing and is never counted.
  if (!url.isValid()) return;
  UrlRequest request(url);
  request.setHttpMethod("GET");
  request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  request.setTimeoutInterval(kTimeoutSeconds);
  // The credential goes out as given after Basic; configured has already refused it when it holds
  // control characters.
  request.setValue("Basic " + server.credential.toUtf8(), "Authorization");
  // Counted before the task starts, so its answer can never decrement a count that does not
  // include it.
  pending->remaining.fetch_add(1);
  session.dataTask(request, [receiver, pending](const UrlResponse& response, const QByteArray& body,
                                                const std::optional<NetError>& error) {
    receiver(body, response, error);
    pending->finishOne();
  });
}

}  // namespace

QString RemoteConfigurationServer::filePath() {
  return Paths::config() + QStringLiteral("/RemoteConfiguration.plist");
}

std::optional<RemoteConfigurationServer> RemoteConfigurationServer::configured() {
  QFile file(filePath());
  // A missing or unreadable file means no server and so no remote refresh.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QVariant root = PropertyList::read(file.readAll());
  if (root.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const auto host = textValue(root.toMap(), QStringLiteral("host"));
  const auto credential = textValue(root.toMap(), QStringLiteral("credential"));
  if (!host || !credential || credential->isEmpty() || holdsControlCharacters(*credential))
    return std::nullopt;
  // The host must stay a host: no user, path or query may ride along.
  const QUrl probe(QStringLiteral("https://") + *host, QUrl::StrictMode);
  if (!probe.isValid() || probe.host().isEmpty() || !probe.userInfo().isEmpty() || !probe.path().isEmpty() ||
      probe.hasQuery() || probe.hasFragment())
    return std::nullopt;
  return RemoteConfigurationServer{*host, *credential};
}

QUrl RemoteConfigurationServer::url(const QString& path) const {
  // Paths here begin with a slash, so they join the host directly.
  return QUrl(QStringLiteral("https://") + host + path, QUrl::StrictMode);
}

std::optional<QString> AllCommon::authorizationValue() {
  // The file is read again on each call.
  const auto server = RemoteConfigurationServer::configured();
  if (!server) return std::nullopt;
  return server->credential;
}

namespace StorageCommon {

void refreshRemoteConfiguration() {
  refreshRemoteConfiguration(UrlSession::shared());
}

void refreshRemoteConfiguration(UrlSession& session, std::function<void()> whenDone) {
  const auto server = RemoteConfigurationServer::configured();
  if (!server) {
    // Without a server whenDone still runs, at once and on the caller's thread.
    if (whenDone) whenDone();
    return;
  }
  auto pending = std::make_shared<PendingDownloads>();
  pending->whenDone = std::move(whenDone);
  // Held until the requests below are all started, so an early answer cannot finish the lot.
  pending->remaining.fetch_add(1);

  CustomReaderRules& rules = CustomReaderRules::shared();
  // Rules already held are not downloaded again; their domains are appended anew.
  if (!rules.isEmpty())
    appendDomains(rules.configs());
  else
    request(session, *server, QStringLiteral("/data/CustomReaderConfig.plist"), &receiveCustomReaderConfig,
            pending);
  request(session, *server, QStringLiteral("/data/CustomReaderFinal.plist"), &receiveCustomReaderFinal,
          pending);
  request(session, *server, QStringLiteral("/data/StorageCommonConfig.plist"), &receiveStorageCommonConfig,
          pending);
  // Releases the hold; when every answer has already arrived, or no request started, whenDone runs
  // here.
  pending->finishOne();
}

void receiveCustomReaderConfig(const QByteArray& body, const UrlResponse& response,
                               const std::optional<NetError>& error) {
  if (!isAcceptedAnswer(body, response, error)) return;
  const auto configs = CustomReaderConfig::listFromPropertyList(PropertyList::read(body));
  // An unparsable list is logged and leaves the current rules in place.
  if (!configs) return logWhenEnabled(kUnreadableDocument);
  CustomReaderRules::shared().setConfigs(*configs);
  appendDomains(*configs);
}

void receiveCustomReaderFinal(const QByteArray& body, const UrlResponse& response,
                              const std::optional<NetError>& error) {
  if (!isAcceptedAnswer(body, response, error)) return;
  const QVariant root = PropertyList::read(body);
  if (!root.isValid()) return logWhenEnabled(kUnreadableDocument);
  // A document that parses but is not a list of strings is dropped without a log line, keeping the
  // current hosts.
  if (root.typeId() != QMetaType::QVariantList) return;
  QStringList hosts;
  for (const QVariant& element : root.toList()) {
    if (element.typeId() != QMetaType::QString) return;
    hosts << element.toString();
  }
  setCustomReaderFinalHosts(hosts);
}

void receiveStorageCommonConfig(const QByteArray& body, const UrlResponse& response,
                                const std::optional<NetError>& error) {
  if (!isAcceptedAnswer(body, response, error)) return;
  const QVariant root = PropertyList::read(body);
  const QVariantMap map = root.toMap();
  const auto newUserAgent = textValue(map, QStringLiteral("userAgent"));
  const auto newWebAgent = textValue(map, QStringLiteral("webAgent"));
  // Both agents must be present as strings in a dictionary; otherwise neither is set.
  if (root.typeId() != QMetaType::QVariantMap || !newUserAgent || !newWebAgent)
    return logWhenEnabled(kUnreadableDocument);
  // One agent with control characters refuses both.
  if (holdsControlCharacters(*newUserAgent) || holdsControlCharacters(*newWebAgent))
    return logWhenEnabled(QStringLiteral("User agents with control characters were refused."));
  setUserAgent(*newUserAgent);
  setWebAgent(*newWebAgent);
  // The new agents are logged only when logging is on.
  if (!loggingEnabled()) return;
  log(QStringLiteral("Updated userAgent: ") + *newUserAgent);
  log(QStringLiteral("Updated webAgent: ") + *newWebAgent);
}

}  // namespace StorageCommon

}  // namespace tidewell
