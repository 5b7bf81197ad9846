/*
 * Tests UrlSession against a LoopbackHttpServer that each test sets up with fixed replies or
 * handlers. Tasks are started through the start and fetch helpers, whose completion copies the
 * response, body and error into a shared Outcome and then counts itself. Completions run on the
 * network thread, so Outcome's fields sit behind a mutex, and the atomic count is what
 * test::waitUntil polls from the test thread. The tests cover conditional requests, content
 * decoding, allowed schemes and redirect limits, credentials, the body cap, the cache, time-outs,
 * cancellation, task groups, TLS trust, malformed replies and the shutdown of the network and
 * transfer threads.
 */
#include "platform/net/UrlSession.h"
#include "platform/net/UrlSessionEngine.h"
#include "platform/net/UrlSessionTaskGroup.h"
#include "platform/runtime/SerialExecutor.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpRequest;
using test::LoopbackHttpServer;

// The outcome of one task, filled on the network thread and read by the test.
struct Outcome {
  // Guards response, body and error, which the completion writes on the network thread while the
  // test thread reads them.
  std::mutex mutex;
  // Atomic so waiters can poll it without the lock; a count rather than a flag lets tests assert
  // that a task completed exactly once.
  std::atomic<int> completions{0};
  UrlResponse response;
  QByteArray body;
  std::optional<NetError> error;

  // Gives 0 when no error was reported, so a success can be checked as errorCode() == 0.
  int errorCode() {
    std::lock_guard lock(mutex);
    return error ? error->code() : 0;
  }
};

// Starts a task and returns at once. The completion holds the Outcome through a shared_ptr, so a
// completion arriving after the test has moved on still writes to live memory. Pass task to keep a
// handle for cancel().
std::shared_ptr<Outcome> start(UrlSession& session, const UrlRequest& request,
                               std::shared_ptr<UrlSessionTask>* task = nullptr) {
  auto outcome = std::make_shared<Outcome>();
  auto started = session.dataTask(request, [outcome](const UrlResponse& response, const QByteArray& body,
                                                     const std::optional<NetError>& error) {
    // Every completion must be delivered on the network thread, whatever thread started the task.
    EXPECT_TRUE(UrlSession::isNetworkThread());
    std::lock_guard lock(outcome->mutex);
    outcome->response = response;
    outcome->body = body;
    outcome->error = error;
    // Counted last, after every field is written under the same lock, so a waiter that sees a
    // count above zero also sees the filled fields.
    ++outcome->completions;
  });
  if (task) *task = started;
  return outcome;
}

// If waitUntil gives up, the expectation fails but the Outcome is still returned with a count of 0
// and no error, so later checks fail as well instead of crashing.
std::shared_ptr<Outcome> fetch(UrlSession& session, const UrlRequest& request) {
  auto outcome = start(session, request);
  EXPECT_TRUE(test::waitUntil([&] { return outcome->completions > 0; }));
  return outcome;
}

// Plain request on the shared session, with the request's default cache policy and no cap.
std::shared_ptr<Outcome> fetch(const QUrl& url) {
  return fetch(UrlSession::shared(), UrlRequest(url));
}

// Builds the Basic scheme value: base64 of "user:password" after the word Basic.
QByteArray basicAuthorization(const QByteArray& user, const QByteArray& password) {
  return "Basic " + (user + ':' + password).toBase64();
}

// Answers 200 to the right Basic credentials and a challenge to anything else.
LoopbackHttpServer::Handler protectedResource(const QByteArray& user, const QByteArray& password) {
  // The expected header value is computed once and captured by value, so the handler keeps it for
  // every request it serves.
  return [expected = basicAuthorization(user, password)](const LoopbackHttpRequest& request) {
    if (request.header("Authorization") == expected) return LoopbackHttpReply{.body = "welcome"};
    // Anything else, including a request with no Authorization header, gets a 401 with no body and
    // a challenge naming the realm Feeds.
    return LoopbackHttpReply{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"Feeds\""}}};
  };
}

