/*
 * Checks NavigationPolicy::decide, which maps a navigation request and the reading pane's state to
 * an Action plus details such as a URL, a fragment, a picture address or a background flag. The
 * request carries a URL, a kind, a new-window flag and whether the user started it. The file also
 * checks the ViewCodes helpers that normalise a view code and choose one for an article. click
 * builds a user link click, and article builds a pane showing a fixed story link with the given
 * click settings. Most tests walk tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "reader/NavigationPolicy.h"
#include "reader/ViewCodes.h"

namespace tidewell {
namespace {

using Action = NavigationPolicy::Action;
using Kind = NavigationPolicy::Kind;

// newWindow defaults to false and user to true, so click(url) is an ordinary user click in the
// same window.
NavigationPolicy::Request click(const QString& url, bool newWindow = false, bool user = true) {
  NavigationPolicy::Request request;
  request.url = QUrl(url);
  request.kind = Kind::LinkClicked;
  request.newWindow = newWindow;
  request.userInitiated = user;
  return request;
}

// Both click actions default to 0, which in these tests keeps clicks inside the program.
NavigationPolicy::PaneState article(qint64 linkClickAction = 0, qint64 titleClickAction = 0) {
  NavigationPolicy::PaneState state;
  state.hasCurrentItem = true;
  state.currentLink = QStringLiteral("https://news.example/story");
  state.linkClickAction = linkClickAction;
  state.titleClickAction = titleClickAction;
  return state;
}

TEST(NavigationPolicyTest, OnlyWebMailAndFeedAddressesLeaveTheProgram) {
  struct Case {
    const char* url;
    Kind kind;
    bool user;
    Action expected;
  };
  // Mail and archive links leave the program only on a user click. Clicked file, javascript and
  // macappstore links give InvalidLink, and a .zip under file: is cancelled. Non-web schemes that
  // nobody clicked are cancelled. A clicked feed: address opens the add-feed action. Web, the
  // article scheme and about:blank load in place, and a user click on a web link loads the live
  // page.
  const Case cases[] = {
      {"mailto:editor@news.example", Kind::LinkClicked, true, Action::OpenExternally},
      {"mailto:editor@news.example", Kind::LinkClicked, false, Action::Cancel},
      {"https://files.example/APP.ZIP", Kind::LinkClicked, true, Action::OpenExternally},
      {"file:///etc/passwd.zip", Kind::LinkClicked, true, Action::Cancel},
      {"file:///etc/passwd", Kind::LinkClicked, true, Action::InvalidLink},
      {"javascript:alert(1)", Kind::LinkClicked, true, Action::InvalidLink},
      {"macappstore://apps.example/1", Kind::LinkClicked, true, Action::InvalidLink},
      {"custom-app://open", Kind::Other, false, Action::Cancel},
      {"file:///tmp/x.html", Kind::Redirect, false, Action::Cancel},
      {"feed:https://news.example/rss", Kind::LinkClicked, true, Action::OpenAddFeed},
      {"feed:https://news.example/rss", Kind::Other, false, Action::Cancel},
      {"https://news.example/other", Kind::Other, false, Action::Allow},
      {"tidewell-article://page/4", Kind::Typed, false, Action::Allow},
      {"about:blank", Kind::Other, false, Action::Allow},
      {"https://news.example/other", Kind::LinkClicked, true, Action::AllowLivePage},
  };
  for (const Case& c : cases) {
    NavigationPolicy::Request request;
    request.url = QUrl(QString::fromLatin1(c.url));
    request.kind = c.kind;
    request.userInitiated = c.user;
    EXPECT_EQ(NavigationPolicy::decide(request, article()).action, c.expected) << c.url;
  }
}

TEST(NavigationPolicyTest, LinkClickActionSendsLinksToTheBrowser) {
  // Link-click action 2 sends a web link to the external browser in the background; action 1 sends
  // it in the foreground.
  auto decision = NavigationPolicy::decide(click(QStringLiteral("https://other.example/a")), article(2));
  EXPECT_EQ(decision.action, Action::OpenExternally);
  EXPECT_TRUE(decision.inBackground);
  decision = NavigationPolicy::decide(click(QStringLiteral("https://other.example/a")), article(1));
  EXPECT_FALSE(decision.inBackground);
  // A scripted navigation never opens the browser.
  decision =
      NavigationPolicy::decide(click(QStringLiteral("https://other.example/a"), false, false), article(1));
  EXPECT_EQ(decision.action, Action::Cancel);
}

TEST(NavigationPolicyTest, FragmentLinksLoadThePageAndKeepTheLastFragment) {
  // The fragment is split off and percent-decoded, so %27 becomes an apostrophe. The page then
  // loads without it, and scrollToElementScript can scroll to it afterwards.
  const auto decision =
      NavigationPolicy::decide(click(QStringLiteral("https://news.example/page#part%27s")), article());
  EXPECT_EQ(decision.action, Action::LoadWithFragment);
  EXPECT_EQ(decision.url, QUrl(QStringLiteral("https://news.example/page")));
  EXPECT_EQ(decision.fragment, QStringLiteral("part's"));
}

TEST(NavigationPolicyTest, NewWindowsAndTheTitleLink) {
  // A new-window click on the article's own link follows the title-click action: 3 toggles the
  // reader, 2 opens the browser in the background, and 0 shows the page in the pane. A new-window
  // click to another site follows the link-click action. An ftp link is cancelled.
  EXPECT_EQ(NavigationPolicy::decide(click(QStringLiteral("https://news.example/story"), true), article(0, 3))
                .action,
            Action::ToggleReader);
  auto decision =
      NavigationPolicy::decide(click(QStringLiteral("https://news.example/story"), true), article(0, 2));
  EXPECT_EQ(decision.action, Action::OpenExternally);
  EXPECT_TRUE(decision.inBackground);
  EXPECT_EQ(
      NavigationPolicy::decide(click(QStringLiteral("https://news.example/story"), true), article()).action,
      Action::ShowPageInPane);
  EXPECT_EQ(NavigationPolicy::decide(click(QStringLiteral("https://x.example/"), true), article(1)).action,
            Action::OpenExternally);
  EXPECT_EQ(NavigationPolicy::decide(click(QStringLiteral("ftp://x.example/"), true), article()).action,
            Action::Cancel);
}

TEST(NavigationPolicyTest, PictureClicksOpenTheViewer) {
  NavigationPolicy::Request request;
  // The picture address is percent-encoded into the path of a diashowclick URL, spaces and query
  // included, and decide decodes it back in full. With an empty pane state, the same request is
  // cancelled.
  request.url =
      QUrl(QStringLiteral("diashowclick:///") +
           QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("https://p.example/a b.jpg?x=1&y=2"))));
  const auto decision = NavigationPolicy::decide(request, article());
  EXPECT_EQ(decision.action, Action::OpenPictureViewer);
  EXPECT_EQ(decision.picture, QStringLiteral("https://p.example/a b.jpg?x=1&y=2"));
  EXPECT_EQ(NavigationPolicy::decide(request, {}).action, Action::Cancel);
}

TEST(NavigationPolicyTest, ScrollScriptQuotesTheFragment) {
  const QString script =
      NavigationPolicy::scrollToElementScript(QStringLiteral("a');alert(1);//\"</script>"));
  EXPECT_TRUE(script.contains(QLatin1String("getElementById(\"a');alert(1);//\\\"\\u003c/script\\u003e\")")));
  EXPECT_TRUE(script.contains(QLatin1String("if (element)")));
}

TEST(ViewCodesTest, NormalisedCodes) {
  // Each pair is an input code and its normalised code. 1, 10, 21 and 311 stay as they are. 2 and
  // 299 give 21, 302 and 400 give 300, and 303 gives 301. 312 and 320 give 310, and 313 gives 311.
  const std::pair<qint64, qint64> cases[] = {{1, 1},     {10, 10},   {21, 21},   {2, 21},
                                             {299, 21},  {302, 300}, {303, 301}, {312, 310},
                                             {320, 310}, {313, 311}, {400, 300}, {311, 311}};
  for (const auto& [code, expected] : cases) EXPECT_EQ(ViewCodes::normalized(code), expected) << code;
  // Code 320 uses JavaScript without the private store, while 313 uses the private store.
  EXPECT_TRUE(ViewCodes::usesJavaScript(320));
  EXPECT_FALSE(ViewCodes::usesPrivateStore(320));
  EXPECT_TRUE(ViewCodes::usesPrivateStore(313));
}

TEST(ViewCodesTest, ChoiceFollowsFeedDefaultAndArticleRules) {
  ReadingPreferences preferences;
  preferences.primaryView = 20;
  ArticleSnapshot article;
  article.type = 14;
  article.hasFeed = true;
  article.feedPrimary = 0;
  // The feed's primary view takes precedence over the global 20. A feed value of 0 on a type-14
  // article gives code 1 with overruled set, and a feed value of 20 gives 20.
  auto choice = ViewCodes::choose(article, preferences, {}, {});
  EXPECT_EQ(choice.code, 1);
  EXPECT_TRUE(choice.overruled);
  article.feedPrimary = 20;
  EXPECT_EQ(ViewCodes::choose(article, preferences, {}, {}).code, 20);

  preferences.primaryView = 10;
  preferences.skipFullArticles = true;
  article = ArticleSnapshot();
  article.link = QStringLiteral("https://full.example/a");
  // With skipFullArticles, content of up to 3500 characters keeps the preferred 10, and one more
  // character switches to 1, unless the host is in both domain lists. With no content and the host
  // only in the second list, the code is 1.
  article.content = QString(3500, u'x');
  EXPECT_EQ(ViewCodes::choose(article, preferences, {}, {}).code, 10);
  article.content = QString(3501, u'x');
  EXPECT_EQ(ViewCodes::choose(article, preferences, {}, {}).code, 1);
  const QStringList both = {QStringLiteral("full.example")};
  EXPECT_EQ(ViewCodes::choose(article, preferences, both, both).code, 10);
  article.content.reset();
  EXPECT_EQ(ViewCodes::choose(article, preferences, {}, both).code, 1);

  // An engine set on the article wins, here 21. With no engine set, readerEngine 1 gives 20.
  article.engine = 21;
  EXPECT_EQ(ViewCodes::effectiveViewCode(article, preferences), 21);
  article.engine = 0;
  preferences.readerEngine = 1;
  EXPECT_EQ(ViewCodes::effectiveViewCode(article, preferences), 20);
}

}  // namespace
}  // namespace tidewell
