// The sidebar's decisions as plain functions: drag validation and arithmetic,
// menu validation, the addresses it opens or downloads, the slideshow's pick,
// the counters' style.
#include "sidebar/FeedCellDelegate.h"
#include "sidebar/SidebarDrag.h"
#include "sidebar/SidebarMenuValidation.h"
#include "sidebar/SlideshowCollection.h"
#include "sidebar/SourceAddresses.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using namespace SidebarDrag;

TEST(SidebarDragTest, ValidatesTargetsByWhatIsDraggedAndWhereItWouldLand) {
  struct Case {
    const char* name;
    Proposal proposal;
    bool moves;
  };
  const Case cases[] = {
      {"nothing dragged", {Dragged::nothing, Target::folder, 1, 3, false, 0}, false},
      {"folder to the very top", {Dragged::folder, Target::root, -1, 0, false, 0}, false},
      {"folder onto the root as a whole", {Dragged::folder, Target::root, -1, 0, false, -1}, false},
      {"folder to root index 1", {Dragged::folder, Target::root, -1, 0, false, 1}, true},
      {"folder after another's last feed", {Dragged::folder, Target::folder, 2, 3, false, 3}, true},
      {"folder at another's first child", {Dragged::folder, Target::folder, 2, 3, false, 0}, true},
      {"folder inside Smart Filters", {Dragged::folder, Target::folder, 0, 3, true, 0}, false},
      {"folder among another's feeds", {Dragged::folder, Target::folder, 2, 3, false, 1}, false},
      {"folder onto a feed", {Dragged::folder, Target::feed, -1, 0, false, -1}, false},
      {"feed into a folder", {Dragged::feed, Target::folder, 2, 3, false, 1}, true},
      {"feed onto a folder row", {Dragged::feed, Target::folder, 2, 3, false, -1}, true},
      {"feed into Smart Filters", {Dragged::feed, Target::folder, 0, 3, true, 1}, false},
      {"feed at the root", {Dragged::feed, Target::root, -1, 0, false, 2}, false},
      {"feed onto a feed (itself or another)", {Dragged::feed, Target::feed, -1, 0, false, -1}, false},
  };
  for (const Case& entry : cases) EXPECT_EQ(validates(entry.proposal), entry.moves) << entry.name;
}

TEST(SidebarDragTest, WorksOutWhereAFeedOrFolderLands) {
  EXPECT_EQ(feedTargetIndex(true, 0, 3), 2);  // down in its own folder: its own row no longer counts
  EXPECT_EQ(feedTargetIndex(false, 0, 3), 3);
  EXPECT_EQ(feedTargetIndex(true, 3, 1), 1);  // up in its own folder
  EXPECT_EQ(folderTargetIndex(2, true, 4, -1), 3);
  EXPECT_EQ(folderTargetIndex(3, true, 1, -1), 1);
  EXPECT_EQ(folderTargetIndex(3, true, 0, -1), std::nullopt);
  EXPECT_EQ(folderTargetIndex(3, false, 0, 1), 2);  // into folder 1: right after it
  EXPECT_EQ(folderTargetIndex(1, false, 5, 3), 3);  // after folder 3, moving down
}

TEST(SidebarMenuValidationTest, EnablesItemsByTitleOrIdentifierForTheSelection) {
  using namespace SidebarMenuValidation;
  const Facts smart{Selection::smartList, false, false, true, false};
  const Facts feed{Selection::feed, false, false, true, false};
  const Facts twitter{Selection::feed, true, false, false, false};
  const Facts secured{Selection::feed, false, true, false, false};
  const Facts folder{Selection::folder, false, false, false, false};
  const Facts syncing{Selection::feed, false, false, true, true};
  struct Case {
    const char* title;
    const char* identifier;
    Facts facts;
    bool enabled;
  };
  const Case cases[] = {
      {"Delete", "", smart, false},
      {"Raw Source", "", smart, false},
      {"Raw Source", "", feed, true},
      {"Raw Source", "", twitter, false},
      {"View Options", "", twitter, false},
      {"Website", "", twitter, true},
      {"Resync", "", feed, true},
      {"Resync", "", twitter, false},
      {"Resync", "", syncing, false},
      {"Credentials", "Credentials", feed, false},
      {"Credentials", "Credentials", secured, true},
      {"Sort Feeds by Title", "", folder, true},
      {"Credentials", "Credentials", folder, false},
      {"Mark All as Read", "", Facts{}, true},
  };
  for (const Case& entry : cases)
    EXPECT_EQ(isEnabled(QLatin1String(entry.title), QLatin1String(entry.identifier), entry.facts),
              entry.enabled)
        << entry.title << " " << int(entry.facts.selection);
}