// Headers the caller sets must reach the server unchanged. ReloadIgnoringLocalCacheData keeps the
// shared session's cache from answering for the server.
TEST(UrlSessionTest, ConditionalRequestReachesServerAndNotModifiedComesBack) {
  LoopbackHttpServer server;
  server.setReply("/feed.xml", {.status = 304, .headers = {{"ETag", "\"v2\""}}});

  UrlRequest request(server.url("/feed.xml?page=1"));
  request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  request.setValue("\"v1\"", "If-None-Match");
  request.setValue("Sat, 01 Jun 2024 10:00:00 GMT", "If-Modified-Since");
  request.setValue("Tidewell/1.0", "User-Agent");
  const auto outcome = fetch(UrlSession::shared(), request);

  EXPECT_EQ(outcome->errorCode(), 0);
  EXPECT_EQ(outcome->response.statusCode(), 304);
  // The header is looked up in lower case although the server sent ETag, so response header lookup
  // must ignore case.
  EXPECT_EQ(outcome->response.header("etag"), "\"v2\"");
  // Exactly one request: a 304 is handed back as it is and is not retried.
  ASSERT_EQ(server.requests().size(), 1);
  const LoopbackHttpRequest sent = server.requests().first();
  EXPECT_EQ(sent.target, "/feed.xml?page=1");
  EXPECT_EQ(sent.header("if-none-match"), "\"v1\"");
  EXPECT_EQ(sent.header("If-Modified-Since"), "Sat, 01 Jun 2024 10:00:00 GMT");
  EXPECT_EQ(sent.header("User-Agent"), "Tidewell/1.0");
}

// The server gzips the body; the task must return it decoded, with the content type split into a
// lowercased MIME type and a charset stripped of its quotes.
TEST(UrlSessionTest, GzipBodyArrivesDecodedWithItsContentType) {
  LoopbackHttpServer server;
  const QByteArray document = QByteArray("<rss><channel><title>Tide</title></channel></rss>").repeated(50);
  server.setReply(
      "/feed",
      {.headers = {{"Content-Type", "Text/XML; charset=\"UTF-8\""}}, .body = document, .gzip = true});

  const auto outcome = fetch(server.url("/feed"));

  EXPECT_EQ(outcome->errorCode(), 0);
  EXPECT_EQ(outcome->body, document);
  EXPECT_EQ(outcome->response.mimeType(), "text/xml");
  EXPECT_EQ(outcome->response.textEncodingName(), "UTF-8");
  EXPECT_EQ(outcome->response.url(), server.url("/feed"));
  // The decoding is only used because the session offers gzip in Accept-Encoding.
  EXPECT_TRUE(server.requests().first().header("Accept-Encoding").contains("gzip"));
}

// Each case sets a Content-Encoding and a body. A garbled gzip body must give
// CannotDecodeContentData with an empty body, while identity passes the bytes through untouched.
TEST(UrlSessionTest, DeflatedAndMultiMemberBodiesArriveDecodedAndAGarbledOneFails) {
  LoopbackHttpServer server;
  const QByteArray first = QByteArray("<rss><channel><title>Tide</title>").repeated(20);
  const QByteArray second = QByteArray("</channel></rss>");
  // qCompress puts a 4-byte length in front of the zlib stream; mid(4) leaves the standard stream
  // that deflate servers send.
  const QByteArray zlibStream = qCompress(first).mid(4);  // without Qt's length prefix
  struct Case {
    const char* path;
    QByteArray coding;
    QByteArray sent;
    QByteArray expected;
    int errorCode;
  };
  // For raw deflate, mid(2) drops the 2-byte zlib header and chopped(4) drops the 4-byte checksum
  // at the end, leaving only the compressed data. Two gzip members in a row must decode to both
  // parts joined together.
  const std::vector<Case> cases = {
      {"/zlib", "deflate", zlibStream, first, 0},
      // Without the zlib wrapper, as some servers send it.
      {"/raw-deflate", "deflate", zlibStream.mid(2).chopped(4), first, 0},
      {"/two-members", "gzip", LoopbackHttpServer::gzipped(first) + LoopbackHttpServer::gzipped(second),
       first + second, 0},
      {"/garbled", "gzip", "this was never compressed", {}, NetError::CannotDecodeContentData},
      {"/plain", "identity", first, first, 0},
  };
  // All replies are registered before the first fetch, so each path answers with its own case.
  for (const Case& each : cases)
    server.setReply(QString::fromLatin1(each.path),
                    {.headers = {{"Content-Encoding", each.coding}}, .body = each.sent});

  for (const Case& each : cases) {
    SCOPED_TRACE(each.path);
    const auto outcome = fetch(server.url(QString::fromLatin1(each.path)));
    EXPECT_EQ(outcome->errorCode(), each.errorCode);
    EXPECT_EQ(outcome->body, each.expected);
  }
}

