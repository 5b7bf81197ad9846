/*
 * Drives FeedChannel directly against LoopbackHttpServer. Each test builds a channel from an
 * address, a previous date, an optional ETag and an authentication value, calls refresh and
 * examines the single completion. The fetch helper blocks in waitUntil until the completion
 * callback sets Outcome::done, after copying the error, the returned authentication value and the
 * channel's feedData. The cases cover conditional headers, header case, repair of malformed XML,
 * addresses that cannot be fetched, the body size cap, logging of failing statuses and 304
 * replies.
 */
#include "platform/net/NetError.h"
#include "refresh/FeedChannel.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace tidewell::test {
namespace {

// Shared by the test and the completion callback; done is atomic and is set last, after the other
// fields are filled.
struct Outcome {
  std::atomic<bool> done{false};
  std::optional<Error> error;
  // Stays -1 until the callback runs, so it is never confused with a returned value of 0.
  int authentication = -1;
  std::shared_ptr<FeedData> feedData;
};

// Fetches once and waits for the one completion.
std::shared_ptr<Outcome> fetch(const std::shared_ptr<FeedChannel>& channel, bool background = false) {
  auto outcome = std::make_shared<Outcome>();
  // The callback holds its own copy of the shared_ptr, so the Outcome outlives this helper even if
  // the completion comes late.
  channel->refresh(background, [outcome](const std::shared_ptr<FeedChannel>& fetcher,
                                         const std::optional<Error>& error, int authentication) {
    outcome->error = error;
    outcome->authentication = authentication;
    outcome->feedData = fetcher->feedData();
    outcome->done = true;
  });
  waitUntil([&] { return outcome->done.load(); });
  return outcome;
}

// The defaults describe a channel that has never fetched: distantPast as the previous date, no
// ETag and authentication 0.
std::shared_ptr<FeedChannel> fetcher(const QUrl& url, QDateTime previous = FeedChannel::distantPast(),
                                     std::optional<QString> etag = std::nullopt, int authentication = 0) {
  return std::make_shared<FeedChannel>(QStringLiteral("Feed"), url.toString(), previous, etag,
                                       authentication);
}

const QByteArray kFeed = rssDocument({{"a", "A", QDateTime::currentDateTimeUtc(), "<p>a</p>", ""}});

TEST(FeedChannelTest, ConditionalHeadersFollowWhatThePreviousFetchLeft) {
  struct Case {
    const char* name;
    QDateTime previous;
    std::optional<QString> etag;
    bool sendsEtag;
    bool sendsDate;
  };
  const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
  // A channel that has never fetched sends neither header, even with an ETag; a date with an empty
  // ETag sends only If-Modified-Since; a date with an ETag sends both.
  const std::vector<Case> cases = {
      {"never fetched", FeedChannel::distantPast(), QStringLiteral("\"e\""), false, false},
      {"date without tag", yesterday, QStringLiteral(""), false, true},
      {"date and tag", yesterday, QStringLiteral("\"e\""), true, true},
  };
  for (const Case& testCase : cases) {
    LoopbackHttpServer server;
    // Every case gets a 304, which must yield no error and no feedData.
    server.setReply("/feed.xml", {304, {}, {}});
    const std::shared_ptr<Outcome> outcome =
        fetch(fetcher(server.url("/feed.xml"), testCase.previous, testCase.etag));
    ASSERT_TRUE(outcome->done) << testCase.name;
    EXPECT_FALSE(outcome->error) << testCase.name;
    EXPECT_FALSE(outcome->feedData) << testCase.name;
    const LoopbackHttpRequest request = server.requests("/feed.xml").first();
    EXPECT_EQ(request.hasHeader("If-None-Match"), testCase.sendsEtag) << testCase.name;
    EXPECT_EQ(request.hasHeader("If-Modified-Since"), testCase.sendsDate) << testCase.name;
    if (testCase.sendsDate) {
      // The header must match the channel's own formatting of the previous date.
      EXPECT_EQ(request.header("If-Modified-Since"), FeedChannel::httpDate(yesterday).toUtf8());
    }
  }
}

TEST(FeedChannelTest, ABackgroundRefreshWaitsForASlowServerLikeAnyOther) {
  LoopbackHttpServer server;
  // The reply is held for 2500 ms; a background refresh still waits for it and ends with a parsed
  // feed.
  server.setReply("/feed.xml", {200, {}, kFeed, 2500});
  const std::shared_ptr<Outcome> outcome = fetch(fetcher(server.url("/feed.xml")), true);
  ASSERT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->error) << outcome->error->localizedDescription.toStdString();
  EXPECT_TRUE(outcome->feedData);
}

