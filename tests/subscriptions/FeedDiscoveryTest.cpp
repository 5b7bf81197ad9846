/*
 * Tests FeedDiscovery::decide, which turns one fetched reply into an outcome: an offer of feed
 * candidates, a probe of a guessed feed path, or a message. The reply() helper builds an
 * AddressReply with a chosen body, status and address and no error. The one-argument decide()
 * starts with no remembered host, so each call counts as a first visit. CandidateDisplay::title is
 * checked alongside to show how each candidate is labelled with the format word carried in
 * kindWords.
 */
#include "subscriptions/CandidateDisplay.h"
#include "subscriptions/FeedDiscovery.h"

#include "tests/refresh/FeedDocuments.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

AddressReply reply(const QByteArray& body, int status = 200,
                   const QString& address = QStringLiteral("http://example.com/feed")) {
  const QUrl url(address);
  return AddressReply{std::nullopt, UrlResponse(url, status, {}), body, url, address, false};
}

ReplyOutcome decide(const AddressReply& given) {
  // A fresh lastHost on every call means the once-per-host probe limit never applies through this
  // wrapper.
  std::optional<QString> lastHost;
  return FeedDiscovery::decide(given, lastHost);
}

TEST(FeedDiscoveryTest, FeedsOfEachFormatBecomeOneCandidate) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const std::vector<test::DocumentItem> items = {{"a-1", "Ferry times", now, "<p>one</p>", ""}};
  // An Atom feed is subscribed as kind rss, but shown as what it is.
  const std::vector<std::tuple<QByteArray, FeedType, QString>> documents = {
      {test::rssDocument(items), FeedType::rss, "RSS"},
      {test::atomDocument(items), FeedType::rss, "Atom"},
      {test::jsonFeedDocument(items), FeedType::json, "JSON"},
  };
  // Each document must give exactly one candidate whose URL is the reply's address and whose title
  // is not empty.
  for (const auto& [body, type, word] : documents) {
    const ReplyOutcome outcome = decide(reply(body));
    ASSERT_EQ(outcome.kind, ReplyOutcome::Kind::offer) << body.left(80).toStdString();
    ASSERT_EQ(outcome.candidates.size(), 1u);
    EXPECT_EQ(outcome.candidates[0]->feedType(), type);
    // kindWords.value(0) yields an empty string if no word was produced, which would fail the
    // suffix check.
    EXPECT_TRUE(
        CandidateDisplay::title(*outcome.candidates[0], outcome.kindWords.value(0)).endsWith(" " + word))
        << word.toStdString();
    EXPECT_EQ(outcome.candidates[0]->feedUrl(), "http://example.com/feed");
    EXPECT_FALSE(outcome.candidates[0]->feedTitle().isEmpty());
  }
}

TEST(FeedDiscoveryTest, JsonFeedWithLineBreaksInStringsIsOffered) {
  // The raw newline inside the title string is not allowed in strict JSON, yet the feed must still
  // be recognised.
  const QByteArray body =
      "{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"Two\nlines\", \"items\": []}";
  const ReplyOutcome outcome = decide(reply(body));
  ASSERT_EQ(outcome.kind, ReplyOutcome::Kind::offer);
  EXPECT_TRUE(outcome.candidates[0]->feedTitle().startsWith("Two"));
  EXPECT_EQ(outcome.candidates[0]->feedType(), FeedType::json);
  // With no description in the document, the candidate's description is an empty string.
  EXPECT_EQ(outcome.candidates[0]->feedDescription(), "");
}

TEST(FeedDiscoveryTest, FailuresAreInvalidFeedAddress) {
  // A 404 fails even with a valid RSS body, and an empty channel fails with the same text; a
  // network error passes its own description through instead.
  EXPECT_EQ(decide(reply(test::rssDocument({}), 404)).message, "Invalid feed address");
  EXPECT_EQ(decide(reply("<rss version=\"2.0\"><channel></channel></rss>")).message, "Invalid feed address");
  AddressReply failed = reply({});
  failed.error = NetError(NetError::kDomain, -1001, QStringLiteral("The request timed out."));
  EXPECT_EQ(decide(failed).message, "The request timed out.");
}