// Each path is named by the first three characters of its redirect target: the file target is
// served at /fil, the ftp one at /ftp, the javascript one at /jav. Each answers 302 to a scheme
// other than http or https.
TEST(UrlSessionTest, OnlyHttpAndHttpsAreFetchedAlsoAfterRedirects) {
  LoopbackHttpServer server;
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/feed", "javascript:alert(1)"})
    server.setReply("/" + QString::fromLatin1(target).left(3),
                    {.status = 302, .headers = {{"Location", target}}});

  for (const char* path : {"/fil", "/ftp", "/jav"}) {
    SCOPED_TRACE(path);
    // The redirect itself must be refused with UnsupportedUrl, not followed.
    EXPECT_EQ(fetch(server.url(QString::fromLatin1(path)))->errorCode(), NetError::UnsupportedUrl);
  }
  // The same rule holds for a URL given directly, not only one reached through a redirect.
  EXPECT_EQ(fetch(QUrl("file:///etc/hostname"))->errorCode(), NetError::UnsupportedUrl);
  EXPECT_EQ(fetch(QUrl("data:text/plain,hello"))->errorCode(), NetError::UnsupportedUrl);
}

TEST(UrlSessionTest, RedirectsAreFollowedUpToTen) {
  LoopbackHttpServer server;
  // The handler reads the number after '=' and redirects to that number minus one, answering 200
  // at zero. So left=10 takes ten 301s and left=11 takes eleven.
  server.setHandler("/hop", [](const LoopbackHttpRequest& request) {
    const int left = request.target.mid(request.target.indexOf('=') + 1).toInt();
    if (left == 0) return LoopbackHttpReply{.body = "arrived"};
    return LoopbackHttpReply{.status = 301,
                             .headers = {{"Location", "/hop?left=" + QByteArray::number(left - 1)}}};
  });

  // Ten redirects is the most that is allowed, so this one arrives.
  const auto tenHops = fetch(server.url("/hop?left=10"));
  EXPECT_EQ(tenHops->errorCode(), 0);
  EXPECT_EQ(tenHops->body, "arrived");
  // The response carries the URL where the redirects ended, not the one first asked for.
  EXPECT_EQ(tenHops->response.url(), server.url("/hop?left=0"));
  // Eleven redirects exceed the limit and end in HttpTooManyRedirects.
  EXPECT_EQ(fetch(server.url("/hop?left=11"))->errorCode(), NetError::HttpTooManyRedirects);
}

TEST(UrlSessionTest, CredentialsStayWithTheirServer) {
  LoopbackHttpServer origin;
  LoopbackHttpServer elsewhere;
  origin.setHandler("/private", protectedResource("reader", "secret"));
  // 127.0.0.1 and localhost are the same machine but different hosts.
  const QUrl elsewhereUrl(QStringLiteral("http://localhost:%1/moved").arg(elsewhere.port()));
  origin.setReply("/moving", {.status = 302, .headers = {{"Location", elsewhereUrl.toEncoded()}}});
  elsewhere.setHandler("/moved", protectedResource("reader", "secret"));

  // Its own ephemeral session, so the provider set below answers for this test alone.
  UrlSession session(UrlSessionConfiguration::ephemeralConfiguration());
  std::mutex mutex;
  QList<ProtectionSpace> asked;
  // Records every challenge and answers none of them, so a challenge that reaches the provider
  // ends in the server's 401 and not in an error.
  session.setCredentialProvider([&](const ProtectionSpace& space) -> std::optional<Credential> {
    std::lock_guard lock(mutex);
    asked.append(space);
    return std::nullopt;
  });

  UrlRequest onOrigin(origin.url("/private"));
  onOrigin.setCredential(Credential{"reader", "secret"});
  // The request's own credential answers the origin's challenge without asking the provider.
  const auto accepted = fetch(session, onOrigin);
  EXPECT_EQ(accepted->response.statusCode(), 200);
  EXPECT_EQ(accepted->body, "welcome");

  UrlRequest redirected(origin.url("/moving"));
  redirected.setCredential(Credential{"reader", "secret"});
  // Both a credential and an explicit Authorization header go with the request; neither may follow
  // the redirect to the other host.
  redirected.setValue(basicAuthorization("reader", "secret"), "Authorization");
  const auto refused = fetch(session, redirected);
  // A 401 from the server comes back as a normal response with status 401; the error stays empty.
  EXPECT_EQ(refused->errorCode(), 0);
  EXPECT_EQ(refused->response.statusCode(), 401);
  ASSERT_FALSE(elsewhere.requests("/moved").isEmpty());
  for (const LoopbackHttpRequest& request : elsewhere.requests("/moved"))
    EXPECT_FALSE(request.hasHeader("Authorization"));

  // The other server's challenge is put to the provider under that server's own name.
  std::lock_guard lock(mutex);
  // Only the other host's challenge reaches the provider; the origin's was answered by the
  // request's own credential.
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.first().host, "localhost");
  EXPECT_EQ(asked.first().port, elsewhere.port());
  EXPECT_EQ(asked.first().scheme, "http");
  EXPECT_EQ(asked.first().realm, "Feeds");
}

