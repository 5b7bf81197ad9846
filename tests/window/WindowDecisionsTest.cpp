// The window's small decisions, each a table: shortcuts, drops, links, intents,
// saved frames, themes, toolbars, usage events and the share menu's entries.
#include "window/CoalescedSubmission.h"
#include "window/DropDecision.h"
#include "window/FrameGeometry.h"
#include "window/LinkPolicy.h"
#include "window/MastodonStatusId.h"
#include "window/ShareShortcut.h"
#include "window/SyncAlerts.h"
#include "window/ThemeColors.h"
#include "window/ToolbarLayout.h"
#include "window/TwitterIntent.h"
#include "window/UsageEvents.h"
#include "window/WindowCommands.h"

#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <deque>

namespace tidewell {
namespace {

TEST(ShareShortcutTest, readsTheSettingsNotation) {
  const std::vector<std::pair<QString, QKeySequence>> cases{
      {QStringLiteral("\u2318\u21E7F5"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5)},
      {QStringLiteral("\u2325\u2423"), QKeySequence(Qt::ALT | Qt::Key_Space)},
      {QStringLiteral("\u2318S"), QKeySequence(Qt::CTRL | Qt::Key_S)},
      {QStringLiteral("\u2303f22"), QKeySequence(Qt::META | Qt::Key_F22)},
      {QStringLiteral("SPACE"), QKeySequence(Qt::Key_Space)},
      {QString(), QKeySequence()},
      // Not a key we can bind: ignored, never a crash.
      {QStringLiteral("\u2318F99"), QKeySequence()},
      {QStringLiteral("\u2318??"), QKeySequence()},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(ShareShortcut::parse(text), expected);
  }
  // A trailing modifier symbol is the key itself, not a modifier.
  const QKeySequence trailing = ShareShortcut::parse(QStringLiteral("\u2318\u21E7"));
  // A shortcut that ends in a modifier symbol must parse as one key combination, with that final
  // symbol taken as the key, so Shift is absent from its modifiers.
  ASSERT_EQ(trailing.count(), 1);
  EXPECT_FALSE(trailing[0].keyboardModifiers() & Qt::ShiftModifier);
}

// An OPML file wins when one is dropped, and the first acceptable file in the list is taken; an
// upper-case .XML counts. The last case shows that an unusable file does not block a feed address
// carried in the text.
TEST(DropDecisionTest, takesOpmlFilesAndFeedAddressesOnly) {
  // Size lookup handed to decide: a path containing huge reports one byte over maximumOPMLSize,
  // missing reports -1, and any other path reports 2048 bytes, so both the size limit and an
  // unreadable size lead to refusal.
  const auto sizeOf = [](const QString& path) -> qint64 {
    if (path.contains(QLatin1String("huge"))) return DropDecision::maximumOPMLSize + 1;
    if (path.contains(QLatin1String("missing"))) return -1;
    return 2048;
  };
  using Kind = DropDecision::Kind;
  // Kind and value are the expected outcome; value holds the chosen path or address, and stays
  // empty when the drop is refused.
  struct Case {
    QStringList files;
    QString text;
    Kind kind;
    QString value;
  };
  const std::vector<Case> cases{
      {{"/tmp/feeds.opml"}, {}, Kind::ImportOPML, "/tmp/feeds.opml"},
      {{"/tmp/Feeds.XML", "/tmp/second.opml"}, {}, Kind::ImportOPML, "/tmp/Feeds.XML"},
      {{"/tmp/notes.txt"}, {}, Kind::Refused, {}},
      {{"/tmp/huge.opml"}, {}, Kind::Refused, {}},
      {{"/tmp/missing.opml"}, {}, Kind::Refused, {}},
      {{}, "feed://example.org/rss", Kind::AddFeed, "feed://example.org/rss"},
      {{}, "HTTPS://Example.org/Feed", Kind::AddFeed, "HTTPS://Example.org/Feed"},
      {{}, "ftp://example.org/feed", Kind::Refused, {}},
      {{}, "just some words", Kind::Refused, {}},
      {{"/tmp/picture.png"}, "https://example.org/", Kind::AddFeed, "https://example.org/"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE((entry.files.join(',') + entry.text).toStdString());
    const DropDecision decision = DropDecision::decide(entry.files, entry.text, sizeOf);
    EXPECT_EQ(decision.kind, entry.kind);
    EXPECT_EQ(decision.value, entry.value);
  }
  // A refusal for size must also explain itself through a non-empty reason.
  EXPECT_FALSE(DropDecision::decide({"/tmp/huge.opml"}, {}, sizeOf).reason.isEmpty());
}

TEST(LinkPolicyTest, onlyAbsoluteWebLinksGoToABrowser) {
  EXPECT_TRUE(LinkPolicy::isWebLink(QUrl("https://example.org/a")));
  EXPECT_TRUE(LinkPolicy::isWebLink(QUrl("HTTP://example.org/")));
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "/relative/path", "tidewell://x",
                              "https://", "mailto:someone@example.org"})
    EXPECT_FALSE(LinkPolicy::isWebLink(QUrl(QString::fromLatin1(refused)))) << refused;
  EXPECT_TRUE(LinkPolicy::isMailLink(QUrl("mailto:someone@example.org")));
  // Links with spaces or non-ASCII letters still share.
  const auto spaced = LinkPolicy::sharingURL(QStringLiteral("https://example.org/a b/ü"));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->host(), QStringLiteral("example.org"));
  // No text and whitespace-only text both give no URL.
  EXPECT_FALSE(LinkPolicy::sharingURL(std::nullopt));
  EXPECT_FALSE(LinkPolicy::sharingURL(QStringLiteral("  ")));
}