TEST(FeedChannelTest, AFutureDateIsSentAsNow) {
  const std::shared_ptr<FeedChannel> channel =
      fetcher(QUrl("http://127.0.0.1/"), QDateTime::currentDateTimeUtc().addDays(3));
  // A previous date three days ahead is reported as no later than the current time.
  EXPECT_LE(channel->previousPubDate(), QDateTime::currentDateTimeUtc());
}

TEST(FeedChannelTest, HeadersAreReadWhateverTheirCase) {
  LoopbackHttpServer server;
  // Header names are sent in lowercase.
  server.setReply("/feed.xml",
                  {200, {{"etag", "\"lower\""}, {"last-modified", "Tue, 01 Jul 2025 10:00:00 GMT"}}, kFeed});
  const std::shared_ptr<Outcome> outcome = fetch(fetcher(server.url("/feed.xml")));
  ASSERT_TRUE(outcome->feedData);
  EXPECT_EQ(outcome->feedData->lastEtag, QStringLiteral("\"lower\""));
  ASSERT_TRUE(outcome->feedData->lastModifiedDate);
  EXPECT_EQ(outcome->feedData->lastModifiedDate->toUTC(),
            QDateTime(QDate(2025, 7, 1), QTime(10, 0), Qt::UTC));
}

// A title with a bare ampersand and a title with bytes that are not valid UTF-8 must each still
// parse into their one item.
TEST(FeedChannelTest, RepairsBareAmpersandsAndInvalidBytes) {
  QByteArray ampersand = kFeed;
  ampersand.replace("<title>A</title>", "<title>AT&T news</title>");
  QByteArray invalidBytes = kFeed;
  invalidBytes.replace("<title>A</title>", "<title>A\xff\xfe</title>");
  for (const QByteArray& body : {ampersand, invalidBytes}) {
    LoopbackHttpServer server;
    server.setReply("/feed.xml", {200, {}, body});
    const std::shared_ptr<Outcome> outcome = fetch(fetcher(server.url("/feed.xml")));
    EXPECT_FALSE(outcome->error) << (outcome->error ? outcome->error->code : 0) << " "
                                 << (outcome->error ? outcome->error->localizedDescription.toStdString()
                                                    : "");
    ASSERT_TRUE(outcome->feedData);
    EXPECT_EQ(outcome->feedData->items.size(), 1u);
  }
}