// The provider answers with the right password in one round and a wrong one in the other. In both
// rounds it is asked once and the server sees two requests: the first draws the 401, the second
// carries the credential. A refused credential is not retried, so the second 401 goes back to the
// caller.
TEST(UrlSessionTest, ProviderIsAskedOnceAndARefusedCredentialGivesThe401) {
  for (const auto& [password, status] :
       {std::pair{QString("secret"), 200}, std::pair{QString("wrong"), 401}}) {
    SCOPED_TRACE(password.toStdString());
    LoopbackHttpServer server;
    server.setHandler("/private", protectedResource("reader", "secret"));
    UrlSession session(UrlSessionConfiguration::ephemeralConfiguration());
    std::atomic<int> asked{0};
    // password is copied into the provider, which stays with the session and may be called after
    // this line.
    session.setCredentialProvider([&, password = password](const ProtectionSpace&) {
      ++asked;
      return std::optional<Credential>(Credential{"reader", password});
    });

    const auto outcome = fetch(session, UrlRequest(server.url("/private")));

    EXPECT_EQ(outcome->errorCode(), 0);
    EXPECT_EQ(outcome->response.statusCode(), status);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(server.requests().size(), 2);
  }
}

// A body larger than the cap must fail with DataLengthExceedsMaximum, both when Content-Length
// gives the size before the body and when the size shows only as the bytes arrive.
TEST(UrlSessionTest, BodyOverTheCapFails) {
  LoopbackHttpServer server;
  const QByteArray large(5000, 'x');
  server.setReply("/announced", {.body = large});
  // Without a length the cap has to be noticed while the body streams in.
  server.setReply("/unannounced", {.rawResponse = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + large});
  server.setReply("/small", {.body = "fits"});

  for (const char* path : {"/announced", "/unannounced"}) {
    SCOPED_TRACE(path);
    UrlRequest request(server.url(QString::fromLatin1(path)));
    request.setMaximumBodyBytes(1000);
    const auto outcome = fetch(UrlSession::shared(), request);
    EXPECT_EQ(outcome->errorCode(), NetError::DataLengthExceedsMaximum);
    // The error also carries the domain string that the cap error is reported under.
    EXPECT_EQ(outcome->error->domain(), "NSURLErrorDomain");
  }
  // "fits" is exactly 4 bytes, so a body as large as the cap is still accepted: only a body above
  // the cap fails.
  UrlRequest small(server.url("/small"));
  small.setMaximumBodyBytes(4);
  EXPECT_EQ(fetch(UrlSession::shared(), small)->body, "fits");
}