TEST(FeedDiscoveryTest, APageWithoutFeedLinksIsProbedOncePerHost) {
  std::optional<QString> lastHost;
  // The page has no feed links and no feed-looking anchors, which leads to a probe of a guessed
  // path.
  const QByteArray page = "<html><head><title>Home</title></head><body>Nothing here</body></html>";
  ReplyOutcome first = FeedDiscovery::decide(reply(page, 200, "http://example.com:8080/"), lastHost);
  EXPECT_EQ(first.kind, ReplyOutcome::Kind::probe);
  // The probe address keeps host and port but drops the scheme, and the outcome still carries the
  // failure message.
  EXPECT_EQ(first.probeAddress, "example.com:8080/rss");
  EXPECT_EQ(first.message, "Invalid feed address");
  // Passing the same lastHost again means the probed address on the same host ends in a plain
  // message, not a second probe.
  ReplyOutcome second = FeedDiscovery::decide(reply(page, 200, "http://example.com:8080/rss"), lastHost);
  EXPECT_EQ(second.kind, ReplyOutcome::Kind::message);
}

TEST(FeedDiscoveryTest, CommonPathsFollowTheBlogHost) {
  // The address may come with or without a scheme and the result never has one; nothing is
  // returned when the address already is the guessed path.
  EXPECT_EQ(FeedDiscovery::commonFeedPath("me.wordpress.com", "http://me.wordpress.com"),
            "me.wordpress.com/feed");
  EXPECT_EQ(FeedDiscovery::commonFeedPath("me.blogspot.com", "me.blogspot.com"),
            "me.blogspot.com/feeds/posts/default");
  EXPECT_EQ(FeedDiscovery::commonFeedPath("example.com", "http://example.com/rss"), std::nullopt);
  EXPECT_EQ(FeedDiscovery::commonFeedPath("example.com", "http://example.com"), "example.com/rss");
}

TEST(FeedDiscoveryTest, APageWithSeveralFeedLinksOffersEachNamedByItsFormat) {
  const QByteArray page =
      "<html><head>"
      "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Posts\" href=\"/posts.xml\">"
      "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Comments\" href=\"/comments.xml\">"
      "<link rel=\"alternate\" type=\"application/json\" title=\"Notes\" href=\"/notes.json\">"
      "</head><body></body></html>";
  // Relative hrefs resolve against the reply's address, and candidates keep the order of the link
  // tags.
  const ReplyOutcome outcome = decide(reply(page, 200, "http://example.com/"));
  ASSERT_EQ(outcome.kind, ReplyOutcome::Kind::offer);
  const std::vector<std::pair<QString, QString>> expected = {
      {"http://example.com/posts.xml", "Posts RSS"},
      {"http://example.com/comments.xml", "Comments Atom"},
      {"http://example.com/notes.json", "Notes JSON"},
  };
  ASSERT_EQ(outcome.candidates.size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(outcome.candidates[index]->feedUrl(), expected[index].first);
    EXPECT_EQ(CandidateDisplay::title(*outcome.candidates[index], outcome.kindWords.value(qsizetype(index))),
              expected[index].second);
  }
}

TEST(FeedDiscoveryTest, AFeedFoundByItsAddressAloneIsNamedByItsKind) {
  const QByteArray page =
      "<html><head><title>Harbour</title></head>"
      "<body><a href=\"/news/atom.xml\">feed</a></body></html>";
  // With no link tags, an anchor whose address looks like a feed is taken; the page title names
  // it, and the kind word is RSS even though the path says atom.
  const ReplyOutcome outcome = decide(reply(page, 200, "http://example.com/"));
  ASSERT_EQ(outcome.kind, ReplyOutcome::Kind::offer);
  ASSERT_EQ(outcome.candidates.size(), 1u);
  EXPECT_EQ(CandidateDisplay::title(*outcome.candidates[0], outcome.kindWords.value(0)), "Harbour RSS");
}

}  // namespace
}  // namespace tidewell
