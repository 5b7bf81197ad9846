#pragma once

#include "parsing/FeedlyResult.h"
#include "sources/ClientResult.h"
#include "sources/MastodonStatus.h"
#include "sources/MastodonStatusRenderer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

class UrlSession;
class UrlResponse;

// The application's one client of the Mastodon REST API, and the renderer of its
// statuses. Every request is a GET over https through a URL session; completions
// of answered requests run on the session's network thread, failures found before
// a request on the calling thread.
//
// Only the account search may carry an access token, and only when the user has
// stored one in the keyring: none is built into the program. Without one the
// search goes out without Authorization, and a server that refuses it gives an
// error like any other.
class MastodonCommon {
 public:
  template <typename T>
  using Completion = std::function<void(ClientResult<T>)>;
  using Candidate = std::shared_ptr<const FeedlyResult>;
  using Statuses = std::vector<MastodonStatus::Shared>;
  using QueryItems = QList<QPair<QString, QString>>;
  // Hands the stored search token, or none, to its callback on any thread.
  using SearchTokenLoader = std::function<void(std::function<void(std::optional<QString>)>)>;

  // The preference naming the configured server; SourceHosts.h has its default.
  static inline const QString serverPreferenceKey = QStringLiteral("defaultMastodonServer");
  // The keyring service under which the user's search token is kept.
  static inline const QString searchTokenService = QStringLiteral("Mastodon");

  MastodonCommon(QString server, UrlSession& session, SearchTokenLoader loadSearchToken,
                 MastodonStatusRenderer renderer = MastodonStatusRenderer());

  // Made on first use from the preference, the shared URL session and the keyring.
  static MastodonCommon& shared();

  // The configured server, "https://" and a host.
  const QString& server() const { return server_; }
  // Host names of known servers (bare names), read once from the application's resources.
  static const QStringList& servers();

  // The server (or the configured one) with "https://" in front unless it starts
  // so, its own path and port kept, the path appended and the query items added.
  // None when that makes no address with a host.
  std::optional<QUrl> makeURL(const std::optional<QString>& server, const QString& path,
                              const std::optional<QueryItems>& queryItems = std::nullopt) const;

  // An account or status id as one percent-encoded path segment; none for an empty
  // id, one holding "/", and "." or "..", which would name another resource.
  static std::optional<QString> pathSegment(const QString& id);
  // "api/v1/statuses/" and the id, and the same with "/context": the requests of one
  // status and of its thread.
  static std::optional<QString> statusPath(const QString& statusID);
  static std::optional<QString> statusContextPath(const QString& statusID);

  void searchAccounts(const QString& term, Completion<std::vector<Candidate>> completion);
  // `handle` is "@user@host". At most one further lookup follows, on the server the
  // account's profile names.
  void lookupAccount(const QString& handle, const std::optional<QString>& server,
                     Completion<Candidate> completion);
  // The newest statuses of an account; an empty list, without a request, when the
  // server or the id is empty.
  void fetchAccountStatuses(const QString& server, const QString& accountID, bool replies, bool boosts,
                            const std::optional<QString>& sinceID, Completion<Statuses> completion);

  static void decodeStatuses(const std::optional<QByteArray>& data, const Completion<Statuses>& completion);
  static void decodeStatus(const std::optional<QByteArray>& data,
                           const Completion<MastodonStatus::Shared>& completion);

  const MastodonStatusRenderer& renderer() const { return renderer_; }
  QString renderStatusHTML(const MastodonStatus& status, bool primary) const {
    return renderer_.renderStatusHTML(status, primary);
  }
  void renderConversation(const std::optional<QByteArray>& data, bool onlyParent, const QString& statusHTML,
                          const MastodonStatusRenderer::ConversationCompletion& completion) const {
    renderer_.renderConversation(data, onlyParent, statusHTML, completion);
  }

 private:
  void requestLookup(const QString& handle, const QStringList& parts, const QString& server, bool mayFollow,
                     Completion<Candidate> completion);
  void handleLookupAnswer(const QString& handle, const QStringList& parts, const QString& server,
                          bool mayFollow, const UrlResponse& response, const QByteArray& body,
                          const Completion<Candidate>& completion);
  void sendSearch(const QUrl& url, const std::optional<QString>& token,
                  Completion<std::vector<Candidate>> completion);
  std::vector<Candidate> searchCandidates(const std::vector<MastodonAccount>& accounts) const;

  QString server_;
  UrlSession& session_;
  SearchTokenLoader loadSearchToken_;
  MastodonStatusRenderer renderer_;
};

}  // namespace tidewell