// Runs once for an image type and once for a text type, each with a fresh server and a cache
// folder of its own.
TEST(UrlSessionTest, ReturnCacheDataElseLoadServesTheStoredAnswer) {
  // Pictures are stored as they came, texts compressed.
  for (const QByteArray& type : {QByteArray("image/png"), QByteArray("text/plain")}) {
    SCOPED_TRACE(type.toStdString());
    LoopbackHttpServer server;
    server.setReply("/icon.png", {.headers = {{"Content-Type", type}}, .body = "picture"});
    UrlSessionConfiguration configuration;
    configuration.cacheStorage = UrlSessionConfiguration::CacheStorage::Folder;
    configuration.cacheFolder = test::makeTempFolder("cache");
    UrlSession session(configuration);

    UrlRequest request(server.url("/icon.png"));
    request.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
    // The first fetch reaches the server and stores the answer; the second must come from the
    // store, as the single request on the server shows.
    const auto first = fetch(session, request);
    const auto second = fetch(session, request);

    EXPECT_EQ(first->body, "picture");
    EXPECT_EQ(second->errorCode(), 0);
    EXPECT_EQ(second->response.statusCode(), 200);
    EXPECT_EQ(second->body, "picture");
    EXPECT_EQ(second->response.mimeType(), type);
    EXPECT_EQ(server.requests().size(), 1);

    // The same answer read directly, without a task, on a thread of the caller's
    // that reads every time (as a pool's thread would), so that what it read
    // before cannot stand in for what is stored now.
    QThread reading;
    // Moving this object to the thread makes invokeMethod with BlockingQueuedConnection run the
    // lambda on that thread and wait for it, so writing answer through a reference is done before
    // readElsewhere returns.
    QObject onReading;
    onReading.moveToThread(&reading);
    reading.start();
    // Stops and joins the reading thread at the end of every iteration, including when an ASSERT
    // leaves early.
    const auto stopReading = qScopeGuard([&reading] {
      reading.quit();
      reading.wait();
    });
    const auto readElsewhere = [&session, &onReading](const UrlRequest& asked) {
      std::optional<UrlSessionTask::CachedAnswer> answer;
      QMetaObject::invokeMethod(
          &onReading, [&] { answer = session.cachedAnswer(asked); }, Qt::BlockingQueuedConnection);
      return answer;
    };
    const auto direct = readElsewhere(request);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->body, "picture");
    EXPECT_EQ(direct->response.statusCode(), 200);
    EXPECT_EQ(direct->response.mimeType(), type);

    // Fetched again and stored anew: the new answer is the one served after.
    server.setReply("/icon.png", {.headers = {{"Content-Type", type}}, .body = "another picture"});
    // Reloading goes to the server and stores the new answer over the old one; the cached read
    // after it must return the new body without a third request.
    request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(fetch(session, request)->body, "another picture");
    EXPECT_EQ(server.requests().size(), 2);
    request.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
    EXPECT_EQ(fetch(session, request)->body, "another picture");
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(readElsewhere(request)->body, "another picture");

    // Nothing is read for an address never stored, a body over the cap, another
    // method, or a session that keeps no cache; none of it asks the server.
    UrlRequest unstored(server.url("/never.png"));
    // The stored body "another picture" is 15 bytes, more than this cap of 4, so the stored answer
    // must not be returned.
    UrlRequest capped(request);
    capped.setMaximumBodyBytes(4);
    UrlRequest posted(request);
    posted.setHttpMethod("POST");
    UrlSessionConfiguration noCache;
    noCache.cacheStorage = UrlSessionConfiguration::CacheStorage::None;
    UrlSession cacheless(noCache);
    EXPECT_FALSE(readElsewhere(unstored).has_value());
    EXPECT_FALSE(readElsewhere(capped).has_value());
    EXPECT_FALSE(readElsewhere(posted).has_value());
    // Called straight from the test thread: a session that stores nothing has nothing to return.
    EXPECT_FALSE(cacheless.cachedAnswer(request).has_value());
    EXPECT_EQ(server.requests().size(), 2);

    // A screen's worth asked at once, some stored and some not: each answered
    // once, the stored ones without the server. One cancelled as it is read
    // still completes once.
    for (int index = 0; index < 8; ++index)
      server.setReply(QStringLiteral("/p%1").arg(index),
                      {.headers = {{"Content-Type", type}}, .body = QByteArray::number(index)});
    // Stores /p0 to /p3, one server request each, so half of the eight asked next are in the
    // store.
    for (int index = 0; index < 4; ++index) {
      UrlRequest stored(server.url(QStringLiteral("/p%1").arg(index)));
      stored.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
      fetch(session, stored);
    }
    // The server's request count before the batch; only the four unstored ones may add to it.
    const auto asked = server.requests().size();
    std::vector<std::shared_ptr<Outcome>> outcomes;
    std::shared_ptr<UrlSessionTask> cancelled;
    for (int index = 0; index < 8; ++index) {
      UrlRequest picture(server.url(QStringLiteral("/p%1").arg(index)));
      picture.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
      // Only /p0, which is stored, is kept as a handle, so cancelling it can race with its read
      // from the store.
      outcomes.push_back(start(session, picture, index == 0 ? &cancelled : nullptr));
    }
    // Cancelled right after it starts; it may complete either as cancelled or with the stored
    // body, but it must complete.
    cancelled->cancel();
    EXPECT_TRUE(test::waitUntil([&] {
      return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->completions > 0; });
    }));
    // Index 0 is left out because its body depends on whether the cancel came first.
    for (int index = 1; index < 8; ++index) EXPECT_EQ(outcomes[index]->body, QByteArray::number(index));
    // Exactly the four unstored addresses, /p4 to /p7, reached the server.
    EXPECT_EQ(server.requests().size(), asked + 4);
    // Another stored answer read after them: the cancelled read has come back by then.
    fetch(session, request);
    // The fetch above has to be served from the store after the cancelled read, so by now any
    // second completion of the cancelled task would have shown.
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome->completions, 1);
  }
}

