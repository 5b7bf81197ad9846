/*
 * Checks AddressAnalysis with tables of inputs and expected results. The tables cover the web
 * address shown for handed-over feed: and app-scheme addresses, whether pasted text counts as an
 * address, and which action each typed address leads to. Analysis gets a host list naming one
 * Mastodon server, which decides when a profile page becomes a handle lookup.
 */
#include "subscriptions/AddressAnalysis.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using Kind = AddressAction::Kind;

// Only mastodon.social is known, so profile paths on any other host stay plain fetches unless they
// already name their server.
AddressHosts hosts() {
  AddressHosts hosts;
  hosts.mastodonServers = {QStringLiteral("mastodon.social")};
  return hosts;
}

TEST(AddressAnalysisTest, HandedOverAddressesGetTheirWebScheme) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"feed:https://example.com/rss", "https://example.com/rss"},
      {"feed://example.com/rss", "http://example.com/rss"},
      {"feed-tidewell://https://example.com/a", "https://example.com/a"},
      {"feed-tidewell://feed://example.com/rss", "http://example.com/rss"},
      {"feed-tidewell://feed:https://example.com/rss", "https://example.com/rss"},
      {"https//example.com", "https://example.com"},
      {"feed:http//example.com", "http://example.com"},
  };
  for (const auto& [given, shown] : cases)
    EXPECT_EQ(AddressAnalysis::normaliseHandedOverAddress(given), shown) << given.toStdString();
}

// Surrounding whitespace is trimmed and case is kept. Text that is not an address yields an empty
// string.
TEST(AddressAnalysisTest, PastedTextIsTakenOnlyWhenItIsAnAddress) {
  EXPECT_EQ(AddressAnalysis::pastedAddress("  https://example.com/feed\n"), "https://example.com/feed");
  EXPECT_EQ(AddressAnalysis::pastedAddress("FEED://EXAMPLE.COM"), "FEED://EXAMPLE.COM");
  EXPECT_EQ(AddressAnalysis::pastedAddress("shopping list"), "");
}

// The action's text is compared only for fetches and for rows that give an expected text. Other
// rows check the kind alone.
TEST(AddressAnalysisTest, EachKindOfAddressLeadsToItsAction) {
  struct Case {
    QString typed;
    Kind kind;
    QString text;
  };
  // A web profile on the known server becomes a handle lookup, as does any address whose path
  // names its own server after "@". Addresses without a scheme get http. A scheme given in upper
  // case is kept as typed.
  const std::vector<Case> cases = {
      {"", Kind::idle, ""},
      {"@user", Kind::unchanged, ""},
      {"@us er@host", Kind::message, "Account names may not contain spaces"},
      {"@user@example.social", Kind::mastodonLookup, "@user@example.social"},
      {"https://mastodon.social/@user", Kind::mastodonLookup, "@user@mastodon.social"},
      {"https://elsewhere.net/@user@other.host", Kind::mastodonLookup, "@user@other.host"},
      // Other pages on a known server are pages, not profiles.
      {"https://mastodon.social/about", Kind::fetch, "https://mastodon.social/about"},
      {"https://mastodon.social/@user/1234", Kind::fetch, "https://mastodon.social/@user/1234"},
      {"https://unknown.example/@user", Kind::fetch, "https://unknown.example/@user"},
      {"r/a", Kind::unchanged, ""},
      {"r/news", Kind::fetch, "https://www.reddit.com/r/news/.rss"},
      {"https://www.reddit.com/r/news/", Kind::fetch, "https://www.reddit.com/r/news/.rss"},
      {"https://www.reddit.com/r/news/.rss", Kind::fetch, "https://www.reddit.com/r/news/.rss"},
      {"https://www.reddit.com/search?q=tide", Kind::fetch, "https://www.reddit.com/search.xml?q=tide"},
      {"localhost", Kind::unchanged, ""},
      {"example.com", Kind::fetch, "http://example.com"},
      {"//example.com/feed", Kind::fetch, "http://example.com/feed"},
      {"feed:example.com", Kind::fetch, "http://example.com"},
      {"HTTPS://example.com", Kind::fetch, "HTTPS://example.com"},
      {"https://podcasts.apple.com/us/podcast/id123", Kind::podcastLookup,
       "https://podcasts.apple.com/us/podcast/id123"},
      // Bad input gives a clear message and is never fetched.
      {"http://exa mple.com", Kind::message, "Invalid web address"},
      {"http://example.com/\x01", Kind::message, "Invalid web address"},
      {"httpx://example.com", Kind::message, "Invalid web address"},
      {"javascript:alert(1).com", Kind::message, "Invalid web address"},
  };
  for (const Case& c : cases) {
    const AddressAction action = AddressAnalysis::analyze(c.typed, hosts());
    EXPECT_EQ(action.kind, c.kind) << c.typed.toStdString();
    if (c.kind == Kind::fetch) {
      EXPECT_EQ(action.text, c.text) << c.typed.toStdString();
      const QString scheme = action.url.scheme().toLower();
      EXPECT_TRUE(scheme == "http" || scheme == "https") << c.typed.toStdString();
    } else if (!c.text.isEmpty()) {
      EXPECT_EQ(action.text, c.text) << c.typed.toStdString();
    }
  }
}

}  // namespace
}  // namespace tidewell
