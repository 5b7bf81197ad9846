/*
 * Serves HTML pages from a loopback HTTP server, downloads them through the shared UrlSession and
 * hands the bytes and page address to MetadataParser::discoverFeeds with a short list of known
 * Mastodon servers. Results are dumped one candidate per line as type, title, URL, description,
 * icon, website and an auth marker, with the server's origin replaced by ORIGIN so expectations do
 * not depend on the port. The cases cover which links and anchors become candidates and in what
 * order, when the credential flag is kept, the page size cap and UTF-8 check, and reading the
 * Mastodon server list from a property list.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <mutex>

#include "parsing/MastodonServers.h"
#include "parsing/MetadataParser.h"
#include "platform/net/UrlSession.h"
#include "resources/Resources.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

using namespace tidewell;
using namespace tidewell::test;

namespace {

// Only these hosts count as known here; a profile on social.example yields no candidate.
const QStringList knownServers = {QStringLiteral("mastodon.social"), QStringLiteral("fosstodon.org")};

const char* typeName(FeedType type) {
  switch (type) {
    case FeedType::rss:
      return "rss";
    case FeedType::twitter:
      return "twitter";
    case FeedType::json:
      return "json";
    case FeedType::mastodon:
      return "mastodon";
  }
  // Reached only for a value outside the four listed types.
  return "?";
}

QString dumpCandidate(const FeedlyResult& candidate) {
  // An absent optional field prints as "-"; the expectations show empty values, so those fields
  // are present but empty, and " auth" appears only when the flag is set.
  return QStringLiteral("%1 \"%2\" %3 desc=%4 icon=%5 site=%6%7")
      .arg(QLatin1String(typeName(candidate.feedType())), candidate.feedTitle(), candidate.feedUrl(),
           candidate.feedDescription().value_or(QStringLiteral("-")),
           candidate.feedIconUrl().value_or(QStringLiteral("-")),
           candidate.feedWebsite().value_or(QStringLiteral("-")),
           candidate.authentication() ? QStringLiteral(" auth") : QString());
}

// "none" stands for no result; a returned list is expected to be non-empty, so absence and
// emptiness stay distinct.
std::string dump(const std::optional<MetadataParser::Candidates>& candidates, const QString& origin) {
  if (!candidates) return "none";
  EXPECT_FALSE(candidates->empty());
  QStringList lines;
  for (const auto& candidate : *candidates) {
    EXPECT_FALSE(candidate->verified());
    // Fresh discoveries carry no verification, server or id.
    EXPECT_FALSE(candidate->server() || candidate->id());
    lines << dumpCandidate(*candidate);
  }
  return lines.join(u'\n').replace(origin, QStringLiteral("ORIGIN")).toStdString();
}

// Serves pages the way the add-feed sheet meets them: downloaded over HTTP.
class FeedDiscoveryTest : public ::testing::Test {
 protected:
  // Registers the reply, downloads it and blocks until the completion callback has set done, so
  // discovery sees bytes as they came over HTTP.
  QByteArray served(const QString& path, const QByteArray& page) {
    server.setReply(path, LoopbackHttpReply{200, {{"Content-Type", "text/html; charset=utf-8"}}, page});
    std::atomic<bool> done{false};
    QByteArray body;
    UrlSession::shared().dataTask(
        UrlRequest(server.url(path)),
        [&](const UrlResponse&, const QByteArray& bytes, const std::optional<NetError>&) {
          body = bytes;
          done = true;
        });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    return body;
  }

  // Each call serves a new path, /blog/post1, /blog/post2 and so on, so replies never collide and
  // the page address is predictable.
  std::string discovered(const QByteArray& page, bool authentication = false) {
    const QString path = QStringLiteral("/blog/post%1").arg(++pages);
    const QByteArray body = served(path, page);
    return dump(
        MetadataParser::discoverFeeds(body, server.url(path).toString(), authentication, knownServers),
        origin());
  }

  // Scheme, host and port of the server without the trailing slash, so "ORIGIN/feed.xml" stands
  // for an absolute address.
  QString origin() const { return server.url(QStringLiteral("/")).toString().chopped(1); }

  LoopbackHttpServer server;
  int pages = 0;
};

struct Case {
  const char* name;
  const char* page;
  const char* expected;  // "POST" stands for the page's own address
};

TEST_F(FeedDiscoveryTest, FindsAnnouncedFeedsFeedLikeAddressesAndProfiles) {
  // Worked resolutions: "feed.json" on /blog/postN becomes ORIGIN/blog/feed.json,
  // "//feeds.example.com/main" gets http, and an unquoted href ends at the space; a link announced
  // twice is offered twice while a repeated feed-like anchor is offered once.
  const Case cases[] = {
      {"root-relative rss link with title",
       R"(<html><head><title>Blog</title><link rel="alternate" type="application/rss+xml" title="Posts" href="/feed.xml"></head></html>)",
       R"(rss "Posts" ORIGIN/feed.xml desc= icon= site=POST)"},
      {"json feed link, page title used",
       R"(<title>My &amp; Blog</title><link rel="alternate" type="application/json" href="feed.json"/>)",
       R"(json "My & Blog" ORIGIN/blog/feed.json desc= icon= site=POST)"},
      {"announced twice is offered twice; single quotes; line feed after the name",
       "<title>T</title><link\ntype=\"application/atom+xml\" href='https://example.com/atom' title=\"A\">"
       "<link type=\"application/atom+xml\" href='https://example.com/atom' title=\"A\">",
       "rss \"A\" https://example.com/atom desc= icon= site=POST\n"
       "rss \"A\" https://example.com/atom desc= icon= site=POST"},
      {"protocol-relative link gets http",
       R"(<link type="application/rss+xml" title="F" href="//feeds.example.com/main">)",
       R"(rss "F" http://feeds.example.com/main desc= icon= site=POST)"},
      {"unquoted href ends at a space",
       R"(<link type="application/rss+xml" title="F" href=/rss.xml rel="alternate">)",
       R"(rss "F" ORIGIN/rss.xml desc= icon= site=POST)"},
      {"no title attribute and no page title", R"(<link type="application/rss+xml" href="/subscribe">)",
       "none"},
      {"upper-case tag, type in upper case, a tab after the name",
       "<LINK type=\"application/rss+xml\" title=\"F\" href=\"/a.xml\">"
       "<link type=\"APPLICATION/RSS+XML\" title=\"F\" href=\"/b.xml\">"
       "<link\ttype=\"application/rss+xml\" title=\"F\" href=\"/c.xml\">",
       "none"},
      {"feed-like anchors: once each, endings with a slash, feeds. hosts",
       R"(<title>Site</title><a href="/blog/feed/">x</a><a href="/blog/feed/">again</a>)"
       R"(<a href="https://feeds.example.com/site">f</a><a href="/about">a</a><a href="/x/atom.xml">a</a>)",
       "rss \"Site\" ORIGIN/blog/feed/ desc= icon= site=POST\n"
       "rss \"Site\" https://feeds.example.com/site desc= icon= site=POST\n"
       "rss \"Site\" ORIGIN/x/atom.xml desc= icon= site=POST"},
      {"feed-like anchor without page title is called RSS", R"(<a href="/rss">x</a>)",
       R"(rss "RSS" ORIGIN/rss desc= icon= site=POST)"},
      {"announced feeds win over anchors",
       R"(<link type="application/rss+xml" title="F" href="/feed.xml"><a href="/other/feed">x</a>)",
       R"(rss "F" ORIGIN/feed.xml desc= icon= site=POST)"},
      {"only http and https candidates",
       R"(<title>T</title><link type="application/rss+xml" title="F" href="feed://example.com/rss">)"
       R"(<link type="application/rss+xml" title="F" href="ftp://example.com/rss.xml">)"
       R"(<a href="javascript:alert(1)//rss">j</a><a href="mailto:someone@example.com?subject=/rss">m</a>)",
       "none"},
      {"mastodon profile on a known server",
       R"(<meta name="twitter:title" content="Alice &amp; Co"><meta name="twitter:description" content='Writes "things"'>)"
       R"(<a rel="me" href="https://mastodon.social/@alice">Mastodon</a>)",
       R"(mastodon "Alice & Co" @alice@mastodon.social desc=Writes things icon= site=)"},
      {"mastodon profile without names uses the handle; feeds come first",
       R"(<link type="application/rss+xml" title="F" href="/f"><link rel="me" href="https://fosstodon.org/@bob/">)",
       "rss \"F\" ORIGIN/f desc= icon= site=POST\n"
       "mastodon \"@bob@fosstodon.org\" @bob@fosstodon.org desc=@bob@fosstodon.org icon= site="},
      {"mastodon profile on an unknown server", R"(<a rel="me" href="https://social.example/@carol">m</a>)",
       "none"},
  };
  for (const Case& c : cases) {
    // discovered increments pages before building the path, so the next page number is predicted
    // as pages + 1.
    const int page = pages + 1;
    const QString post = QStringLiteral("ORIGIN/blog/post%1").arg(page);
    EXPECT_EQ(discovered(c.page),
              QString::fromUtf8(c.expected).replace(QStringLiteral("POST"), post).toStdString())
        << c.name;
  }
}

TEST_F(FeedDiscoveryTest, KeepsTheCredentialFlagOnlyForThePagesOwnServer) {
  // Five links in order: relative, absolute same host and port, another port, https on the same
  // port, and localhost instead of 127.0.0.1.
  const QString port = QString::number(server.port());
  const QString page =
      QStringLiteral(
          R"(<link type="application/rss+xml" title="same" href="/feed">)"
          R"(<link type="application/rss+xml" title="absolute same" href="http://127.0.0.1:%1/abs">)"
          R"(<link type="application/rss+xml" title="other port" href="http://127.0.0.1:1/feed">)"
          R"(<link type="application/rss+xml" title="https" href="https://127.0.0.1:%1/feed">)"
          R"(<link type="application/rss+xml" title="other host" href="http://localhost:%1/feed">)")
          .arg(port);
  const auto candidates = [&](bool authentication) {
    QStringList flags;
    // A separate path for each flag value, so both downloads are served independently.
    const QString path = QStringLiteral("/auth%1").arg(authentication);
    const auto found = MetadataParser::discoverFeeds(served(path, page.toUtf8()), server.url(path).toString(),
                                                     authentication, knownServers);
    for (const auto& candidate : found.value()) flags << (candidate->authentication() ? "yes" : "no");
    return flags.join(u' ').toStdString();
  };
  // Only the two links on the page's own scheme, host and port keep the flag.
  EXPECT_EQ(candidates(true), "yes yes no no no");
  // Without the flag on the page, no candidate gets it.
  EXPECT_EQ(candidates(false), "no no no no no");
}

TEST_F(FeedDiscoveryTest, RefusesPagesOverTheCapAndPagesThatAreNotUtf8) {
  const QByteArray link = R"(<link type="application/rss+xml" title="F" href="/feed.xml">)";
  QByteArray large = link;
  // The link plus kMaximumPageBytes spaces exceeds the cap by the link's length.
  large.append(MetadataParser::kMaximumPageBytes, ' ');
  EXPECT_EQ(discovered(large), "none");
  // A lone 0xE9 byte is not valid UTF-8, so the page is refused.
  EXPECT_EQ(discovered(link + "<p>caf\xe9</p>"), "none");
  QByteArray atCap = link;
  // Padding to exactly the cap is still accepted.
  atCap.append(MetadataParser::kMaximumPageBytes - link.size(), ' ');
  EXPECT_NE(discovered(atCap), "none");
}

TEST(MastodonServersTest, ReadsAnArrayOfHostNames) {
  const QByteArray hosts =
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><string>a.example</string><string>b.example</string></array></plist>)";
  // An array of strings gives its hosts in order.
  EXPECT_EQ(mastodonServersFromPropertyList(hosts), QStringList({"a.example", "b.example"}));
  // A single non-string element empties the whole result rather than being skipped.
  EXPECT_TRUE(mastodonServersFromPropertyList(
                  R"(<plist version="1.0"><array><string>a</string><integer>1</integer></array></plist>)")
                  .isEmpty());
  // A dict root and text that is not a property list both give an empty list.
  EXPECT_TRUE(mastodonServersFromPropertyList(R"(<plist version="1.0"><dict/></plist>)").isEmpty());
  EXPECT_TRUE(mastodonServersFromPropertyList("not a property list").isEmpty());
}

TEST(MastodonServersTest, ComeFromTheApplicationResource) {
  // Skips rather than fails when the resource is absent from the build.
  if (!Resources::data(QStringLiteral("MastodonServers"), QStringLiteral("plist")))
    GTEST_SKIP() << "the MastodonServers resource is not compiled in yet";
  EXPECT_TRUE(mastodonServers().contains(QStringLiteral("mastodon.social")));
  // Every entry must be a bare host name, with no scheme or path.
  for (const QString& host : mastodonServers()) EXPECT_FALSE(host.contains(u'/')) << host.toStdString();
}

}  // namespace