// A caller that sends its own validators learns "unchanged" from the 304; the cache
// must not put the stored document in its place.
TEST(UrlSessionTest, ACallersConditionalRequestGetsTheServersNotModifiedDespiteTheCache) {
  LoopbackHttpServer server;
  // Answers 304 to either validator the document is served with and 200 otherwise. max-age=0 makes
  // the stored copy stale at once, so the cache has reason to add its own validators.
  server.setHandler("/feed.xml", [](const LoopbackHttpRequest& request) {
    if (request.header("If-None-Match") == "\"c1\"" ||
        request.header("If-Modified-Since") == "Tue, 01 Jul 2025 10:00:00 GMT")
      return LoopbackHttpReply{304, {{"ETag", "\"c1\""}}, {}};
    // Fields given by position: status, headers, body.
    return LoopbackHttpReply{200,
                             {{"ETag", "\"c1\""},
                              {"Cache-Control", "max-age=0"},
                              {"Last-Modified", "Tue, 01 Jul 2025 10:00:00 GMT"}},
                             "document"};
  });
  UrlSessionConfiguration configuration;
  configuration.cacheStorage = UrlSessionConfiguration::CacheStorage::Folder;
  configuration.cacheFolder = test::makeTempFolder("cache");
  UrlSession session(configuration);
  // Stores the document and its validators in the cache.
  EXPECT_EQ(fetch(session, UrlRequest(server.url("/feed.xml")))->body, "document");

  for (const auto policy : {UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData,
                            UrlRequest::CachePolicy::UseProtocolCachePolicy}) {
    for (const QByteArray& validator : {QByteArray("If-None-Match"), QByteArray("If-Modified-Since")}) {
      SCOPED_TRACE(validator.toStdString() + " policy " + std::to_string(static_cast<int>(policy)));
      UrlRequest conditional(server.url("/feed.xml"));
      conditional.setCachePolicy(policy);
      conditional.setValue(validator == "If-None-Match" ? "\"c1\"" : "Tue, 01 Jul 2025 10:00:00 GMT",
                           validator);
      // For both cache policies and either validator, the caller must receive the server's 304
      // with an empty body, not the stored document dressed as a 200.
      const auto outcome = fetch(session, conditional);
      EXPECT_EQ(outcome->errorCode(), 0);
      EXPECT_EQ(outcome->response.statusCode(), 304);
      EXPECT_TRUE(outcome->body.isEmpty());
      // Only the caller's own validator went out, not the cache's.
      EXPECT_EQ(server.requests().last().hasHeader("If-None-Match"), validator == "If-None-Match");
    }
  }

  // Without validators of its own, the caller still gets the document through the cache.
  const auto ordinary = fetch(session, UrlRequest(server.url("/feed.xml")));
  // Without validators of its own, the caller must get a 200 with the stored body, whatever the
  // cache sent to the stale entry's server.
  EXPECT_EQ(ordinary->response.statusCode(), 200);
  EXPECT_EQ(ordinary->body, "document");
}

TEST(UrlSessionTest, SilentServerTimesOut) {
  LoopbackHttpServer server;
  // The reply never comes while the test runs, so only the time-out can end the task,
  // however slow the machine.
  server.setReply("/slow", {.body = "late", .delayMs = 10 * 60 * 1000});
  UrlRequest request(server.url("/slow"));
  // Far shorter than the ten-minute delay set on the reply.
  request.setTimeoutInterval(0.3);

  const auto outcome = fetch(UrlSession::shared(), request);

  EXPECT_EQ(outcome->errorCode(), NetError::TimedOut);
}

// Cancelling twice, and again after completion, must still give exactly one completion, with
// Cancelled.
TEST(UrlSessionTest, CancelCompletesOnceWithCancelled) {
  std::atomic<bool> released{false};
  LoopbackHttpServer server;
  // The reply is held back until the task is cancelled, however slow the machine.
  server.setHandler("/slow", [&released](const LoopbackHttpRequest&) {
    while (!released) QThread::msleep(5);
    return LoopbackHttpReply{.body = "late"};
  });
  // Lets the handler's loop end whenever the test leaves, so the server can stop.
  const auto releaseBeforeTheServerStops = qScopeGuard([&] { released = true; });
  std::shared_ptr<UrlSessionTask> task;
  const auto outcome = start(UrlSession::shared(), UrlRequest(server.url("/slow")), &task);
  // Waits until the server holds the request, so the cancel hits a transfer in progress.
  ASSERT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }));

  task->cancel();
  task->cancel();
  ASSERT_TRUE(test::waitUntil([&] { return outcome->completions > 0; }));
  EXPECT_EQ(outcome->errorCode(), NetError::Cancelled);

  // The late reply completes nothing a second time.
  released = true;
  // Only sleeps for 300 ms, giving the held-back reply time to arrive and be ignored.
  test::waitUntil([] { return false; }, 300);
  EXPECT_EQ(outcome->completions, 1);
  // A cancel after completion must not complete the task again.
  task->cancel();
  test::waitUntil([] { return false; }, 100);
  EXPECT_EQ(outcome->completions, 1);
}

