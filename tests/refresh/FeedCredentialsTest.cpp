/*
 * Checks that a credential stored for one host and port is sent only there. One feed is fetched
 * straight from that server and succeeds; the other reaches the same document through a redirect
 * that names the server as localhost, which must not receive the credential.
 */
#include "platform/secrets/SecretStore.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/refresh/FeedDownloadFixture.h"
#include "tests/support/LoopbackHttpServer.h"

namespace tidewell::test {
namespace {

using FeedCredentialsTest = FeedDownloadFixture;

// The Authorization value the handler accepts: "Basic " followed by the base64 of user:password.
const QByteArray kBasicAuthorization = "Basic " + QByteArray("reader:pa55").toBase64();

// Serves the body only when that exact header is present; otherwise it answers 401 with a Basic
// challenge.
LoopbackHttpReply challengeUnless(const LoopbackHttpRequest& request, const QByteArray& body) {
  if (request.header("Authorization") == kBasicAuthorization) return {200, {}, body};
  return {401, {{"WWW-Authenticate", "Basic realm=\"feeds\""}}, "who are you"};
}

TEST_F(FeedCredentialsTest, StoredCredentialsGoOnlyToTheFeedsOwnServer) {
  LoopbackHttpServer server;
  const QByteArray body = rssDocument({{"p", "Private", QDateTime::currentDateTimeUtc(), "<p>p</p>", ""}});
  server.setHandler("/private.xml", [body](const LoopbackHttpRequest& request) { return challengeUnless(request, body); });
  // The same server under another name counts as another server.
  const QString elsewhere = QStringLiteral("http://localhost:%1/private.xml").arg(server.port());
  server.setReply("/moved.xml", {302, {{"Location", elsewhere.toUtf8()}}, {}});
  SecretStore::shared().setDefaultCredential(ProtectionSpace{"http", "127.0.0.1", server.port(), QString()},
                                             HttpCredential{"reader", "pa55"});

  const ObjectID own = addFeed({"Own", server.url("/private.xml").toString(), QStringLiteral("rss"), std::nullopt, 1});
  const ObjectID moved = addFeed({"Moved", server.url("/moved.xml").toString(), QStringLiteral("rss"), std::nullopt, 1});
  ASSERT_TRUE(runDownloads());

  EXPECT_EQ(articles(own).size(), 1u);
  EXPECT_EQ(onFeed<qint64>(own, [](Channel& feed) { return feed.authentication().value_or(0); }), 1);
  EXPECT_TRUE(articles(moved).empty());
  // The own feed keeps authentication 1, while the redirected one ends with 2 and no articles.
  EXPECT_EQ(onFeed<qint64>(moved, [](Channel& feed) { return feed.authentication().value_or(0); }), 2);
  int redirected = 0;
  for (const LoopbackHttpRequest& request : server.requests("/private.xml")) {
    // Only requests that arrived under the localhost name came through the redirect; none of them
    // may carry Authorization.
    if (!request.header("Host").startsWith("localhost")) continue;
    ++redirected;
    EXPECT_FALSE(request.hasHeader("Authorization"));
  }
  EXPECT_GE(redirected, 1);
}

}  // namespace
}  // namespace tidewell::test
