/*
 * Tests MetadataParser's podcast lookup against a local HTTP server that serves the directory's
 * replies. A link's numeric identifier is sent as a lookup request, the JSON reply becomes a
 * FeedlyResult, and an unusable link or reply hands the callback an empty result. Every lookup
 * goes through lookUp, whose callback stores the result and counts its calls, so a test can wait
 * for the answer and check that it came exactly once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "parsing/MetadataParser.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

using namespace tidewell;
using namespace tidewell::test;

namespace {

// Shared between a test and the lookup callback: the mutex guards result, while calls is atomic so
// waitUntil can poll it without taking the lock.
struct Lookup {
  std::mutex mutex;
  std::atomic<int> calls{0};
  std::shared_ptr<const FeedlyResult> result;
};

// Starts a lookup and returns at once. The callback holds the shared Lookup, so the record stays
// alive however late the answer arrives.
std::shared_ptr<Lookup> lookUp(const QString& link, const QUrl& directory) {
  auto lookup = std::make_shared<Lookup>();
  MetadataParser::lookupPodcast(
      link,
      [lookup](std::shared_ptr<const FeedlyResult> result) {
        std::lock_guard lock(lookup->mutex);
        lookup->result = std::move(result);
        // Counted after the result is stored, so a reader that sees calls above zero and then
        // takes the lock finds the result in place.
        ++lookup->calls;
      },
      directory);
  return lookup;
}

TEST(PodcastLookupTest, AsksTheDirectoryForTheIdentifierAndOffersItsFeed) {
  LoopbackHttpServer server;
  server.setReply(QStringLiteral("/lookup"),
                  LoopbackHttpReply{200,
                                    {{"Content-Type", "application/json"}},
                                    R"({"resultCount":1,"results":[{"trackName":"Deep &amp; Dark",
                                        "feedUrl":"https://example.com/podcast.rss","artistName":"Ann",
                                        "collectionViewUrl":"https://podcasts.example/show",
                                        "artworkUrl30":"https://img.example/30.jpg",
                                        "artworkUrl100":"https://img.example/100.jpg"}]})"});
  // The identifier follows "id" in the path. Neither the country segment nor the trailing query
  // parameter reaches the request, as the request target check below confirms.
  auto lookup = lookUp(QStringLiteral("https://podcasts.apple.com/us/podcast/deep/id1234567890?i=77"),
                       server.url(QStringLiteral("/")));
  ASSERT_TRUE(waitUntil([&] { return lookup->calls > 0; }));

  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().target, QByteArray("/lookup?id=1234567890"));
  std::lock_guard lock(lookup->mutex);
  ASSERT_TRUE(lookup->result);
  const FeedlyResult& podcast = *lookup->result;
  // The title is passed on as the JSON gave it, with the &amp; entity left undecoded. The
  // description comes from artistName, and the icon comes from artworkUrl100 rather than
  // artworkUrl30.
  EXPECT_EQ(podcast.feedTitle(), QStringLiteral("Deep &amp; Dark"));
  EXPECT_EQ(podcast.feedUrl(), QStringLiteral("https://example.com/podcast.rss"));
  EXPECT_EQ(podcast.feedDescription(), QStringLiteral("Ann"));
  EXPECT_EQ(podcast.feedIconUrl(), QStringLiteral("https://img.example/100.jpg"));
  EXPECT_EQ(podcast.feedWebsite(), QStringLiteral("https://podcasts.example/show"));
  EXPECT_EQ(podcast.feedType(), FeedType::rss);
  // A directory result sets no account fields: authentication, verified, server and id all come
  // back empty.
  EXPECT_FALSE(podcast.authentication() || podcast.verified() || podcast.server() || podcast.id());
}

// Eight digits, eleven digits, a trailing letter and an embedded space are all refused, while the
// other tests use nine and ten digits. The callback runs before lookUp returns, so calls is
// checked without waiting, and the server sees no request at all.
TEST(PodcastLookupTest, AnUnusableIdentifierGetsNothingAtOnceWithoutARequest) {
  LoopbackHttpServer server;
  for (const char* link :
       {"https://podcasts.apple.com/us/podcast/x/id12345678", "https://podcasts.apple.com/x/id12345678901",
        "https://podcasts.apple.com/x/id12345678a", "https://podcasts.apple.com/x/id 12345678"}) {
    auto lookup = lookUp(QString::fromLatin1(link), server.url(QStringLiteral("/")));
    EXPECT_EQ(lookup->calls, 1) << link;
    EXPECT_FALSE(lookup->result) << link;
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST(PodcastLookupTest, RepliesThatCannotBeUsedGiveNothing) {
  struct Case {
    const char* name;
    LoopbackHttpReply reply;
  };
  const Case cases[] = {
      {"not found",
       LoopbackHttpReply{404, {}, R"({"results":[{"trackName":"T","feedUrl":"https://e.x/f"}]})"}},
      {"empty body", LoopbackHttpReply{200, {}, ""}},
      {"bad json", LoopbackHttpReply{200, {}, R"({"results":[{"trackName":"T",)"}},
      {"no results", LoopbackHttpReply{200, {}, R"({"resultCount":0,"results":[]})"}},
      {"results not objects", LoopbackHttpReply{200, {}, R"({"results":["x"]})"}},
      {"no feed address", LoopbackHttpReply{200, {}, R"({"results":[{"trackName":"T"}]})"}},
      {"title not text",
       LoopbackHttpReply{200, {}, R"({"results":[{"trackName":7,"feedUrl":"https://e.x/f"}]})"}},
      {"closed without reply", LoopbackHttpReply{200, {}, {}, 0, false, {}, true}},
  };
  LoopbackHttpServer server;
  int index = 0;
  for (const Case& c : cases) {
    // A new identifier each time, so that no answer can come from the cache.
    const QString link = QStringLiteral("https://podcasts.apple.com/x/id%1").arg(123456780 + ++index);
    server.setReply(QStringLiteral("/lookup"), c.reply);
    auto lookup = lookUp(link, server.url(QStringLiteral("/")));
    // Every failing reply must still end in exactly one callback, and that callback carries no
    // result.
    ASSERT_TRUE(waitUntil([&] { return lookup->calls > 0; })) << c.name;
    std::lock_guard lock(lookup->mutex);
    EXPECT_FALSE(lookup->result) << c.name;
    EXPECT_EQ(lookup->calls, 1) << c.name;
  }
}

}  // namespace