// Whoever owns what the completions reach closes their group before letting it go:
// by then every task of the group has run its completion, and none runs later.
TEST(UrlSessionTest, ClosingAGroupEndsItsTasksBeforeItReturnsAndRefusesNewOnes) {
  LoopbackHttpServer server;
  // Neither answer ever finishes by itself: /silent is held for ten minutes, and /cut sends a few
  // bytes of the 100000 it announces and keeps the connection open.
  server.setReply("/silent", {.body = "late", .delayMs = 10 * 60 * 1000});
  server.setReply("/cut", {.rawResponse = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly the start",
                           .keepOpen = true});
  UrlSession session(UrlSessionConfiguration::ephemeralConfiguration());
  const std::shared_ptr<UrlSessionTaskGroup> group = UrlSessionTaskGroup::create();
  // Like the file-level start, but passes a task group to dataTask; nullptr means no group.
  const auto start = [&](const QString& path, const std::shared_ptr<UrlSessionTaskGroup>& taskGroup) {
    auto outcome = std::make_shared<Outcome>();
    session.dataTask(
        UrlRequest(server.url(path)),
        [outcome](const UrlResponse&, const QByteArray&, const std::optional<NetError>& error) {
          std::lock_guard lock(outcome->mutex);
          outcome->error = error;
          ++outcome->completions;
        },
        taskGroup);
    return outcome;
  };
  const auto silent = start("/silent", group);
  const auto cut = start("/cut", group);
  const auto outside = start("/cut", nullptr);
  // All three requests are at the server before the group is closed.
  ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 3; }));

  // Checked without waiting: close() returns only after each member has run its completion.
  group->close();
  for (const auto& member : {silent, cut}) {
    EXPECT_EQ(member->completions, 1);
    EXPECT_EQ(member->errorCode(), NetError::Cancelled);
  }
  EXPECT_TRUE(group->isClosed());

  // A task added to a closed group completes with Cancelled and is never sent, as the unchanged
  // count of 3 shows.
  const auto afterwards = start("/silent", group);
  ASSERT_TRUE(test::waitUntil([&] { return afterwards->completions > 0; }));
  EXPECT_EQ(afterwards->errorCode(), NetError::Cancelled);
  // Closing again does nothing more.
  group->close();
  EXPECT_EQ(server.requests().size(), 3);
  EXPECT_EQ(silent->completions, 1);

  // A task outside the group goes on.
  EXPECT_EQ(outside->completions, 0);
  // The task outside the group would otherwise hang on the open connection, so the session is
  // ended to complete it.
  session.invalidateAndCancel();
  ASSERT_TRUE(test::waitUntil([&] { return outside->completions > 0; }));
}

TEST(UrlSessionTest, DestroyedSessionLetsRunningTasksComplete) {
  LoopbackHttpServer server;
  server.setReply("/slow", {.body = "late", .delayMs = 300});
  std::shared_ptr<Outcome> outcome;
  {
    // The session is destroyed at the end of this block while its task is still waiting on the 300
    // ms delay.
    UrlSession session(UrlSessionConfiguration::ephemeralConfiguration());
    outcome = start(session, UrlRequest(server.url("/slow")));
  }
  ASSERT_TRUE(test::waitUntil([&] { return outcome->completions > 0; }));
  // The task outlived its session and delivered the full body.
  EXPECT_EQ(outcome->body, "late");
}

// The test server's certificate is accepted only by a session that lists it among
// additionalTrustedCertificates. A session without it fails with ServerCertificateUntrusted and no
// body.
TEST(UrlSessionTest, HttpsNeedsTheServersCertificateToBeTrusted) {
  LoopbackHttpServer server(LoopbackHttpServer::Transport::Tls);
  server.setReply("/secure", {.body = "sealed"});

  UrlSessionConfiguration trusting = UrlSessionConfiguration::ephemeralConfiguration();
  trusting.additionalTrustedCertificates = {LoopbackHttpServer::testCertificate()};
  UrlSession trustingSession(trusting);
  const auto trusted = fetch(trustingSession, UrlRequest(server.url("/secure")));
  EXPECT_EQ(trusted->errorCode(), 0);
  EXPECT_EQ(trusted->body, "sealed");

  UrlSession plainSession(UrlSessionConfiguration::ephemeralConfiguration());
  const auto untrusted = fetch(plainSession, UrlRequest(server.url("/secure")));
  EXPECT_EQ(untrusted->errorCode(), NetError::ServerCertificateUntrusted);
  EXPECT_TRUE(untrusted->body.isEmpty());
}

