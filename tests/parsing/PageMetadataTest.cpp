/*
 * Exercises MetadataParser's page previews and page scanning. The fixture serves each test page
 * from a loopback HTTP server at a fresh path, starts fetchItemMetadata on it, waits for the
 * completion closure, and dumps the picture and description it reported. Other tests cover the
 * picture and description flags, pages that yield nothing, media addresses that are never
 * requested, an address-dependent rule in parsePageMetadata, and scans that must end on random or
 * oversized input.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <atomic>
#include <mutex>

#include "parsing/MetadataParser.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

using namespace tidewell;
using namespace tidewell::test;

namespace {

std::string dump(const PageMetadata& metadata) {
  // With no description, the result is "unusable" if there is also no picture and "broken" if
  // there is one. A usable preview therefore always has a description, possibly empty, as the
  // "description=" results show.
  if (!metadata.description) return metadata.picture ? "broken" : "unusable";
  return QStringLiteral("picture=%1 description=%2")
      .arg(metadata.picture.value_or(QStringLiteral("-")), *metadata.description)
      .toStdString();
}

// Shared between the test and the completion closure. The mutex guards metadata, and calls is
// atomic so waitUntil can poll it without taking the lock.
struct Fetch {
  std::mutex mutex;
  std::atomic<int> calls{0};
  PageMetadata metadata;
};

class PageMetadataTest : public ::testing::Test {
 protected:
  std::shared_ptr<Fetch> fetch(const QUrl& url, bool picture = true, bool description = true) {
    // The closure keeps its own reference to this record, so the record outlives this function
    // even if the completion arrives later.
    auto fetch = std::make_shared<Fetch>();
    MetadataParser::fetchItemMetadata(url.toString(), picture, description,
                                      [fetch](const PageMetadata& metadata) {
                                        std::lock_guard lock(fetch->mutex);
                                        fetch->metadata = metadata;
                                        ++fetch->calls;
                                      });
    return fetch;
  }

  std::string previewOf(const QByteArray& page, bool picture = true, bool description = true,
                        int status = 200) {
    // Each page gets its own path (/article1, /article2, …), so replies set for earlier cases
    // cannot be served for later ones.
    const QString path = QStringLiteral("/article%1").arg(++pages);
    server.setReply(path, LoopbackHttpReply{status, {{"Content-Type", "text/html"}}, page});
    auto result = fetch(server.url(path), picture, description);
    EXPECT_TRUE(waitUntil([&] { return result->calls > 0; }));
    std::lock_guard lock(result->mutex);
    // The closure must run exactly once per fetch, not once per field.
    EXPECT_EQ(result->calls, 1);
    return dump(result->metadata);
  }

  LoopbackHttpServer server;
  int pages = 0;
};

struct Case {
  const char* name;
  const char* page;
  const char* expected;
};

TEST_F(PageMetadataTest, PicksThePictureAndDescriptionOfAPage) {
  // The expected results show: Open Graph beats twitter; SVG, site-relative and spacer pictures
  // are refused; the later Open Graph picture wins; entities are decoded; JSON-LD is read; and a
  // meta description replaces a structured one only when it is longer. After an unparsable block,
  // the first block's picture is kept and the third block's is not.
  const Case cases[] = {
      {"open graph wins over twitter",
       R"(<meta name="twitter:image" content="https://e.x/t.jpg"><meta property="og:image" content="https://e.x/o.jpg">)",
       "picture=https://e.x/o.jpg description="},
      {"an svg open graph picture gives way to twitter",
       R"(<meta property="og:image" content="https://e.x/o.svg"><meta name="twitter:image" content="https://e.x/t.jpg">)",
       "picture=https://e.x/t.jpg description="},
      {"site-relative and spacer pictures are refused",
       R"(<meta property="og:image" content="/images/o.jpg"><meta name="twitter:image" content="https://e.x/blank.gif">)",
       "picture=- description="},
      {"the later of two open graph pictures; single quotes",
       R"(<META property='og:image' content='https://e.x/1.jpg'><meta property="og:image" content="https://e.x/2.jpg">)",
       "picture=https://e.x/2.jpg description="},
      {"escaped open graph name",
       R"(<meta property="og&#x3A;image" content="https://e.x/a.jpg?w=1&amp;h=2">)",
       "picture=https://e.x/a.jpg?w=1&h=2 description="},
      {"thumbnail meta tag", R"(<meta name="thumbnail" content="https://e.x/th.png">)",
       "picture=https://e.x/th.png description="},
      {"graph image object and web page description",
       R"(<script type="application/ld+json">{"@graph":[{"@type":"WebPage","description":"About <b>this</b>"},)"
       R"({"@type":"ImageObject","contentUrl":"https://e.x/g.jpg","url":"https://e.x/u.jpg"}]}</script>)",
       "picture=https://e.x/g.jpg description=About this"},
      {"structured data image list and a longer meta description",
       R"(<script type="application/ld+json">[{"image":["https://e.x/l.jpg"],"description":"Short"}]</script>)"
       R"(<meta name="description" content="A much longer description">)",
       "picture=https://e.x/l.jpg description=A much longer description"},
      {"a shorter meta description does not replace the structured one",
       R"(<script type="application/ld+json">{"image":{"url":"https://e.x/o.jpg"},"articleBody":"The whole story"}</script>)"
       R"(<meta property="og:description" content="Tiny">)",
       "picture=https://e.x/o.jpg description=The whole story"},
      {"unparsable structured data keeps what came before",
       R"(<script type="application/ld+json">{"@graph":[{"@type":"ImageObject","url":"https://e.x/1.jpg"}]}</script>)"
       R"(<script type="application/ld+json">{broken</script>)"
       R"(<script type="application/ld+json">{"image":"https://e.x/3.jpg"}</script>)",
       "picture=https://e.x/1.jpg description="},
      {"meta description is summarised", R"(<meta name="description" content="Fish &amp; chips">)",
       "picture=- description=Fish & chips"},
  };
  for (const Case& c : cases) EXPECT_EQ(previewOf(c.page), std::string(c.expected)) << c.name;
}

TEST_F(PageMetadataTest, HonoursTheFlags) {
  const QByteArray page =
      R"(<meta property="og:image" content="https://e.x/o.jpg"><meta name="description" content="Words">)";
  // Turning a flag off blanks just its own field.
  EXPECT_EQ(previewOf(page, false, true), "picture=- description=Words");
  EXPECT_EQ(previewOf(page, true, false), "picture=https://e.x/o.jpg description=");
}

TEST_F(PageMetadataTest, UnusablePagesGiveNeitherPictureNorDescription) {
  const QByteArray page = R"(<meta property="og:image" content="https://e.x/o.jpg">)";
  // A 404 status, the page with bytes appended, and a page over kMaximumPageBytes all give neither
  // a picture nor a description.
  EXPECT_EQ(previewOf(page, true, true, 404), "unusable");
  EXPECT_EQ(previewOf(page + "caf\xe9"), "unusable");
  QByteArray large = page;
  // The page is padded with kMaximumPageBytes spaces, so it goes over the cap by the original
  // page's length.
  large.append(MetadataParser::kMaximumPageBytes, ' ');
  EXPECT_EQ(previewOf(large), "unusable");
}

TEST_F(PageMetadataTest, MediaAddressesAreNeverRequested) {
  // A media address is recognised regardless of case (".MP3"). The closure has already run with
  // empty fields when fetch returns, since calls is checked without waiting.
  auto item = fetch(server.url(QStringLiteral("/episode.MP3")));
  EXPECT_EQ(item->calls, 1);
  EXPECT_EQ(dump(item->metadata), "picture=- description=");

  std::atomic<int> articleCalls{0};
  // The article variant, given a media address with a query, never calls its closure, and no
  // request reaches the server at all.
  MetadataParser::fetchArticleMetadata(server.url(QStringLiteral("/clip.m4v?x=1")).toString(), true, false,
                                       [&](const PageMetadata&) { ++articleCalls; });
  EXPECT_EQ(articleCalls, 0);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST(PageMetadataParseTest, ReadsNoDescriptionFromReddit) {
  const QByteArray page = R"(<meta name="description" content="Dive into anything">)";
  const auto parsed = [&](const QString& address) {
    // parsePageMetadata is called directly, with a 200 response that has no headers, so no network
    // is involved.
    return dump(MetadataParser::parsePageMetadata(page, UrlResponse(QUrl(address), 200, {}), std::nullopt,
                                                  true, true, address));
  };
  // The same page gives no description for the first address but keeps it for the second, so the
  // result depends on the address and not only on the page.
  EXPECT_EQ(parsed(QStringLiteral("https://www.reddit.com/r/x/comments/1")), "picture=- description=");
  EXPECT_EQ(parsed(QStringLiteral("https://example.com/a")), "picture=- description=Dive into anything");
}

// Hostile pages: every scan must end, whatever the page holds.
TEST(PageScanRobustnessTest, BadPagesNeitherCrashNorHang) {
  QList<QByteArray> pages;
  // The generator has a fixed seed, so the 1 MiB of random bytes is the same on every run and any
  // failure can be reproduced.
  QByteArray random(1 << 20, '\0');
  QRandomGenerator generator(4);
  for (char& byte : random) byte = char(generator.bounded(256));
  pages << random;
  QByteArray randomMarkup;
  const char* pieces[] = {"<link ",
                          "<meta ",
                          "href=\"",
                          "\"",
                          "'",
                          ">",
                          "<title>",
                          "</title>",
                          "application/rss+xml",
                          "content=\"",
                          "rel=\"me\"",
                          "https://",
                          "/@",
                          "og:image",
                          "application/ld+json",
                          "</script>",
                          "{\"image\":",
                          "[",
                          "twitter:title",
                          "/feed"};
  // 200,000 randomly chosen fragments give a page full of unclosed tags, stray quotes and
  // unbalanced brackets.
  for (int i = 0; i < 200000; ++i) randomMarkup += pieces[generator.bounded(int(std::size(pieces)))];
  pages << randomMarkup;
  // Each repeated piece fills a page up to just under the size cap.
  const auto filled = [](const QByteArray& piece) {
    // Whole copies of the piece fill the page to at most 64 bytes under kMaximumPageBytes.
    return piece.repeated(int((MetadataParser::kMaximumPageBytes - 64) / piece.size()));
  };
  // Each page targets one scanning path: tags left open, attributes never terminated, repeated
  // script blocks, deeply nested brackets, and single 4,000,000-byte attribute values.
  pages << filled("<link ") << filled("<meta content=\"") << filled("<title>") << filled("href=\"")
        << filled("<script type=\"application/ld+json\">")
        << filled("<script type=\"application/ld+json\">{}</script>")
        << "<script type=\"application/ld+json\">" + filled("[") + "</script>"
        << "<link type=\"application/rss+xml\" title=\"" + QByteArray(4'000'000, 'x') + "\" href=\"/f\">"
        << "<meta property=\"og:image\" content=\"https://" + QByteArray(4'000'000, 'a') + "\">"
        << "<a rel=\"me\" href=\"https://mastodon.social/@" + QByteArray(4'000'000, '@') + "\">";
  QByteArray manyFeeds;
  // Each pass adds one anchor and one feed link, stopping once the page is within 200 bytes of the
  // cap.
  for (int i = 0; manyFeeds.size() < MetadataParser::kMaximumPageBytes - 200; ++i)
    manyFeeds += "<a href=\"/" + QByteArray::number(i) +
                 "/rss\"><link type=\"application/rss+xml\" title=\"t\" href=\"/" + QByteArray::number(i) +
                 "\">";
  pages << manyFeeds;
  for (const QByteArray& page : pages) {
    // The results are ignored; the test passes if both calls return on every page.
    MetadataParser::discoverFeeds(page, QStringLiteral("https://example.com/"), true, {"mastodon.social"});
    MetadataParser::parsePageMetadata(page, UrlResponse(QUrl("https://www.cnn.com/"), 200, {}), std::nullopt,
                                      true, true, "https://www.cnn.com/");
  }
}

}  // namespace
