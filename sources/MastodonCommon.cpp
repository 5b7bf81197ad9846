/*
 * Implements the Mastodon client. It builds https request addresses from the configured server or
 * a given one, then sends account searches, account lookups and status fetches through a URL
 * session. Each answer becomes candidates or decoded statuses for the caller's completion. A
 * search waits for the token loader before it is sent, and a lookup may be repeated once on the
 * account's home server. The object holds its session by reference, and its request lambdas
 * capture this, so it must outlive every request it starts.
 */
#include "sources/MastodonCommon.h"

#include "parsing/MastodonServers.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "platform/runtime/MainQueue.h"
#include "platform/text/UrlRules.h"
#include "sources/JsonObjectReader.h"
#include "sources/MastodonSearchToken.h"
#include "sources/NetworkJson.h"
#include "sources/SourceHosts.h"

#include <QJsonObject>

namespace tidewell {

namespace {

// makeURL and the own-server test in searchCandidates both prefix or compare with exactly this
// text, which is why the configured server is normalised to start with it.
const QString httpsPrefix = QStringLiteral("https://");

// A lookup answer this short is an error page rather than an account.
constexpr qsizetype shortLookupAnswer = 99;

// The configured server, in the "https://host" form the search compares hosts
// against. A preference naming another scheme is not used: requests go over https only.
QString configuredServer() {
  QString server =
      UserDefaults::standard().stringForKey(MastodonCommon::serverPreferenceKey).value_or(QString());
  server = server.trimmed();
  if (!server.isEmpty() && !server.contains(QLatin1String("://"))) server.prepend(httpsPrefix);
  if (!server.startsWith(httpsPrefix)) return QString(defaultMastodonServer);
  while (server.endsWith(u'/')) server.chop(1);
  return server;
}

// toPercentEncoding leaves only unreserved characters as they are, so "/", "?", "&", "=" and "#"
// in an id or query value cannot split a path or query. For example, "a b&c" becomes "a%20b%26c".
QString encodedComponent(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A transfer that failed without delivering any bytes has no body; an empty
// answer of a server is a body that does not decode.
std::optional<QByteArray> answerBody(const QByteArray& body, const std::optional<NetError>& error) {
  // An error that comes with a non-empty body still yields that body, so a server's error answer
  // can be decoded and its refusal text read.
  if (error && body.isEmpty()) return std::nullopt;
  return body;
}

// The host of a profile address, with its port when it names one: servers are
// addressed with their port kept, so a server on another port is another server.
std::optional<QString> hostOf(const QString& address) {
  const std::optional<QUrl> url = UrlRules::url(address);
  if (!url || url->host().isEmpty()) return std::nullopt;
  return url->port() < 0 ? url->host() : url->host() + u':' + QString::number(url->port());
}

// A server refusing a request answers with {"error": "…"}; its text says why.
std::optional<QString> serverRefusal(const QJsonValue& answer) {
  const QJsonValue error = answer.toObject().value(QLatin1String("error"));
  if (!answer.isObject() || !error.isString() || error.toString().isEmpty()) return std::nullopt;
  return error.toString();
}

MastodonCommon::Candidate makeCandidate(const QString& title, const QString& handle,
                                        const MastodonAccount& account, std::optional<QString> server,
                                        std::optional<QString> id) {
  // The handle is stored lower-cased. Note, avatar and profile address are taken from the account,
  // and server and id are passed through as given.
  return std::make_shared<const FeedlyResult>(title, handle.toLower(), account.note, account.avatar,
                                              account.url, FeedType::mastodon, false, false,
                                              std::move(server), std::move(id));
}

QString titleOf(const MastodonAccount& account) {
  return account.displayName.isEmpty() ? account.username : account.displayName;
}

}  // namespace

MastodonCommon::MastodonCommon(QString server, UrlSession& session, SearchTokenLoader loadSearchToken,
                               MastodonStatusRenderer renderer)
    : server_(std::move(server)),
      session_(session),
      loadSearchToken_(std::move(loadSearchToken)),
      renderer_(std::move(renderer)) {}

MastodonCommon& MastodonCommon::shared() {
  // Built once, with thread-safe initialisation as for any function static, and never deleted, so
  // callbacks of requests still running keep a live object.
  static MastodonCommon* const instance =
      new MastodonCommon(configuredServer(), UrlSession::shared(), &loadMastodonSearchToken);
  return *instance;
}

const QStringList& MastodonCommon::servers() {
  return mastodonServers();
}

std::optional<QUrl> MastodonCommon::makeURL(const std::optional<QString>& server, const QString& path,
                                            const std::optional<QueryItems>& queryItems) const {
  QString base = server.value_or(server_);
  if (!base.startsWith(httpsPrefix)) base.prepend(httpsPrefix);
  QUrl url(base, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  QString basePath = url.path(QUrl::FullyEncoded);
  if (!basePath.endsWith(u'/')) basePath += u'/';
  url.setPath(basePath + path, QUrl::TolerantMode);
  url.setFragment(QString());
  url.setQuery(QString());
  if (queryItems && !queryItems->isEmpty()) {
    QStringList pairs;
    for (const auto& [name, value] : *queryItems)
      pairs.append(encodedComponent(name) + u'=' + encodedComponent(value));
    // Names and values are already percent-encoded, so TolerantMode keeps them. For example, q "a
    // b" with limit 80 gives "q=a%20b&limit=80".
    url.setQuery(pairs.join(u'&'), QUrl::TolerantMode);
  }
  if (!url.isValid()) return std::nullopt;
  return url;
}

std::optional<QString> MastodonCommon::pathSegment(const QString& id) {
  if (id.isEmpty() || id.contains(u'/') || id == QLatin1String(".") || id == QLatin1String(".."))
    return std::nullopt;
  return encodedComponent(id);
}

std::optional<QString> MastodonCommon::statusPath(const QString& statusID) {
  const std::optional<QString> segment = pathSegment(statusID);
  if (!segment) return std::nullopt;
  // The path is relative, with no leading slash, because makeURL joins it after the base path's
  // trailing slash. For example, id "109" gives "api/v1/statuses/109".
  return QStringLiteral("api/v1/statuses/") + *segment;
}

std::optional<QString> MastodonCommon::statusContextPath(const QString& statusID) {
  const std::optional<QString> path = statusPath(statusID);
  if (!path) return std::nullopt;
  return *path + QStringLiteral("/context");
}

void MastodonCommon::searchAccounts(const QString& term, Completion<std::vector<Candidate>> completion) {
  // An empty term is answered with an empty list posted to the main queue, so the completion never
  // runs before searchAccounts returns.
  if (term.isEmpty()) {
    MainQueue::async([completion = std::move(completion)] { completion(std::vector<Candidate>()); });
    return;
  }
  const std::optional<QUrl> url =
      makeURL(std::nullopt, QStringLiteral("api/v1/accounts/search"),
              QueryItems{{QStringLiteral("q"), term}, {QStringLiteral("limit"), QStringLiteral("80")}});
  if (!url) {
    completion(ClientError::malformedURL());
    return;
  }
  // The request waits for the token loader, which may call back on any thread. The lambda captures
  // this.
  loadSearchToken_([this, url = *url, completion = std::move(completion)](std::optional<QString> token) {
    sendSearch(url, token, completion);
  });
}

void MastodonCommon::sendSearch(const QUrl& url, const std::optional<QString>& token,
                                Completion<std::vector<Candidate>> completion) {
  UrlRequest request(url);
  request.setTimeoutInterval(60);
  if (token) request.setValue("Bearer " + token->toUtf8(), "Authorization");
  session_.dataTask(request,
                    [this, completion = std::move(completion)](const UrlResponse&, const QByteArray& body,
                                                               const std::optional<NetError>& error) {
                      const std::optional<QByteArray> answer = answerBody(body, error);
                      if (!answer) return completion(ClientError::malformedJSON());
                      JsonDecodeResult<QJsonValue> json = parseNetworkJson(*answer);
                      if (!json) return completion(std::move(json).takeError());
                      JsonDecodeResult<std::vector<MastodonAccount>> accounts =
                          decodeJsonList(json.value(), &MastodonAccount::fromJson);
                      // A list is tried first. Only when that fails is the answer read as an error
                      // object, so a server refusal gives its own text and any other shape gives
                      // the decode error.
                      if (!accounts) {
                        if (const std::optional<QString> refusal = serverRefusal(json.value()))
                          return completion(ClientError::mastodonError(*refusal));
                        return completion(std::move(accounts).takeError());
                      }
                      completion(searchCandidates(accounts.value()));
                    });
}

std::vector<MastodonCommon::Candidate> MastodonCommon::searchCandidates(
    const std::vector<MastodonAccount>& accounts) const {
  std::vector<Candidate> candidates;
  for (const MastodonAccount& account : accounts) {
    // An optional compares equal to false only when it is present and false. So an account is
    // skipped only when it states both flags as false, and an account missing either flag is kept.
    if (account.discoverable == false && account.bot == false) continue;
    const QString title = titleOf(account);
    if (title.isEmpty()) continue;
    const std::optional<QString> host = hostOf(account.url);
    if (!host) continue;
    const QString handle =
        account.acct.contains(u'@') ? u'@' + account.acct : u'@' + account.username + u'@' + *host;
    // An id is only meaningful on the server that gave it.
    const bool ownServer = httpsPrefix + *host == server_;
    candidates.push_back(makeCandidate(title, handle, account,
                                       ownServer ? std::optional(server_) : std::nullopt,
                                       ownServer ? std::optional(account.id) : std::nullopt));
  }
  return candidates;
}

void MastodonCommon::lookupAccount(const QString& handle, const std::optional<QString>& server,
                                   Completion<Candidate> completion) {
  const QStringList parts = handle.split(u'@');
  if (handle.isEmpty() || parts.size() != 3) {
    completion(ClientError::invalidParameters());
    return;
  }
  const QString host = parts.at(2);
  const QString lookupServer = server ? *server : (servers().contains(host) ? host : server_);
  requestLookup(handle, parts, lookupServer, true, std::move(completion));
}

void MastodonCommon::requestLookup(const QString& handle, const QStringList& parts, const QString& server,
                                   bool mayFollow, Completion<Candidate> completion) {
  const std::optional<QUrl> url =
      makeURL(server, QStringLiteral("api/v1/accounts/lookup"), QueryItems{{QStringLiteral("acct"), handle}});
  if (!url) {
    completion(ClientError::malformedURL());
    return;
  }
  session_.dataTask(
      UrlRequest(*url),
      [this, handle, parts, server, mayFollow, completion = std::move(completion)](
          const UrlResponse& response, const QByteArray& body, const std::optional<NetError>& error) {
        // Any transport error is reported as it is, even when a body arrived. Unlike the search,
        // no error answer is decoded here.
        if (error) return completion(*error);
        handleLookupAnswer(handle, parts, server, mayFollow, response, body, completion);
      });
}

void MastodonCommon::handleLookupAnswer(const QString& handle, const QStringList& parts,
                                        const QString& server, bool mayFollow, const UrlResponse& response,
                                        const QByteArray& body, const Completion<Candidate>& completion) {
  // This check runs before any JSON parsing. For example, {"error":"Record not found"} is 28
  // bytes, so it becomes the no-data error rather than a decode failure. A longer body holding the
  // phrase is decoded normally.
  if (body.size() <= shortLookupAnswer && QString::fromUtf8(body).contains(QLatin1String("Record not found")))
    return completion(ClientError::mastodonError(QStringLiteral("No additional account data available")));

  JsonDecodeResult<QJsonValue> json = parseNetworkJson(body);
  JsonDecodeResult<MastodonAccount> account =
      json ? MastodonAccount::fromJson(json.value())
           : JsonDecodeResult<MastodonAccount>(std::move(json).takeError());
  // A non-200 status with an undecodable body gets a general message. In every other case,
  // including a 200 with bad data, the decode error itself is passed on.
  if (!account) {
    if (response.isValid() && response.statusCode() != 200)
      return completion(ClientError::mastodonError(
          QStringLiteral("The Mastodon server of this account failed to return account data")));
    return completion(std::move(account).takeError());
  }

  // The account lives on the server its profile names; ask that one, once. Two
  // servers naming each other would otherwise be asked without end.
  const QString homeServer = account->url.split(QStringLiteral("/@")).first();
  if (homeServer != server && mayFollow) return requestLookup(handle, parts, homeServer, false, completion);

  const QString title = titleOf(*account);
  const std::optional<QString> host = hostOf(account->url);
  if (title.isEmpty() || !host)
    return completion(ClientError::mastodonError(QStringLiteral("Incomplete account data")));
  const QString candidateHandle = account->acct.contains(u'@') ? u'@' + account->acct : handle;
  // The profile's host, with its port kept, is passed as the server together with the account's
  // id.
  completion(makeCandidate(title, candidateHandle, *account, *host, account->id));
}

void MastodonCommon::fetchAccountStatuses(const QString& server, const QString& accountID, bool replies,
                                          bool boosts, const std::optional<QString>& sinceID,
                                          Completion<Statuses> completion) {
  if (server.isEmpty() || accountID.isEmpty()) {
    completion(Statuses());
    return;
  }
  // Example: id "42", replies false, boosts true and no sinceID give
  // "api/v1/accounts/42/statuses?limit=40&exclude_replies=true". The flags are only sent to
  // exclude, never as false.
  QueryItems items{{QStringLiteral("limit"), QStringLiteral("40")}};
  if (sinceID && !sinceID->isEmpty()) items.append({QStringLiteral("since_id"), *sinceID});
  if (!replies) items.append({QStringLiteral("exclude_replies"), QStringLiteral("true")});
  if (!boosts) items.append({QStringLiteral("exclude_reblogs"), QStringLiteral("true")});
  // An id that pathSegment refuses ends in the same malformed-URL error as an address that fails
  // to build.
  const std::optional<QString> account = pathSegment(accountID);
  const std::optional<QUrl> url =
      account ? makeURL(server, QStringLiteral("api/v1/accounts/") + *account + QStringLiteral("/statuses"),
                        items)
              : std::nullopt;
  if (!url) {
    completion(ClientError::malformedURL());
    return;
  }
  session_.dataTask(UrlRequest(*url),
                    [completion = std::move(completion)](const UrlResponse&, const QByteArray& body,
                                                         const std::optional<NetError>& error) {
                      decodeStatuses(answerBody(body, error), completion);
                    });
}

void MastodonCommon::decodeStatuses(const std::optional<QByteArray>& data,
                                    const Completion<Statuses>& completion) {
  // Each step stops at the first failure: no body, then JSON that does not parse, then a value
  // that decodeJsonList rejects.
  if (!data) return completion(ClientError::malformedJSON());
  JsonDecodeResult<QJsonValue> json = parseNetworkJson(*data);
  if (!json) return completion(std::move(json).takeError());
  JsonDecodeResult<Statuses> statuses = decodeJsonList(json.value(), &MastodonStatus::fromJson);
  if (!statuses) return completion(std::move(statuses).takeError());
  completion(std::move(statuses).value());
}

void MastodonCommon::decodeStatus(const std::optional<QByteArray>& data,
                                  const Completion<MastodonStatus::Shared>& completion) {
  if (!data) return completion(ClientError::malformedJSON());
  JsonDecodeResult<QJsonValue> json = parseNetworkJson(*data);
  if (!json) return completion(std::move(json).takeError());
  JsonDecodeResult<MastodonStatus::Shared> status = MastodonStatus::fromJson(json.value());
  if (!status) return completion(std::move(status).takeError());
  completion(std::move(status).value());
}

}  // namespace tidewell