TEST(UrlSessionTest, MalformedAnswersGiveAnErrorNeverACrash) {
  LoopbackHttpServer server;
  // The length is given explicitly because the literal holds zero bytes that would otherwise end
  // it early.
  server.setReply("/garbage", {.rawResponse = QByteArray("\x00\x01\xff garbage \r\n\r\n\x7f", 18)});
  server.setReply("/closed", {.closeWithoutReply = true});
  // Promises 100 bytes, sends fewer and closes, so the body ends short.
  server.setReply("/truncated", {.rawResponse = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part"});
  server.setReply("/bad-status", {.rawResponse = "HTTP/1.1 abc\r\n\r\n"});

  // Whatever the fault, there must be an error and exactly one completion.
  for (const char* path : {"/garbage", "/closed", "/truncated", "/bad-status"}) {
    SCOPED_TRACE(path);
    const auto outcome = fetch(server.url(QString::fromLatin1(path)));
    EXPECT_NE(outcome->errorCode(), 0);
    EXPECT_EQ(outcome->completions, 1);
  }
}

TEST(UrlSessionTest, UnreachableServerIsReported) {
  quint16 closedPort = 0;
  {
    LoopbackHttpServer server;
    // Keeps the port of a server that is destroyed at the end of the block, so the fetch below is
    // sent to a port where that server no longer listens.
    closedPort = server.port();
  }
  const auto outcome = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
  EXPECT_EQ(outcome->errorCode(), NetError::CannotConnectToHost);
}

// What the network thread is doing when the application goes is finished before
// the exit goes on; a thread that stays busy does not hold the exit up for good.
TEST(UrlSessionTest, TheExitWaitsForTheNetworkThreadButNotForever) {
  std::atomic<bool> finished{false};
  std::atomic<bool> release{false};
  // Queues 100 ms of work; the wait below must not return true until it has run.
  UrlSessionEngine::networkQueue().async([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
  });
  EXPECT_TRUE(UrlSessionEngine::waitForNetworkThreadIdle(120000));
  EXPECT_TRUE(finished);
  UrlSessionEngine::networkQueue().async([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // The queued block spins until release is set, so a 50 ms wait must report that the thread is
  // still busy.
  EXPECT_FALSE(UrlSessionEngine::waitForNetworkThreadIdle(50));
  release = true;
  // Once released, the thread goes idle and the wait succeeds.
  EXPECT_TRUE(UrlSessionEngine::waitForNetworkThreadIdle(120000));
}

// The threads of this process whose names begin so, read from the kernel's list.
int threadsNamed(const QByteArray& prefix) {
  // Each directory under /proc/self/task is one thread of this process, and its comm file holds
  // the thread's name. The kernel cuts names to 15 characters, which is why the prefix passed in
  // is a cut name.
  int count = 0;
  for (const QString& task :
       QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    // A thread that ends between listing and opening is not counted.
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix)) ++count;
  }
  return count;
}

// Qt runs a manager's transfers on a thread of its own. One still running when the
// application object has gone takes the close of a kept-alive connection as an
// event that nothing can deliver any more, and the process crashes on its way out.
TEST(UrlSessionExitDeathTest, TheTransferThreadsEndBeforeTheApplicationGoes) {
  // It stops the network thread for good: the check runs in a fresh start of the binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a freshly started copy of the binary. It fetches once through the shared
  // session and once through a private one, so two transfer threads are expected. After
  // closeForExit it polls until those threads have left the kernel's list. _Exit skips static
  // destructors and atexit handlers, so the exit code comes from these checks alone, and the
  // stderr line is matched against the pattern at the end.
  EXPECT_EXIT(
      {
        LoopbackHttpServer server;
        server.setReply(QStringLiteral("/kept"), LoopbackHttpReply{.body = "kept alive"});
        UrlSession privateSession(UrlSessionConfiguration::ephemeralConfiguration());
        const bool fetched =
            fetch(server.url(QStringLiteral("/kept")))->body == "kept alive" &&
            fetch(privateSession, UrlRequest(server.url(QStringLiteral("/kept"))))->body == "kept alive";
        const int runningBefore = threadsNamed("QNetworkAccessM");
        const bool closed = UrlSessionEngine::closeForExit(120000);
        // A thread whose event loop has ended leaves the kernel's list a moment after
        // the wait for it returns, once its own clean-up is done.
        int runningAfter = threadsNamed("QNetworkAccessM");
        for (QDeadlineTimer deadline(120000); runningAfter > 0 && !deadline.hasExpired();
             runningAfter = threadsNamed("QNetworkAccessM"))
          QThread::msleep(2);
        std::fprintf(stderr, "fetched %d, transfer threads %d, closed %d, then %d\n", fetched, runningBefore,
                     closed, runningAfter);
        std::_Exit(fetched && runningBefore == 2 && closed && runningAfter == 0 &&
                           UrlSessionEngine::waitForNetworkThreadIdle(120000) &&
                           UrlSessionEngine::networkQueue().isStopped()
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "transfer threads 2, closed 1, then 0");
}

}  // namespace
}  // namespace tidewell