TEST(FeedChannelTest, AnUnchangedDateWithoutTagIsNotParsed) {
  const QDateTime built(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
  QByteArray body = kFeed;
  body.replace("<description>d</description>",
               "<description>d</description><lastBuildDate>" + rssDate(built).toUtf8() + "</lastBuildDate>");
  LoopbackHttpServer server;
  server.setReply("/feed.xml", {200, {}, body});
  // lastBuildDate equals the previous date: without an ETag the channel skips parsing and returns
  // no feedData; with an ETag it parses and passes authentication 1 back unchanged.
  EXPECT_FALSE(fetch(fetcher(server.url("/feed.xml"), built, std::nullopt, 1))->feedData);
  const std::shared_ptr<Outcome> withTag =
      fetch(fetcher(server.url("/feed.xml"), built, QStringLiteral("\"t\""), 1));
  EXPECT_TRUE(withTag->feedData);
  EXPECT_EQ(withTag->authentication, 1);
}

// Each address must fail before refresh returns: completed is checked with no waiting, and the
// error is in NetError's domain.
TEST(FeedChannelTest, AddressesThatCannotBeFetchedEndAtOnceWithAnError) {
  for (const QString& address :
       {QStringLiteral("file:///etc/passwd"), QStringLiteral("http://"), QStringLiteral("no address at all"),
        QStringLiteral("ftp://example.org/feed")}) {
    std::optional<Error> error;
    bool completed = false;
    fetcher(QUrl(address))
        ->refresh(false, [&](const std::shared_ptr<FeedChannel>&, const std::optional<Error>& e, int) {
          error = e;
          completed = true;
        });
    EXPECT_TRUE(completed) << address.toStdString();
    ASSERT_TRUE(error) << address.toStdString();
    EXPECT_EQ(error->domain, NetError::kDomain);
  }
}

TEST(FeedChannelTest, AnEndlessBodyEndsWithAnError) {
  LoopbackHttpServer server;
  // Announces more than any feed may be; the session stops reading at the cap.
  server.setReply(
      "/huge.xml",
      {200, {}, {}, 0, false, "HTTP/1.1 200 OK\r\nContent-Length: 900000000\r\n\r\n<rss><channel>"});
  const std::shared_ptr<Outcome> outcome = fetch(fetcher(server.url("/huge.xml")));
  ASSERT_TRUE(outcome->error);
  EXPECT_FALSE(outcome->feedData);
}

TEST(FeedChannelTest, UnusableStatusesFailAndAreLoggedWithoutCredentials) {
  // Logging is turned on first, so the status lines reach the log file read at the end.
  Settings::shared().setDefaultEnableLogging(true);
  LoopbackHttpServer server;
  server.setReply("/dead.xml", {404, {}, "missing"});
  server.setReply("/broken.xml", {503, {}, "down"});
  for (const QString& path : {QStringLiteral("/dead.xml"), QStringLiteral("/broken.xml")}) {
    QUrl address = server.url(path);
    // User info is added to each address, to check that it never reaches the log.
    address.setUserInfo(QStringLiteral("reader:pa55word"));
    const std::shared_ptr<Outcome> outcome =
        fetch(fetcher(address, FeedChannel::distantPast(), std::nullopt, 1));
    // A feed that stopped answering is told apart from one without news.
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain, FeedChannel::errorDomain);
    EXPECT_EQ(outcome->error->code, FeedChannel::unusableStatus);
    EXPECT_FALSE(outcome->feedData);
    // The authentication value given to the channel comes back unchanged with the error.
    EXPECT_EQ(outcome->authentication, 1);
  }
  QFile log(LogWriter::shared().logFilePath().value_or(QString()));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("HTTP 404: " + server.url("/dead.xml").toString()));
  EXPECT_TRUE(text.contains("HTTP 503: " + server.url("/broken.xml").toString()));
  EXPECT_FALSE(text.contains("pa55word"));
}

TEST(FeedChannelTest, ANotModifiedReplyIsNeverTurnedIntoTheCachedDocument) {
  LoopbackHttpServer server;
  // Answers 304 only to the matching If-None-Match. Any other request gets a full 200 with ETag,
  // max-age=0 and Last-Modified.
  server.setHandler("/cached.xml", [](const LoopbackHttpRequest& request) {
    if (request.header("If-None-Match") == "\"c1\"") return LoopbackHttpReply{304, {{"ETag", "\"c1\""}}, {}};
    return LoopbackHttpReply{200,
                             {{"ETag", "\"c1\""},
                              {"Cache-Control", "max-age=0"},
                              {"Last-Modified", "Tue, 01 Jul 2025 10:00:00 GMT"}},
                             kFeed};
  });
  ASSERT_TRUE(fetch(fetcher(server.url("/cached.xml")))->feedData);
  const std::shared_ptr<Outcome> second =
      fetch(fetcher(server.url("/cached.xml"), QDateTime(QDate(2025, 7, 1), QTime(10, 0), Qt::UTC),
                    QStringLiteral("\"c1\"")));
  // Both fetches reached the server.
  EXPECT_EQ(server.requests("/cached.xml").size(), 2);
  EXPECT_FALSE(second->error);
  // The 304 yields neither error nor feedData, even though the full document was fetched before.
  EXPECT_FALSE(second->feedData);
}

}  // namespace
}  // namespace tidewell::test
