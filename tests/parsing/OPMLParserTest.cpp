/*
 * Drives OPMLParser through its success and failure closures and records what came back.
 * importList flattens each imported item into one line (category, order, title and address, plus
 * site, summary and tags when present) and counts how often either closure ran. The tests cover
 * nested folders, minimal outlines, the error domain and code of each failure, and an empty body.
 */
#include "parsing/OPMLParser.h"

#include <gtest/gtest.h>

#include "tests/parsing/FeedDump.h"

using namespace tidewell;

namespace {

struct Outcome {
  // Both closures bump the same counter, so a test can check that exactly one of them fired, and
  // only once.
  int calls = 0;
  std::optional<QStringList> items;
  std::optional<ParserError> failure;
};

Outcome importList(std::optional<QString> content) {
  Outcome outcome;
  // The closures capture outcome by reference, and the tests read it right after main() returns,
  // so they are expected to have run by then.
  OPMLParser(std::move(content))
      .withCallback([&](const std::vector<std::shared_ptr<OPMLItem>>& items) {
        ++outcome.calls;
        QStringList lines;
        for (const auto& item : items) {
          // Lines read "category | order title | address", with "-" standing in for any absent
          // string.
          QString line = QStringLiteral("%1 | %2 %3 | %4").arg(item->category.value_or("-")).arg(item->categoryOrder)
                             .arg(item->title.value_or("-"), item->xmlURL.value_or("-"));
          if (item->htmlUrl) line += " | site " + *item->htmlUrl;
          if (item->summary) line += " | summary " + *item->summary;
          // Tags are joined with ';', so an empty tag shows up as ";;", as in "a;b;;c".
          if (item->tags) line += " | tags [" + item->tags->join(';') + "]";
          lines << line;
        }
        outcome.items = lines;
      })
      .withOnFailure([&](const ParserError& error) {
        ++outcome.calls;
        outcome.failure = error;
      })
      .main();
  return outcome;
}

QString fixture(const char* name) { return QString::fromUtf8(test::readTestData(name)); }

}  // namespace

TEST(OPMLParser, NestedFoldersRestoreTheEnclosingFolder) {
  const Outcome outcome = importList(fixture("opml-nested-folders.opml"));
  EXPECT_EQ(outcome.calls, 1);
  ASSERT_TRUE(outcome.items);
  // Feeds outside any folder land in "Subscriptions". Tech, Linux and News get orders 1, 2 and 3,
  // and a feed after the nested Linux folder goes back to Tech with Tech's order.
  EXPECT_EQ(*outcome.items,
            QStringList({"Subscriptions | 0 Loose | https://loose.example/feed",
                         "Tech | 1 Tech One | https://tech.example/1 | site https://tech.example/ | summary First",
                         "Linux | 2 Kernel | https://kernel.example/feed | tags [a;b;;c]",
                         "Tech | 1 Tech Two | https://tech.example/2 | site https://tech.example/two",
                         "News | 3 Daily | https://news.example/daily",
                         "Tech | 1 Tech Three | https://tech.example/3 | summary Third",
                         "Subscriptions | 1 After | https://after.example/feed"}));
}

TEST(OPMLParser, AnOutlineWithAnAddressIsAFeed) {
  const Outcome outcome = importList(fixture("opml-minimal-outline.opml"));
  ASSERT_TRUE(outcome.items);
  EXPECT_EQ(*outcome.items, QStringList({"Subscriptions | 0 Minimal | https://minimal.example/feed",
                                         "Subscriptions | 0 Titled | https://titled.example/feed",
                                         "Subscriptions | 0 Prefix | https://prefix.example/feed"}));

  // An outline with an xmlUrl is a feed even without a type, while the one with an empty xmlUrl
  // acts as folder "Empty" around B; "Zivi" gets order 1 and "Empty" order 2.
  const Outcome folders = importList(
      "<opml><body><outline title=\"Zivi\"><outline type=\"rss\" text=\"A\" title=\"A\" xmlUrl=\"http://a.example/\"/>"
      "</outline><outline text=\"Empty\" xmlUrl=\"\"><outline type=\"rss\" text=\"B\" xmlUrl=\"http://b.example/\"/>"
      "</outline></body></opml>");
  ASSERT_TRUE(folders.items);
  EXPECT_EQ(*folders.items,
            QStringList({"Zivi | 1 A | http://a.example/", "Empty | 2 B | http://b.example/"}));
}

TEST(OPMLParser, FailuresCallTheFailureClosureOnce) {
  struct Case {
    const char* name;
    std::optional<QString> content;
    QString domain;
    int code;
  };
  // Missing, empty or non-OPML content fails in the OPML domain, and truncated XML fails in the
  // XML parser's domain.
  const Case cases[] = {
      {"not opml", "<rss><channel/></rss>", OPMLParser::errorDomain, 977},
      {"truncated", "<opml><body><outline text=\"x\">", XmlError::parserDomain, 77},
      {"empty", QString(), OPMLParser::errorDomain, 977},
      {"absent", std::nullopt, OPMLParser::errorDomain, 977},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = importList(c.content);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.items);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->domain, c.domain);
    EXPECT_EQ(outcome.failure->code, c.code);
  }
  // The OPML-domain failure carries these user-facing description and recovery texts.
  const Outcome notOPML = importList("<x/>");
  EXPECT_EQ(notOPML.failure->localizedDescription, "Could not import the selected file");
  EXPECT_EQ(notOPML.failure->localizedRecoverySuggestion,
            "Only files that comply to the official OPML standards are importable");

  // An OPML file with an empty body is a success with an empty list, not a failure.
  const Outcome noFeeds = importList("<opml><body/></opml>");
  ASSERT_TRUE(noFeeds.items);
  EXPECT_TRUE(noFeeds.items->isEmpty());
}