// The action name picks the query key: the reply action writes in_reply_to, the like action writes
// tweet_id.
TEST(TwitterIntentTest, encodesTheTweetIdAsOneQueryValue) {
  const auto reply = TwitterIntent::actionURL(QStringLiteral("TwitterReply"), QStringLiteral("12345"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->toString(), QStringLiteral("https://twitter.com/intent/tweet?in_reply_to=12345"));
  // The id carries &, =, / and #; each must be percent-encoded inside the one tweet_id value, so
  // no second parameter and no fragment appear and the host stays twitter.com.
  const auto hostile =
      TwitterIntent::actionURL(QStringLiteral("TwitterLike"), QStringLiteral("1&url=https://evil/#x"));
  ASSERT_TRUE(hostile);
  EXPECT_EQ(hostile->host(), QStringLiteral("twitter.com"));
  EXPECT_EQ(hostile->query(QUrl::FullyEncoded),
            QStringLiteral("tweet_id=1%26url%3Dhttps%3A%2F%2Fevil%2F%23x"));
  EXPECT_TRUE(hostile->fragment().isEmpty());
  // Retweet needs an id, an unknown action gives nothing, and a plain tweet without an id still
  // gives the /intent/tweet path.
  EXPECT_FALSE(TwitterIntent::actionURL(QStringLiteral("TwitterRetweet"), std::nullopt));
  EXPECT_FALSE(TwitterIntent::actionURL(QStringLiteral("TwitterOther"), QStringLiteral("1")));
  EXPECT_EQ(TwitterIntent::actionURL(QStringLiteral("TwitterTweet"), std::nullopt)->path(),
            QStringLiteral("/intent/tweet"));
  // url and text are encoded as separate values, with a space written as %20 and & as %26.
  const QUrl share = TwitterIntent::shareURL(QUrl("https://example.org/a?b=c"), QStringLiteral("A & B"));
  EXPECT_EQ(share.query(QUrl::FullyEncoded),
            QStringLiteral("url=https%3A%2F%2Fexample.org%2Fa%3Fb%3Dc&text=A%20%26%20B"));
}

// The last path segment must consist of digits alone; letters, dot segments, a space, an empty
// segment, an exponent and a sign are each refused.
TEST(MastodonStatusIdTest, acceptsDigitsOnly) {
  EXPECT_EQ(MastodonStatusId::fromGuid(QStringLiteral("https://mastodon.social/@someone/109876543210")),
            QStringLiteral("109876543210"));
  for (const char* refused : {"https://mastodon.social/@someone/12a", "https://m.example/@a/1/../../admin",
                              "https://m.example/@a/ 12", "https://m.example/@a/", "https://m.example/@a/1e5",
                              "https://m.example/@a/-5"})
    EXPECT_FALSE(MastodonStatusId::fromGuid(QString::fromLatin1(refused))) << refused;
  EXPECT_FALSE(MastodonStatusId::fromGuid(std::nullopt));
}

// encode and decode round-trip exactly; decode refuses a wrong count of fields, non-numbers, a
// negative or zero size, and an out-of-range width.
TEST(FrameGeometryTest, restoresFramesOnTheScreenAndIgnoresDamagedOnes) {
  const QRect screen(0, 0, 1920, 1080);
  EXPECT_EQ(FrameGeometry::decode(FrameGeometry::encode(QRect(10, 20, 800, 600))), QRect(10, 20, 800, 600));
  for (const char* damaged : {"", "1 2 3", "a b c d", "0 0 -5 10", "0 0 0 0", "1 2 3 4 5", "0 0 99999999 10"})
    EXPECT_FALSE(FrameGeometry::decode(QString::fromLatin1(damaged))) << damaged;
  // On screen: unchanged.
  EXPECT_EQ(FrameGeometry::clampOntoScreens(QRect(100, 100, 800, 600), {screen}, screen),
            QRect(100, 100, 800, 600));
  // Off every screen: moved onto the current one, shrunk to fit.
  const QRect offScreen = FrameGeometry::clampOntoScreens(QRect(5000, 3000, 2500, 600), {screen}, screen);
  EXPECT_TRUE(screen.contains(offScreen));
  EXPECT_EQ(offScreen.size(), QSize(1920, 600));
  // A title bar above the screen cannot be grabbed.
  EXPECT_TRUE(screen.contains(FrameGeometry::clampOntoScreens(QRect(100, -500, 800, 600), {screen}, screen)));
  // decodeSizes needs exactly the requested count of integers; a non-number or a short list gives
  // nothing.
  EXPECT_EQ(FrameGeometry::decodeSizes(QStringLiteral("200 300 700"), 3), (QList<int>{200, 300, 700}));
  EXPECT_FALSE(FrameGeometry::decodeSizes(QStringLiteral("200 x 700"), 3));
  EXPECT_FALSE(FrameGeometry::decodeSizes(QStringLiteral("200 700"), 3));
}

// Theme 1 is dark. For themes 2 and 5, the second argument alone decides whether the window is
// dark. Theme 3 keeps a light window with a dark sidebar; 4 and the out-of-range 9 stay light.
TEST(ThemeColorsTest, mapsTheSixThemes) {
  EXPECT_TRUE(ThemeColors::forTheme(1, false).windowDark);
  EXPECT_EQ(ThemeColors::forTheme(1, false).articleTableBackground, QColor::fromRgbF(0.14f, 0.14f, 0.14f));
  const ThemeColors lightWithDarkSidebar = ThemeColors::forTheme(3, true);
  EXPECT_FALSE(lightWithDarkSidebar.windowDark);
  EXPECT_TRUE(lightWithDarkSidebar.sidebarDark);
  for (unsigned followsSystem : {2u, 5u}) {
    EXPECT_TRUE(ThemeColors::forTheme(followsSystem, true).windowDark);
    EXPECT_FALSE(ThemeColors::forTheme(followsSystem, false).windowDark);
    EXPECT_EQ(ThemeColors::forTheme(followsSystem, true).sidebarDivider, QColor(Qt::black));
  }
  EXPECT_FALSE(ThemeColors::forTheme(4, true).windowDark);
  EXPECT_FALSE(ThemeColors::forTheme(9, true).windowDark);
  // nextTheme cycles 0, 1, 3, 5, 2 and back to 0; 4 and the unknown 17 both move on to 5.
  const std::vector<std::pair<qint64, qint64>> cycle{{0, 1}, {1, 3}, {3, 5}, {4, 5}, {5, 2}, {2, 0}, {17, 5}};
  for (const auto& [from, to] : cycle) EXPECT_EQ(ThemeColors::nextTheme(from), to) << from;
}

// Item counts are pinned per content: 14 for split view and 10 for the timeline. The second
// argument changes the video toolbar, and for 2 it must be exactly these four items in this order.
TEST(ToolbarLayoutTest, listsTheItemsOfEachContent) {
  EXPECT_EQ(ToolbarLayout::identifiers(WindowContent::SplitView).size(), 14);
  EXPECT_EQ(ToolbarLayout::identifiers(WindowContent::Timeline).size(), 10);
  EXPECT_TRUE(ToolbarLayout::identifiers(WindowContent::Pictures).contains(QStringLiteral("Title")));
  EXPECT_TRUE(ToolbarLayout::identifiers(WindowContent::Video, 1).contains(QStringLiteral("Title")));
  EXPECT_EQ(ToolbarLayout::identifiers(WindowContent::Video, 2),
            (QStringList{"Navigate", "ChannelList", "Share", "Done"}));
  EXPECT_TRUE(
      ToolbarLayout::floatingIdentifiers(WindowContent::ArticleAlone).contains(QStringLiteral("Unread")));
}

TEST(UsageEventsTest, bucketsAndTheAnalyticsSwitch) {
  // Each pair sits at a bucket edge: 9 and 10 fall in different buckets, as do 999 and 1000.
  const std::vector<std::pair<qint64, const char*>> buckets{
      {0, "numberOfChannels_Is_0"},           {1, "numberOfChannels_LessThen_10"},
      {9, "numberOfChannels_LessThen_10"},    {10, "numberOfChannels_LessThen_20"},
      {99, "numberOfChannels_LessThen_100"},  {999, "numberOfChannels_LessThen_1000"},
      {1000, "numberOfChannels_MoreThen_999"}};
  for (const auto& [feeds, event] : buckets)
    EXPECT_EQ(UsageEvents::channelCountEvent(feeds), QLatin1String(event));
  // The order is fixed: channel bucket, read storage, unread storage, sync flag, interval flag,
  // then the last string unchanged.
  EXPECT_EQ(UsageEvents::firstSyncEvents(12, 1, 3, true, false, QStringLiteral("Debian 12")),
            (QStringList{"numberOfChannels_LessThen_20", "readStorage_2", "unreadStorage_3",
                         "syncEnabled_true", "useFeedIntervalData_false", "Debian 12"}));

  // record reads defaultDisableAnalytics at each call, so flipping the setting between calls
  // switches events off and on.
  QStringList recorded;
  UsageEvents::setSink([&recorded](const QString& name) { recorded << name; });
  UserDefaults& defaults = UserDefaults::standard();
  defaults.setBool(true, QStringLiteral("defaultDisableAnalytics"));
  UsageEvents::record(QStringLiteral("filterFeeds(_:)"));
  EXPECT_TRUE(recorded.isEmpty());
  defaults.setBool(false, QStringLiteral("defaultDisableAnalytics"));
  UsageEvents::record(QStringLiteral("filterFeeds(_:)"));
  EXPECT_EQ(recorded, QStringList{"filterFeeds(_:)"});
  // The sink captures a local list by reference, so it is cleared before that list goes out of
  // scope.
  UsageEvents::setSink({});
}

// Only the first request schedules work; further requests while one block waits return false and
// queue nothing. Once the block has run, a request schedules again.
TEST(CoalescedSubmissionTest, keepsAtMostOneExportWaiting) {
  std::deque<std::function<void()>> queue;
  int exports = 0;
  // The submitter only queues the block, so the test decides when the export runs.
  CoalescedSubmission submission([&queue](std::function<void()> block) { queue.push_back(std::move(block)); },
                                 [&exports] { ++exports; });
  EXPECT_TRUE(submission.request());
  EXPECT_FALSE(submission.request());
  EXPECT_FALSE(submission.request());
  EXPECT_EQ(queue.size(), 1u);
  queue.front()();
  queue.pop_front();
  EXPECT_EQ(exports, 1);
  EXPECT_TRUE(submission.request());
  EXPECT_EQ(queue.size(), 1u);
}

// Zero parts are left out, singular and plural follow the count, commas separate parts and "and"
// joins the last two; 0 gives empty text.
TEST(SyncAlertsTest, writesRetryIntervalsInWords) {
  EXPECT_EQ(SyncAlerts::intervalText(150), QStringLiteral("2 minutes and 30 seconds"));
  EXPECT_EQ(SyncAlerts::intervalText(3601), QStringLiteral("1 hour and 1 second"));
  EXPECT_EQ(SyncAlerts::intervalText(7322), QStringLiteral("2 hours, 2 minutes and 2 seconds"));
  EXPECT_TRUE(SyncAlerts::intervalText(0).isEmpty());
}

// Each shortcut of the command table names one command, in the main window and
// in the floating window's menus alike: two of one key would both be live.
TEST(WindowCommandsTest, bindsEachShortcutToOneCommand) {
  // Each table gets its own set, so one key may appear once in each table.
  for (const auto& [table, commands] : {std::pair{"main window", windowCommands()},
                                        std::pair{"floating window", floatingWindowCommands()}}) {
    QHash<QKeySequence, QString> seen;
    for (const WindowCommand& command : commands) {
      // Commands with no shortcut cannot clash and are skipped.
      if (command.shortcut.isEmpty()) continue;
      const QString name = command.menu + u'/' + command.identifier;
      EXPECT_FALSE(seen.contains(command.shortcut))
          << table << ": " << command.shortcut.toString().toStdString() << " is "
          << seen.value(command.shortcut).toStdString() << " and " << name.toStdString();
      seen.insert(command.shortcut, name);
    }
  }
}

}  // namespace
}  // namespace tidewell
