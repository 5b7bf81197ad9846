/*
 * Tests the rule-driven page reader and two smaller page helpers. CustomReader cuts article text
 * out of a page between start and end markers taken from a per-domain CustomReaderConfig, and
 * rewrites or hides garbage entries in the cut. It fetches pages through a UrlSession and reads
 * rules from the shared CustomReaderRules, which tests fill and then clear. TwitterCommon builds a
 * link card from a page's meta tags, and VideoPage turns video links into embed addresses and a
 * player page. The rule-download test also writes a remote configuration file under the config
 * folder and removes it at the end.
 */
#include <gtest/gtest.h>

#include "platform/defaults/PropertyList.h"
#include "platform/net/UrlSession.h"
#include "platform/paths/Paths.h"
#include "reader/CustomReader.h"
#include "reader/TwitterCommon.h"
#include "reader/VideoPage.h"
#include "store/CustomReaderRules.h"
#include "store/RemoteConfiguration.h"
#include "store/ViewState.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QFile>

namespace tidewell {
namespace {

// Builds the smallest usable rule: a domain and a lower-case article start and end marker, with
// every other field left at its default.
CustomReaderConfig rule(const QString& domain) {
  CustomReaderConfig config;
  config.domain = domain;
  config.contentStart = QStringLiteral("<article");
  config.contentEnd = QStringLiteral("</article>");
  return config;
}

TEST(CustomReaderTest, RulesMatchWholeHostLabels) {
  const std::vector<CustomReaderConfig> rules = {rule(QStringLiteral("example.com")),
                                                 rule(QStringLiteral("www.example.com"))};
  EXPECT_EQ(CustomReader::ruleFor(QStringLiteral("www.example.com"), rules)->domain,
            QStringLiteral("www.example.com"));
  EXPECT_EQ(CustomReader::ruleFor(QStringLiteral("news.example.com"), rules)->domain,
            QStringLiteral("example.com"));
  EXPECT_FALSE(CustomReader::ruleFor(QStringLiteral("badexample.com"), rules));
  EXPECT_FALSE(CustomReader::ruleFor(QString(), rules));
}

TEST(CustomReaderTest, CuttingByMarkers) {
  CustomReaderConfig config = rule(QStringLiteral("x.example"));
  const QString page = QStringLiteral(
      "<html><head><meta property=\"og:image\" "
      "content=\"https://x.example/p.jpg?a=1&amp;b=2\"></head><body>\n"
      "<ARTICLE class=\"story\"><p>Text</p><div class=\"ad\">Ad</div></ARTICLE></body></html>");
  config.contentGarbage = {QStringLiteral("<div class=\"ad\">"), QStringLiteral("class=\"story\"")};
  // The marker <article finds <ARTICLE, so matching ignores case. The cut keeps the start marker
  // and drops the end marker. Each garbage entry found inside a tag is replaced by hidden, which
  // hides both the ad div and the story class.
  auto cut = CustomReader::cut(page, config);
  ASSERT_TRUE(cut.content);
  EXPECT_EQ(*cut.content, QStringLiteral("<ARTICLE hidden><p>Text</p><div hidden>Ad</div>"));
  // The poster comes from the og:image meta, with the entity &amp; decoded to a plain &.
  EXPECT_EQ(*cut.poster, QStringLiteral("https://x.example/p.jpg?a=1&b=2"));

  // A start marker that is no tag is skipped; a missing end runs to the end.
  config = rule(QStringLiteral("x.example"));
  config.contentStart = QStringLiteral("<!-- start -->");
  config.contentStart = QStringLiteral("START:");
  config.contentEnd = QStringLiteral("NEVER");
  // The spaces after START: are dropped along with the marker, so the cut starts at the first
  // word.
  cut = CustomReader::cut(QStringLiteral("head START:  body text"), config);
  EXPECT_EQ(*cut.content, QStringLiteral("body text"));

  // The primary pair fails; the alternate pair with its own garbage is used.
  config = rule(QStringLiteral("x.example"));
  config.alternateStart = QStringLiteral("<main>");
  config.alternateEnd = QStringLiteral("</main>");
  config.alternateGarbage = QStringList{QStringLiteral("<script")};
  // The primary <article pair is absent, so the alternate <main> pair is used. Its garbage entry
  // <script turns the script into one typed application/json, a type that browsers keep as data
  // and do not execute.
  cut = CustomReader::cut(QStringLiteral("x <main><script>1</script>ok</main>"), config);
  EXPECT_EQ(*cut.content, QStringLiteral("<main><script type=\"application/json\">1</script>ok"));

  // Alternate start without end: nothing, and no poster either.
  config.alternateEnd.reset();
  // With alternateEnd reset, the alternate pair is incomplete, and the whole cut gives nothing,
  // poster included, even though the text contains </main>.
  cut = CustomReader::cut(QStringLiteral("x <main>y</main>"), config);
  EXPECT_FALSE(cut.content);
  EXPECT_FALSE(cut.poster);
}

TEST(CustomReaderTest, GarbageEntries) {
  struct Case {
    const char* entry;
    const char* content;
    const char* expected;
  };
  // Each case pairs one garbage entry with content and the expected rewrite. A full or partial
  // opening tag, or an attribute, becomes hidden. An hr tag becomes a self-closed hidden tag.
  // noscript becomes div and data-src becomes src. A src attribute is removed, and <style becomes
  // a hidden div. Any other text is deleted where it stands, leaving the spaces around it.
  const Case cases[] = {
      {"<span class=\"x\">", "<span class=\"x\">a</span>", "<span hidden>a</span>"},
      {"<span class=\"x\"", "<span class=\"x\" id=1>a</span>", "<span hidden  id=1>a</span>"},
      {"id=\"promo\"", "<p id=\"promo\">", "<p hidden>"},
      {"<hr class=a>", "<hr class=a>", "<hr hidden/>"},
      {"noscript", "<noscript>x</noscript>", "<div>x</div>"},
      {"data-src", "<img data-src=\"a\">", "<img src=\"a\">"},
      {"src=\"x\"", "<img src=\"x\">", "<img >"},
      {"<style", "<style>a{}</style>", "<div hidden>a{}</style>"},
      {"unknown", "an unknown word", "an  word"},
  };
  for (const Case& c : cases) {
    std::optional<QString> content = QString::fromLatin1(c.content);
    // removeGarbage edits the optional in place, so each case starts from a fresh copy of its
    // content.
    CustomReader::removeGarbage({QString::fromLatin1(c.entry)}, content);
    EXPECT_EQ(*content, QString::fromLatin1(c.expected)) << c.entry;
  }
}

TEST(CustomReaderTest, ExtractsFromALoopbackPage) {
  test::LoopbackHttpServer server;
  server.setReply(
      QStringLiteral("/story"),
      {200, {{"Content-Type", "text/html"}}, "<html><article><p>Story text</p></article></html>"});
  server.setReply(QStringLiteral("/gone"), {404, {}, "<article>not found</article>"});
  CustomReaderConfig config = rule(QStringLiteral("127.0.0.1"));
  config.agent = QStringLiteral("RuleAgent/1");
  CustomReaderRules::shared().setConfigs({config});
  // Declared before the session, which outlives nothing its tasks write to.
  std::optional<CustomReader::Result> result;
  UrlSession session(UrlSessionConfiguration::ephemeralConfiguration());
  CustomReader reader(session);

  reader.extract(server.url(QStringLiteral("/story")), QStringLiteral("g1"),
                 [&](const CustomReader::Result& r) { result = r; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->guid, QStringLiteral("g1"));
  // As in the marker test, the cut keeps the opening <article> tag and drops the closing one.
  EXPECT_EQ(*result->content, QStringLiteral("<article><p>Story text</p>"));
  // The server's request log shows the rule's agent string sent as the User-Agent header.
  EXPECT_EQ(server.requests(QStringLiteral("/story")).front().header("User-Agent"),
            QByteArray("RuleAgent/1"));

  result.reset();
  reader.extract(server.url(QStringLiteral("/gone")), QStringLiteral("g2"),
                 [&](const CustomReader::Result& r) { result = r; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  // A 404 reply gives a result without content, even though its body holds an article.
  EXPECT_FALSE(result->content);
  CustomReaderRules::shared().setConfigs({});
}

// The list of domains with a rule belongs to the start-up configuration: the
// reader's own download of the rules, when it finds none, leaves it as it is.
TEST(CustomReaderTest, ItsOwnRuleDownloadLeavesTheDomainListAlone) {
  // This server speaks TLS with the test certificate, which the session below accepts through
  // additionalTrustedCertificates.
  test::LoopbackHttpServer configurationServer(test::LoopbackHttpServer::Transport::Tls);
  test::LoopbackHttpServer pages;
  pages.setReply(QStringLiteral("/story"),
                 {200, {{"Content-Type", "text/html"}}, "<html><article><p>Quay</p></article></html>"});
  // A rule in property-list form, served as XML at the path the reader downloads its rules from.
  const QVariantMap pageRule{{"domain", "127.0.0.1"},
                             {"agent", "RuleAgent/1"},
                             {"contentStart", "<article>"},
                             {"contentEnd", "</article>"},
                             {"contentGarbage", QVariantList{}},
                             {"posterStart", "<img src=\""},
                             {"posterEnd", "\""}};
  configurationServer.setReply(QStringLiteral("/data/CustomReaderConfig.plist"),
                               {200, {}, PropertyList::writeXml(QVariantList{pageRule})});
  ASSERT_TRUE(Paths::ensureFolder(Paths::config()));
  // The remote configuration file gives the host and port of the TLS server and a credential,
  // which points the reader's rule download at the local server.
  QFile file(RemoteConfigurationServer::filePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(PropertyList::writeXml(
      QVariantMap{{"host", QStringLiteral("127.0.0.1:%1").arg(configurationServer.port())},
                  {"credential", "dXNlcjpzZWNyZXQ="}}));
  file.close();
  // Emptying the shared rules leaves the reader with none for 127.0.0.1. The stored domain list
  // also names kept.example, which has no rule in the download.
  CustomReaderRules::shared().setConfigs({});
  const QStringList domains{QStringLiteral("kept.example"), QStringLiteral("127.0.0.1")};
  StorageCommon::setCustomReaderDomains(domains);

  std::optional<CustomReader::Result> result;
  UrlSessionConfiguration configuration = UrlSessionConfiguration::ephemeralConfiguration();
  configuration.additionalTrustedCertificates = {test::LoopbackHttpServer::testCertificate()};
  UrlSession session(configuration);
  CustomReader reader(session);
  reader.extract(pages.url(QStringLiteral("/story")), QStringLiteral("g1"),
                 [&](const CustomReader::Result& r) { result = r; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->content, QStringLiteral("<article><p>Quay</p>"));
  // After the extraction, the single downloaded rule is in the shared set, while the stored domain
  // list is unchanged, kept.example included.
  EXPECT_EQ(CustomReaderRules::shared().configs().size(), 1u);
  EXPECT_EQ(StorageCommon::customReaderDomains(), domains);

  // The domain list, the shared rules and the configuration file outlive the test, so each is
  // reset here for later tests.
  StorageCommon::setCustomReaderDomains({});
  CustomReaderRules::shared().setConfigs({});
  QFile::remove(RemoteConfigurationServer::filePath());
}

TEST(TwitterCommonTest, CardsFromMetaTags) {
  const QString link = QStringLiteral("https://site.example/post?a=1&b=2");
  const QString content = QStringLiteral(
      "<p>Read <a "
      "href=\"https://site.example/post?a=1&amp;b=2\">https://site.example/post?a=1&amp;b=2</a></p>");
  const QString page = QStringLiteral(
      "<head><meta property=\"og:title\" content=\"OG title\"><meta name=\"twitter:title\" content='Tweet "
      "&lt;b&gt; title'>"
      "<meta property=\"og:image:width\" content=\"600\"><meta property=\"og:image\" "
      "content=\"//img.example/p.jpg\">"
      "<meta name=\"og:description\" content=\"Says <script>alert(1)</script>\">"
      "<meta property=\"og:url\" content=\"https://site.example/post/\"></head>");
  // makeCard prefers twitter:title over og:title and keeps its entities escaped. It makes the
  // protocol-relative image address https and takes the card link from og:url without its trailing
  // slash, showing the host as the link line.
  const auto card = TwitterCommon::makeCard(link, content, page);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->image, QStringLiteral("https://img.example/p.jpg"));
  EXPECT_TRUE(
      card->content.contains(QLatin1String("<div class=\"tw-card-header\">Tweet &lt;b&gt; title</div>")));
  // The description carries a script tag, and no <script text may appear in the card.
  EXPECT_FALSE(card->content.contains(QLatin1String("<script")));
  EXPECT_TRUE(card->content.contains(QLatin1String("href=\"https://site.example/post\"")));
  EXPECT_TRUE(card->content.contains(QLatin1String("<div class=\"tw-card-link\">site.example</div>")));
  // The card content does not carry the anchor whose text is the address itself.
  EXPECT_FALSE(card->content.contains(QLatin1String(">https://site.example/post?a=1&amp;b=2</a>")));

  // Title and creator without description: the creator heads the card.
  const auto creatorCard = TwitterCommon::makeCard(
      link, content,
      QStringLiteral("<meta property=\"og:title\" content=\"T\"><meta name=\"twitter:creator\" content=@who>"
                     "<meta property=\"og:image\" content=\"https://img.example/p.jpg\">"));
  ASSERT_TRUE(creatorCard);
  EXPECT_TRUE(creatorCard->content.contains(QLatin1String("tw-card-header\">@who</div>T")));
  // Without og:url, the card links to the original address, with & written as &amp;.
  EXPECT_TRUE(creatorCard->content.contains(QLatin1String("href=\"https://site.example/post?a=1&amp;b=2\"")));

  // A title and image without description or creator give no card. So does an image address with
  // the javascript scheme, even when title and description are present.
  EXPECT_FALSE(TwitterCommon::makeCard(
      link, content,
      QStringLiteral("<meta property=\"og:title\" content=\"T\">"
                     "<meta property=\"og:image\" content=\"https://i.example/p.jpg\">")));
  EXPECT_FALSE(TwitterCommon::makeCard(
      link, content,
      QStringLiteral("<meta property=\"og:title\" content=\"T\"><meta name=\"og:description\" "
                     "content=\"D\"><meta property=\"og:image\" content=\"javascript:x\">")));
}

TEST(TwitterCommonTest, AnErrorStatusGivesNoCard) {
  test::LoopbackHttpServer server;
  const QByteArray page =
      "<meta property=\"og:title\" content=\"T\"><meta name=\"og:description\" content=\"D\">"
      "<meta property=\"og:image\" content=\"https://i.example/p.jpg\">";
  server.setReply(QStringLiteral("/ok"), {200, {}, page});
  server.setReply(QStringLiteral("/error"), {500, {}, page});
  // The outer optional records that the callback ran. The inner one holds the card or its absence.
  std::optional<std::optional<TwitterCommon::Card>> ok, error;
  UrlSession session(UrlSessionConfiguration::ephemeralConfiguration());
  TwitterCommon common(session);
  // Both requests go out before the wait, so the two fetches may finish in either order.
  common.linkCard(server.url(QStringLiteral("/ok")).toString(), QString(),
                  [&](const auto& card) { ok = card; });
  common.linkCard(server.url(QStringLiteral("/error")).toString(), QString(),
                  [&](const auto& card) { error = card; });
  ASSERT_TRUE(test::waitUntil([&] { return ok && error; }));
  EXPECT_TRUE(ok->has_value());
  // A 500 reply gives no card, even though its body has the same meta tags as the 200 reply.
  EXPECT_FALSE(error->has_value());
}

TEST(VideoPageTest, PlayerPagesFromParsedKeys) {
  // A watch address has its v id moved into an /embed/ path with a fixed set of player parameters.
  // When a list parameter is present, only list and autoplay follow the id. An embed address has
  // its query replaced, so start=30 is dropped.
  EXPECT_EQ(
      *VideoPage::embedAddress(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ")),
      QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1&showinfo=0&autohide=1&html5=1"));
  EXPECT_EQ(
      *VideoPage::embedAddress(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL123abc")),
      QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ?list=PL123abc&autoplay=1"));
  EXPECT_EQ(
      *VideoPage::embedAddress(QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ?start=30")),
      QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1&showinfo=0&autohide=1&html5=1"));
  // Other video sites: the player page as linked, an embed address without its query.
  EXPECT_EQ(
      *VideoPage::embedAddress(QStringLiteral("https://player.vimeo.example/video/76979871")),
      QStringLiteral("https://player.vimeo.example/video/76979871?autoplay=1&showinfo=0&autohide=1&html5=1"));
  EXPECT_EQ(*VideoPage::embedAddress(QStringLiteral("https://videos.example/embed/abc?start=5")),
            QStringLiteral("https://videos.example/embed/abc?autoplay=1&showinfo=0&autohide=1&html5=1"));
  // Non-web schemes and a video id containing markup give no address. A player page built from a
  // link with markup contains no raw script tag.
  EXPECT_FALSE(VideoPage::embedAddress(QStringLiteral("javascript:alert(1)//embed")));
  EXPECT_FALSE(VideoPage::embedAddress(QStringLiteral("file:///etc/passwd")));
  EXPECT_FALSE(VideoPage::html(QStringLiteral("https://videos.example/v/\"><script>x</script>"))
                   ->contains(QLatin1String("<script>")));
  EXPECT_FALSE(
      VideoPage::embedAddress(QStringLiteral("https://www.youtube.com/watch?v=\"><script>x</script>")));
  const QString html =
      *VideoPage::html(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL123abc"));
  // In the player page, the & inside the src attribute is written as &amp;, and the iframe allows
  // autoplay and fullscreen.
  EXPECT_TRUE(html.contains(
      QLatin1String("src=\"https://www.youtube.com/embed/dQw4w9WgXcQ?list=PL123abc&amp;autoplay=1\" "
                    "allow=\"autoplay; encrypted-media\" allowfullscreen>")));
}

}  // namespace
}  // namespace tidewell