TEST(SourceAddressesTest, OpensOnlyWebPagesForTheWebsite) {
  using SourceAddresses::websiteToOpen;
  struct Case {
    std::optional<QString> website;
    std::optional<QString> feed;
    std::optional<QString> opened;
  };
  const Case cases[] = {
      {"https://harbour.example/about", "https://harbour.example/feed.xml", "https://harbour.example/about"},
      {"ftp://harbour.example/", "https://harbour.example/feed.xml", "https://harbour.example"},
      {"javascript:alert(1)", "http://harbour.example/rss", "http://harbour.example"},
      {"httpx://odd", "https://harbour.example/feed.xml", std::nullopt},
      {std::nullopt, "https://www.reddit.com/r/sailing/.rss", "https://www.reddit.com/r/sailing"},
      {std::nullopt, "file:///etc/passwd", std::nullopt},
      {std::nullopt, "feed://harbour.example/rss", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& entry : cases) {
    const auto page = websiteToOpen(entry.website, entry.feed);
    EXPECT_EQ(page ? std::optional(page->toString()) : std::nullopt, entry.opened)
        << entry.website.value_or("-").toStdString();
  }
}

TEST(SourceAddressesTest, AcceptsTheMastodonServerOnlyAsHostAndPortAndEncodesTheIdentifier) {
  using SourceAddresses::mastodonStatusesAddress;
  EXPECT_EQ(mastodonStatusesAddress("social.example", "10923")->toString(),
            "https://social.example/api/v1/accounts/10923/statuses");
  EXPECT_EQ(mastodonStatusesAddress("social.example:8443", "10923")->toString(),
            "https://social.example:8443/api/v1/accounts/10923/statuses");
  EXPECT_EQ(mastodonStatusesAddress("social.example", "../../admin?x=1#y")->toString(QUrl::FullyEncoded),
            "https://social.example/api/v1/accounts/..%2F..%2Fadmin%3Fx%3D1%23y/statuses");
  for (const char* server :
       {"evil.example/path", "user@evil.example", "evil.example:99999", "evil.example:80/x", "",
        "https://social.example", "evil.example#frag", "evil .example"})
    EXPECT_FALSE(mastodonStatusesAddress(QLatin1String(server), "1")) << server;
  EXPECT_FALSE(mastodonStatusesAddress("social.example", ""));
}

TEST(SourceAddressesTest, AsksRedditForItsJsonFormWithTheLimitAndShowsTheFeedsOwnAddress) {
  using SourceAddresses::rawSourceRequest;
  struct Case {
    const char* feed;
    const char* request;
    bool reddit;
  };
  const Case cases[] = {
      {"https://www.reddit.com/r/sailing/.rss", "https://www.reddit.com/r/sailing/.json?limit=20000", true},
      {"https://www.reddit.com/search.xml?q=tide", "https://www.reddit.com/search.json?q=tide&limit=20000",
       true},
      {"https://www.reddit.com/search.xml?q=tide&limit=5",
       "https://www.reddit.com/search.json?q=tide&limit=5", true},
      {"https://www.reddit.com/r/sailing/.rss?sort=new", "https://www.reddit.com/r/sailing/.json?sort=new",
       true},
      {"https://harbour.example/feed.xml", "https://harbour.example/feed.xml", false},
  };
  for (const Case& entry : cases) {
    const auto request = rawSourceRequest(QLatin1String(entry.feed), "rss", std::nullopt, std::nullopt);
    ASSERT_TRUE(request) << entry.feed;
    EXPECT_EQ(request->url.toString(), QLatin1String(entry.request));
    EXPECT_EQ(request->reddit, entry.reddit);
  }
  EXPECT_EQ(rawSourceRequest("@skipper", "mastodon", "social.example", "42")->url.toString(),
            "https://social.example/api/v1/accounts/42/statuses");
  EXPECT_FALSE(rawSourceRequest("@skipper", "mastodon", "social.example/../x", "42"));
  EXPECT_FALSE(rawSourceRequest("file:///etc/passwd", "rss", std::nullopt, std::nullopt));
  EXPECT_EQ(
      SourceAddresses::redditDescriptionInFeedForm("URL: https://www.reddit.com/r/sailing/.json?limit=20000",
                                                   "https://www.reddit.com/r/sailing/.json?limit=20000"),
      "URL: https://www.reddit.com/r/sailing/.rss");
}

TEST(SlideshowCollectionTest, KeepsEachPictureOnceWithItsFirstArticleUpToTheLimit) {
  SlideshowCollection collection;
  const ObjectID first("store", "Item", 1), second("store", "Item", 2);
  collection.add(first, {"a.jpg", "b.jpg"}, 3);
  collection.add(second, {"b.jpg", "c.jpg", "d.jpg"}, 3);
  EXPECT_EQ(collection.links, (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(collection.ids, (QList<ObjectID>{first, first, second}));
  EXPECT_TRUE(collection.isFull(3));
}

TEST(CounterStyleTest, TheStoredStyleDecidesAndOtherwiseTheTheme) {
  using Style = FeedCellDelegate::CounterStyle;
  const struct {
    qint64 stored;
    unsigned theme;
    bool dark;
    Style style;
  } cases[] = {
      {1, 1, true, Style::zenSmall},  {3, 0, false, Style::zenLarge}, {2, 1, true, Style::button},
      {0, 0, false, Style::button},   {0, 2, false, Style::button},   {4, 5, false, Style::button},
      {0, 2, true, Style::plain},     {-1, 5, true, Style::plain},    {0, 1, false, Style::plain},
      {0, 3, false, Style::plain},    {0, 4, true, Style::plain},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FeedCellDelegate::counterStyle(c.stored, c.theme, c.dark), c.style)
        << c.stored << " theme " << c.theme << (c.dark ? " dark" : " light");
}

}  // namespace
}  // namespace tidewell
