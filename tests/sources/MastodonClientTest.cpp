/*
 * Runs the Mastodon client against a local TLS loopback server. Each test registers a canned reply
 * for an API path, builds a MastodonCommon through makeClient with a fixed token provider, issues
 * a request and waits on a ResultBox for the completion. The checks cover what the server received
 * (method, encoded target, Authorization header, number of requests) and what the completion got.
 * The cases are search filtering, lookups that move to an account's home server, failure
 * reporting, status pages, URL building and error texts.
 */
#include "platform/net/UrlSession.h"
#include "sources/MastodonCommon.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <memory>

using namespace tidewell;
using tidewell::test::LoopbackHttpReply;
using tidewell::test::LoopbackHttpServer;
using tidewell::test::waitUntil;

namespace {

// Builds a full account record. The display name is the upper-cased username, which lets the
// search test tell display names from usernames. An empty username leaves the display name empty.
MastodonAccount account(const QString& id, const QString& username, const QString& acct, const QString& url) {
  MastodonAccount account;
  account.id = id;
  account.username = username;
  account.acct = acct;
  account.displayName = username.isEmpty() ? QString() : username.toUpper();
  account.note = QStringLiteral("<p>note</p>");
  account.url = url;
  account.avatar = QStringLiteral("https://files.example/a.png");
  account.createdAt = QStringLiteral("2023-01-01T00:00:00.000Z");
  return account;
}

// QJsonDocument must be told whether it wraps an array or an object, so the value's shape picks
// the constructor.
QByteArray jsonBytes(const QJsonValue& value) {
  return value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
}

// Defaults to status 200 with a JSON content type; failure cases pass other statuses.
LoopbackHttpReply jsonReply(const QJsonValue& value, int status = 200) {
  return LoopbackHttpReply{status, {{"Content-Type", "application/json"}}, jsonBytes(value)};
}

// A status by alice that the page decoder accepts. It serves as the body of a statuses page, and
// the decode-failure test corrupts copies of it.
QByteArray statusJson(const QString& id, const QString& url) {
  return jsonBytes(QJsonObject{
      {"id", id},
      {"uri", url},
      {"url", url},
      {"account", account(QStringLiteral("1"), QStringLiteral("alice"), QStringLiteral("alice"),
                          QStringLiteral("https://social.example/@alice"))
                      .toJson()},
      {"content", "<p>hi</p>"},
      {"created_at", "2024-03-01T10:00:00Z"},
      {"emojis", QJsonArray()},
      {"reblogs_count", 0},
      {"replies_count", 0},
      {"favourites_count", 0},
      {"spoiler_text", ""},
      {"visibility", "public"},
      {"media_attachments", QJsonArray()},
      {"mentions", QJsonArray()},
      {"tags", QJsonArray()},
  });
}

// Collects the one result a request hands its completion, from whatever thread.
template <typename T>
class ResultBox {
 public:
  // The closure holds its own shared_ptr to the state, so it can fire on any thread and still
  // write to live memory. A second call would replace the first result.
  MastodonCommon::Completion<T> completion() {
    return [state = state_](ClientResult<T> result) {
      QMutexLocker lock(&state->mutex);
      state->result.emplace(std::move(result));
    };
  }
  // Non-blocking check, used to show whether a completion ran before the request call returned.
  bool arrived() const {
    QMutexLocker lock(&state_->mutex);
    return state_->result.has_value();
  }
  // Polls through waitUntil until the completion has stored a result and records a test failure if
  // none arrives. It then returns a copy taken under the lock, so it can be called more than once.
  ClientResult<T> wait() const {
    EXPECT_TRUE(waitUntil([this] { return arrived(); }));
    QMutexLocker lock(&state_->mutex);
    return *state_->result;
  }

 private:
  struct State {
    QMutex mutex;
    std::optional<ClientResult<T>> result;
  };
  // Shared by the box and every completion it hands out, so the mutex and the result live as long
  // as either side.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <typename T>
QString errorText(const ClientResult<T>& result) {
  // Turns either outcome into comparable text: success becomes a fixed marker and failures go
  // through clientErrorMessage.
  return result ? QStringLiteral("(success)") : clientErrorMessage(result.error());
}

class MastodonClientTest : public ::testing::Test {
 protected:
  static UrlSessionConfiguration trustingTestServers() {
    UrlSessionConfiguration configuration = UrlSessionConfiguration::ephemeralConfiguration();
    configuration.additionalTrustedCertificates = {LoopbackHttpServer::testCertificate()};
    return configuration;
  }

  // "https://127.0.0.1:port", the form the configured server takes.
  static QString serverAddress(const LoopbackHttpServer& server) {
    return QStringLiteral("https://127.0.0.1:%1").arg(server.port());
  }

  // The token provider calls back at once with the given token. std::nullopt stands for a user
  // with no stored token, and the tests expect such requests to carry no Authorization header.
  MastodonCommon makeClient(std::optional<QString> token) {
    return MastodonCommon(
        serverAddress(server_), session_,
        [token](std::function<void(std::optional<QString>)> done) { done(token); },
        MastodonStatusRenderer(QStringLiteral("GMT")));
  }

  LoopbackHttpServer server_{LoopbackHttpServer::Transport::Tls};
  UrlSession session_{trustingTestServers()};
};

TEST_F(MastodonClientTest, SearchSendsTheStoredTokenAndKeepsTheHitsThatQualify) {
  const QString home = serverAddress(server_);
  MastodonAccount hidden = account("2", "hidden", "hidden", home + "/@hidden");
  hidden.discoverable = false;
  hidden.bot = false;
  MastodonAccount quietBot = account("3", "bot", "bot", home + "/@bot");
  quietBot.discoverable = false;
  quietBot.bot = true;
  MastodonAccount unnamed = account("4", "", "", home + "/@x");
  MastodonAccount nameless = account("5", "carol", "carol", home + "/@carol");
  nameless.displayName.clear();
  // Seven hits come back, and the expected list shows which remain. The non-discoverable human
  // (2), the empty username (4) and the url with no host (6) are dropped. The non-discoverable bot
  // (3) is kept.
  server_.setReply(
      "/api/v1/accounts/search",
      jsonReply(QJsonArray{account("1", "alice", "alice", home + "/@alice").toJson(), hidden.toJson(),
                           quietBot.toJson(), unnamed.toJson(),
                           account("6", "nohost", "nohost", "/@nohost").toJson(),
                           account("7", "Bob", "Bob@Other.Example", "https://other.example/@Bob").toJson(),
                           nameless.toJson()}));

  MastodonCommon client = makeClient(QStringLiteral("s3cret"));
  ResultBox<std::vector<MastodonCommon::Candidate>> box;
  // The query holds &, a space and +. Each must be percent-encoded so the server sees a single q
  // parameter: a&b c+d becomes a%26b%20c%2Bd.
  client.searchAccounts(QStringLiteral("a&b c+d"), box.completion());
  const auto result = box.wait();

  ASSERT_EQ(server_.requests().size(), 1);
  const auto request = server_.requests().first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/v1/accounts/search?q=a%26b%20c%2Bd&limit=80");
  EXPECT_EQ(request.header("Authorization"), "Bearer s3cret");
  ASSERT_TRUE(result) << errorText(result).toStdString();
  QStringList found;
  // Each hit is flattened to feedUrl|feedTitle|server|id, with - for a missing server or id.
  for (const auto& candidate : result.value())
    found << candidate->feedUrl() + u'|' + candidate->feedTitle() + u'|' + candidate->server().value_or("-") +
                 u'|' + candidate->id().value_or("-");
  const QString host = QStringLiteral("127.0.0.1:%1").arg(server_.port());
  EXPECT_EQ(found,
            QStringList({"@alice@" + host + "|ALICE|" + home + "|1", "@bot@" + host + "|BOT|" + home + "|3",
                         "@bob@other.example|BOB|-|-", "@carol@" + host + "|carol|" + home + "|5"}));
  EXPECT_EQ(result.value().front()->feedType(), FeedType::mastodon);
}

TEST_F(MastodonClientTest, SearchWithoutTokenGoesOutBareAndReportsTheRefusal) {
  // A 401 answer with an error body reaches the completion with the server's text unchanged.
  server_.setReply("/api/v1/accounts/search",
                   jsonReply(QJsonObject{{"error", "This method requires an authenticated user"}}, 401));
  MastodonCommon client = makeClient(std::nullopt);
  ResultBox<std::vector<MastodonCommon::Candidate>> box;
  client.searchAccounts(QStringLiteral("alice"), box.completion());
  const auto result = box.wait();
  ASSERT_EQ(server_.requests().size(), 1);
  EXPECT_FALSE(server_.requests().first().hasHeader("Authorization"));
  EXPECT_EQ(errorText(result), QStringLiteral("This method requires an authenticated user"));

  // An empty query is answered without any request. The completion is posted for later rather than
  // called inside searchAccounts, so it has not arrived when the call returns.
  ResultBox<std::vector<MastodonCommon::Candidate>> empty;
  client.searchAccounts(QString(), empty.completion());
  EXPECT_FALSE(empty.arrived());  // handed over on the main queue, not at once
  EXPECT_TRUE(empty.wait().value().empty());
  EXPECT_EQ(server_.requests().size(), 1);
}

TEST_F(MastodonClientTest, LookupAsksTheAccountsOwnServerOnceMore) {
  // A second TLS server plays the account's home.
  LoopbackHttpServer other(LoopbackHttpServer::Transport::Tls);
  const QString otherHome = serverAddress(other);
  // Each names the other as the account's home; the lookup follows only once.
  server_.setReply("/api/v1/accounts/lookup",
                   jsonReply(account("9", "dan", "dan", otherHome + "/@dan").toJson()));
  other.setReply("/api/v1/accounts/lookup",
                 jsonReply(account("42", "dan", "dan", serverAddress(server_) + "/@dan").toJson()));

  MastodonCommon client = makeClient(std::nullopt);
  ResultBox<MastodonCommon::Candidate> box;
  // The handle goes out to the configured server first, capitals included. Its answer names the
  // other server as home, so the lookup is repeated there. That answer names the first server
  // back, and no third request follows.
  client.lookupAccount(QStringLiteral("@Dan@elsewhere.example"), serverAddress(server_), box.completion());
  const auto result = box.wait();

  ASSERT_TRUE(result) << errorText(result).toStdString();
  // One request per server proves the lookup moved on exactly once.
  EXPECT_EQ(server_.requests().size(), 1);
  ASSERT_EQ(other.requests().size(), 1);
  EXPECT_EQ(other.requests().first().target, "/api/v1/accounts/lookup?acct=%40Dan%40elsewhere.example");
  EXPECT_FALSE(other.requests().first().hasHeader("Authorization"));
  // The feed url is the queried handle lower-cased, not built from either answer's url. Server and
  // id come from the final answer: id 42, and the first server's host and port, because that
  // answer's url points there.
  EXPECT_EQ(result.value()->feedUrl(), QStringLiteral("@dan@elsewhere.example"));
  EXPECT_EQ(result.value()->server(), QStringLiteral("127.0.0.1:%1").arg(server_.port()));
  EXPECT_EQ(result.value()->id(), QStringLiteral("42"));
}

TEST_F(MastodonClientTest, LookupFailuresReachTheCompletion) {
  const QString home = serverAddress(server_);
  // A 404 body of 17 characters of text padded with 120 spaces, not JSON. The cases show it gets a
  // different message from the short JSON 404.
  const QByteArray longNotFound = QByteArray("Record not found ") + QByteArray(120, ' ');
  struct Case {
    const char* name;
    LoopbackHttpReply reply;
    QString expected;
  };
  // Each case swaps the reply and uses a new client. An answer that lacks username fails with the
  // decoder's key-path message, and one with an empty username decodes but is refused as
  // incomplete.
  const Case cases[] = {
      {"short not-found page",
       {404, {}, "{\"error\":\"Record not found\"}"},
       "No additional account data available"},
      {"long page with an error status",
       {404, {}, longNotFound},
       "The Mastodon server of this account failed to return account data"},
      {"not an account", jsonReply(QJsonObject{{"id", "1"}}),
       QString::fromUtf8("The server's answer could not be read because the value “username” is missing.")},
      {"no name at all", jsonReply(account("1", "", "", home + "/@x").toJson()), "Incomplete account data"},
  };
  for (const Case& c : cases) {
    server_.setReply("/api/v1/accounts/lookup", c.reply);
    MastodonCommon client = makeClient(std::nullopt);
    ResultBox<MastodonCommon::Candidate> box;
    client.lookupAccount(QStringLiteral("@x@host.example"), home, box.completion());
    EXPECT_EQ(errorText(box.wait()), c.expected) << c.name;
  }

  // The server drops the connection without answering, so the failure is a NetError from the
  // transport, not a Mastodon error.
  LoopbackHttpReply hangUp;
  hangUp.closeWithoutReply = true;
  server_.setReply("/api/v1/accounts/lookup", hangUp);
  MastodonCommon client = makeClient(std::nullopt);
  ResultBox<MastodonCommon::Candidate> transport;
  client.lookupAccount(QStringLiteral("@x@host.example"), home, transport.completion());
  const auto failed = transport.wait();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(std::holds_alternative<NetError>(failed.error()));

  // Handles not shaped as @user@host are refused on the spot: the completion has run before
  // lookupAccount returns, and the request count stays the same.
  const int before = server_.requests().size();
  for (const char* handle : {"", "alice", "@alice", "alice@host", "@a@b@c"}) {
    ResultBox<MastodonCommon::Candidate> box;
    client.lookupAccount(QString::fromUtf8(handle), home, box.completion());
    ASSERT_TRUE(box.arrived()) << handle;  // refused before any request, on the calling thread
    EXPECT_EQ(errorText(box.wait()), "One or more parameters are incorrect or missing") << handle;
  }
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(MastodonClientTest, StatusesRequestEncodesTheAccountAndDecodesThePage) {
  const QString home = serverAddress(server_);
  // The account id 10?7 must become the single path segment 10%3F7. Left as it is, the ? would
  // start the query string and the server path would not match.
  server_.setReply("/api/v1/accounts/10%3F7/statuses",
                   LoopbackHttpReply{200, {}, "[" + statusJson("2", home + "/@alice/2") + "]"});
  MastodonCommon client = makeClient(std::nullopt);

  ResultBox<MastodonCommon::Statuses> page;
  // Passing false for both flags adds exclude_replies and exclude_reblogs, and the since id 99
  // adds since_id. limit=40 comes first in both requests here.
  client.fetchAccountStatuses(home, QStringLiteral("10?7"), false, false, QStringLiteral("99"),
                              page.completion());
  const auto statuses = page.wait();
  ASSERT_TRUE(statuses) << errorText(statuses).toStdString();
  ASSERT_EQ(statuses.value().size(), 1u);
  EXPECT_EQ(statuses.value().front()->id, QStringLiteral("2"));
  EXPECT_EQ(
      server_.requests().last().target,
      "/api/v1/accounts/10%3F7/statuses?limit=40&since_id=99&exclude_replies=true&exclude_reblogs=true");

  ResultBox<MastodonCommon::Statuses> all;
  // true for both flags and no since id leave only the limit.
  client.fetchAccountStatuses(home, QStringLiteral("10?7"), true, true, std::nullopt, all.completion());
  ASSERT_TRUE(all.wait());
  EXPECT_EQ(server_.requests().last().target, "/api/v1/accounts/10%3F7/statuses?limit=40");

  const int before = server_.requests().size();
  // Ids that would leave the statuses path (.., . or a slash) are refused while the URL is being
  // built, before any request is sent.
  for (const char* id : {"..", ".", "1/../../admin"}) {
    ResultBox<MastodonCommon::Statuses> refused;
    client.fetchAccountStatuses(home, QString::fromUtf8(id), true, true, std::nullopt, refused.completion());
    EXPECT_EQ(errorText(refused.wait()), "Failed to build the URL to make the request") << id;
  }
  ResultBox<MastodonCommon::Statuses> nothing;
  // An empty id succeeds with an empty page and no contact with the server.
  client.fetchAccountStatuses(home, QString(), true, true, std::nullopt, nothing.completion());
  EXPECT_TRUE(nothing.wait().value().empty());
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(MastodonClientTest, StatusesAnswersThatDoNotDecodeGiveErrors) {
  const QString home = serverAddress(server_);
  const QByteArray good = statusJson("2", home + "/@alice/2");
  QByteArray badVisibility = good;
  badVisibility.replace("\"public\"", "\"everyone\"");
  // Every body comes back with status 200, so each failure comes from decoding. The cases are HTML
  // that is not JSON, an error object where a list belongs, a second status with an unknown
  // visibility reported at [1], and 200 nested brackets. Only a fragment of each message is
  // checked.
  const std::pair<QByteArray, const char*> cases[] = {
      {"<html>Bad gateway</html>", "not valid JSON"},
      {"{\"error\":\"Record not found\"}", "wrong type"},
      {"[" + good + "," + badVisibility + "]", "“[1].visibility” is not a known kind"},
      {QByteArray(200, '[') + QByteArray(200, ']'), "nested too deeply"},
  };
  MastodonCommon client = makeClient(std::nullopt);
  for (const auto& [body, expected] : cases) {
    server_.setReply("/api/v1/accounts/1/statuses", LoopbackHttpReply{200, {}, body});
    ResultBox<MastodonCommon::Statuses> box;
    client.fetchAccountStatuses(home, QStringLiteral("1"), true, true, std::nullopt, box.completion());
    // The second wait serves only the failure message; the result is already stored, so it returns
    // at once.
    EXPECT_TRUE(errorText(box.wait()).contains(QString::fromUtf8(expected)))
        << errorText(box.wait()).toStdString();
  }
}

// makeURL joins the path to an explicit server or, with none, to the configured one. A bare host
// gets https, a path prefix and port are kept, a trailing slash is not doubled, and an empty item
// list adds no question mark.
TEST(MastodonCommon, MakeURLKeepsTheServersPathAndPort) {
  UrlSession session(UrlSessionConfiguration::ephemeralConfiguration());
  // No request is sent in this test, so a null token provider is enough.
  const MastodonCommon client(QStringLiteral("https://configured.example"), session, nullptr);
  const MastodonCommon::QueryItems acct{{"acct", "@a@b.example"}};
  struct Case {
    std::optional<QString> server;
    std::optional<MastodonCommon::QueryItems> items;
    const char* expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "https://configured.example/api/v1/accounts/lookup"},
      {"mastodon.example", acct, "https://mastodon.example/api/v1/accounts/lookup?acct=%40a%40b.example"},
      {"https://host.example:8443/social", std::nullopt,
       "https://host.example:8443/social/api/v1/accounts/lookup"},
      {"https://host.example/social/", MastodonCommon::QueryItems(),
       "https://host.example/social/api/v1/accounts/lookup"},
      {"http://plain.example", std::nullopt, ""},  // never plain http: the prefix makes it no usable host
      {"", std::nullopt, ""},
      {"https://", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<QUrl> url =
        client.makeURL(c.server, QStringLiteral("api/v1/accounts/lookup"), c.items);
    const QString written = url ? url->toString(QUrl::FullyEncoded) : QString();
    // For the unusable servers the test only requires that no URL to plain.example comes out; no
    // URL at all, or one to another host, passes.
    if (QByteArray(c.expected).isEmpty())
      EXPECT_TRUE(!url || url->host() != QLatin1String("plain.example")) << written.toStdString();
    else
      EXPECT_EQ(written, QString::fromUtf8(c.expected)) << c.server.value_or("(none)").toStdString();
  }
  // statusContextPath percent-encodes the id (the space becomes %20). statusPath refuses ids that
  // are a dot segment or contain a slash.
  EXPECT_EQ(MastodonCommon::statusContextPath(QStringLiteral("11 2")),
            QStringLiteral("api/v1/statuses/11%202/context"));
  EXPECT_FALSE(MastodonCommon::statusPath(QStringLiteral("..")));
  EXPECT_FALSE(MastodonCommon::statusPath(QStringLiteral("a/b")));
}

// Each client error kind has a fixed text. mastodonError passes its own text through, and a
// NetError uses the network error's description.
TEST(MastodonCommon, ErrorMessages) {
  EXPECT_EQ(clientErrorMessage(ClientError::malformedJSON()),
            QString::fromUtf8("Failed to parse the Mastodon’s JSON reponse"));
  EXPECT_EQ(clientErrorMessage(ClientError::invalidModel()),
            QString::fromUtf8("Failed to parse Mastodon’s model"));
  EXPECT_EQ(clientErrorMessage(ClientError::genericError()), QStringLiteral("Unknown error"));
  EXPECT_EQ(clientErrorMessage(ClientError::mastodonError(QStringLiteral("text"))), QStringLiteral("text"));
  EXPECT_EQ(clientErrorMessage(NetError(NetError::TimedOut)),
            NetError(NetError::TimedOut).localizedDescription());
}

}  // namespace
