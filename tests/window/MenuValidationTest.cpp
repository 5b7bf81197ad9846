// The main menu's rules as one table: a window state, an item, and what the
// item must show. No widgets are involved.
#include "window/MenuValidation.h"

#include <gtest/gtest.h>

#include <functional>

namespace tidewell {
namespace {

using Kind = SourceFacts::Kind;

// Baseline for every rule case: the list layout with sidebar and article list present and five
// rows, so row indices run 0 to 4; each case's setUp then changes only what it is about.
WindowSnapshot listWindow() {
  WindowSnapshot window;
  window.layout = WindowLayout::List;
  window.sidebarExists = true;
  window.articleListExists = true;
  window.listRowCount = 5;
  return window;
}

// Sidebar facts for a feed; passing system true is what the cases call a smart list, and type lets
// a case pick a feed kind such as twitter.
SourceFacts feed(int row, bool system = false, QString type = QStringLiteral("rss")) {
  SourceFacts facts;
  facts.kind = Kind::Feed;
  facts.row = row;
  facts.system = system;
  facts.type = type;
  facts.markAllAsReadApplicable = true;
  return facts;
}

// Folder facts; the cases expect folder items off on row 0 and on for a folder on row 3.
SourceFacts folder(int row) {
  SourceFacts facts;
  facts.kind = Kind::Folder;
  facts.row = row;
  facts.markAllAsReadApplicable = true;
  return facts;
}

// Article facts; every article built here has the feed title "Tide & Time", which the SelectFeed
// case expects inside curly quotes in the item's title.
ArticleFacts article(int row, bool read = false, bool starred = false, bool hasLink = true) {
  ArticleFacts facts;
  facts.exists = true;
  facts.row = row;
  facts.read = read;
  facts.starred = starred;
  facts.hasLink = hasLink;
  facts.feedTitle = QStringLiteral("Tide & Time");
  return facts;
}

// One row of the rule table, filled by position; checked, title and hidden are compared only when
// set, while tag and childTags go straight into the item.
struct Case {
  const char* name;
  std::function<void(WindowSnapshot&)> setUp;
  const char* parent;
  const char* identifier;
  bool enabled;
  std::optional<bool> checked = std::nullopt;
  std::optional<QString> title = std::nullopt;
  std::optional<bool> hidden = std::nullopt;
  int tag = 0;
  // Only the Sort By cases set these; the others keep tag 0 and no child tags.
  std::vector<int> childTags = {};
};

TEST(MenuValidationTest, followsTheRuleTable) {
  // "#" stands for an item without an identifier; setUp lambdas that set two fields join them with
  // the comma operator, so both assignments run, left to right.
  const std::vector<Case> cases{
      {"no identifier under File is enabled", [](auto&) {}, "File", "#", true},
      {"no identifier without a parent is disabled", [](auto&) {}, "#", "#", false},
      {"Find in the list", [](auto&) {}, "#", "Find", true},
      {"Find in the timeline", [](auto& w) { w.layout = WindowLayout::Timeline; }, "#", "Find", true},
      {"Find with an article alone", [](auto& w) { w.layout = WindowLayout::ArticleOnly; }, "#", "Find",
       false},
      {"Resync All needs iCloud", [](auto&) {}, "File", "Resync All", false},
      {"Resync All with iCloud", [](auto& w) { w.cloudKit = true; }, "File", "Resync All", true},
      {"Resync All not while syncing", [](auto& w) { w.cloudKit = w.syncing = true; }, "File", "Resync All",
       false},
      {"Print needs a rendered article", [](auto& w) { w.articlePaneExists = true; }, "File", "Print", false},
      {"Print with a rendered article", [](auto& w) { w.articlePaneExists = w.articleHtmlNonEmpty = true; },
       "File", "Print", true},
      {"Folder item on row 0 stays off", [](auto& w) { w.source = folder(0); }, "Folder", "Delete", false},
      {"Folder item on a folder row", [](auto& w) { w.source = folder(3); }, "Folder", "Delete", true},
      {"Folder New always", [](auto&) {}, "Folder", "New", true},
      {"Folder clear read only under the unread filter", [](auto& w) { w.source = folder(3); }, "Folder",
       "Clear Read Items", false},
      {"Folder clear read under the unread filter", [](auto& w) { w.source = folder(3), w.filterMode = 1; },
       "Folder", "Clear Read Items", true},
      {"Subscription item needs a feed", [](auto& w) { w.source = folder(3); }, "Subscription", "Delete",
       false},
      {"Subscription delete for a feed", [](auto& w) { w.source = feed(4); }, "Subscription", "Delete", true},
      {"Subscription delete not for a smart list", [](auto& w) { w.source = feed(1, true); }, "Subscription",
       "Delete", false},
      {"View Options off for twitter feeds", [](auto& w) { w.source = feed(4, false, "twitter"); },
       "Subscription", "View Options", false},
      {"View Options of a smart list follows the action row",
       [](auto& w) { w.source = feed(1, true), w.actionItem = article(0); }, "Subscription", "View Options",
       true},
      {"View Options of a smart list without action row", [](auto& w) { w.source = feed(1, true); },
       "Subscription", "View Options", false},
      {"Credentials need a login", [](auto& w) { w.source = feed(4); }, "Subscription", "Credentials", false},
      {"Resync feed needs iCloud", [](auto& w) { w.source = feed(4), w.cloudKit = true; }, "Subscription",
       "Resync", true},
      {"Item Next without an article", [](auto&) {}, "Item", "Next", true},
      {"mark above off on row 1", [](auto& w) { w.actionItem = article(1); }, "Item", "markAboveAsRead",
       false},
      {"mark above on row 2", [](auto& w) { w.actionItem = article(2); }, "Item", "markAboveAsRead", true},
      {"mark below off on the last row", [](auto& w) { w.actionItem = article(4); }, "Item",
       "markBelowAsRead", false},
      {"mark below on an inner row", [](auto& w) { w.actionItem = article(3); }, "Item", "markBelowAsUnread",
       true},
      {"Mark as Read titled for an unread article", [](auto& w) { w.actionItem = article(0); }, "Item",
       "Mark as Read", true, std::nullopt, QStringLiteral("Mark as Read")},
      {"Mark as Read titled at once for a read article", [](auto& w) { w.actionItem = article(0, true); },
       "Item", "Mark as Read", true, std::nullopt, QStringLiteral("Mark as Unread")},
      {"Mark as Favorite titled for a starred article",
       [](auto& w) { w.actionItem = article(0, false, true); }, "Item", "Mark as Favorite", true,
       std::nullopt, QStringLiteral("Mark as Unfavorite")},
      {"Copy Link needs a link", [](auto& w) { w.actionItem = article(0, false, false, false); }, "Item",
       "Copy Link", false},
      {"View Reader needs the article in the pane",
       [](auto& w) { w.actionItem = article(0), w.readerAvailable = true; }, "Item", "View Reader", false},
      {"SelectFeed under a smart list is shown and titled",
       [](auto& w) { w.source = feed(1, true), w.actionItem = article(0); }, "Item", "SelectFeed", true,
       std::nullopt, QStringLiteral("Select \u201CTide & Time\u201D in Sidebar"), false},
      {"SelectFeed under an ordinary feed is hidden",
       [](auto& w) { w.source = feed(4), w.actionItem = article(0); }, "Item", "SelectFeed", false,
       std::nullopt, std::nullopt, true},
      {"timeline mark above on a later section's first item",
       [](auto& w) {
         // The braces fill the timeline selection's fields in declaration order; the three
         // timeline mark cases differ only in these numbers and the command.
         w.layout = WindowLayout::Timeline, w.timelineItem = article(0);
         w.timelineSelection = {true, 1, 0, 3, 4};
       },
       "Item", "markAboveAsRead", true},
      {"timeline mark above on the very first item",
       [](auto& w) {
         w.layout = WindowLayout::Timeline, w.timelineItem = article(0);
         // Same item and layout as the case above but different selection numbers, and here mark
         // above must be off.
         w.timelineSelection = {true, 0, 0, 3, 4};
       },
       "Item", "markAboveAsRead", false},
      {"timeline mark below on the last item",
       [](auto& w) {
         w.layout = WindowLayout::Timeline, w.timelineItem = article(0);
         // With this selection the item counts as the last one, so mark below must be off.
         w.timelineSelection = {true, 2, 3, 3, 4};
       },
       "Item", "markBelowAsRead", false},
      {"timeline SelectFeed hidden",
       [](auto& w) { w.layout = WindowLayout::Timeline, w.timelineItem = article(0); }, "Item", "SelectFeed",
       false, std::nullopt, std::nullopt, true},
      {"timeline folder command needs a folder entry",
       [](auto& w) { w.layout = WindowLayout::Timeline, w.timelineEntry = feed(2); }, "Folder",
       "Mark All as Read", false},
      {"pictures disable everything outside View",
       [](auto& w) { w.layout = WindowLayout::Other, w.picturesShown = true; }, "File", "Find", false},
      {"pictures disable View items too",
       [](auto& w) { w.layout = WindowLayout::Other, w.picturesShown = true; }, "View", "Toggle Theme",
       false},
      {"video keeps Sort By", [](auto& w) { w.layout = WindowLayout::Other; }, "View", "Sort By", true},
      {"Sort By with an unknown child tag",
       [](auto&) {},
       "View",
       "Sort By",
       false,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       0,
       {0, 1, 4}},
      {"Sort By child ticks the date order", [](auto& w) { w.sortField = 0; }, "Sort By", "Sort 0", true,
       true},
      {"Sort By child ticks descending",
       [](auto& w) { w.sortDirection = 1; },
       "Sort By",
       "Sort 3",
       true,
       false,
       {},
       {},
       3},
      {"Zoom In at 37", [](auto& w) { w.fontSize = 37; }, "View", "Zoom In", true},
      {"Zoom In at 38", [](auto& w) { w.fontSize = 38; }, "View", "Zoom In", false},
      {"Zoom Out at 8", [](auto& w) { w.fontSize = 8; }, "View", "Zoom Out", false},
      {"Actual Size ticked at 12", [](auto&) {}, "View", "Actual Size", true, true},
      {"Group By for a smart list", [](auto& w) { w.source = feed(1, true); }, "View", "Group By", true},
      {"Group By not for an ordinary feed", [](auto& w) { w.source = feed(4); }, "View", "Group By", false},
      {"article alone hides SelectFeed", [](auto& w) { w.layout = WindowLayout::ArticleOnly; }, "Item",
       "SelectFeed", false, std::nullopt, std::nullopt, true},
  };
  // Each case starts from a fresh listWindow, so no setting leaks from one case into the next.
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    WindowSnapshot window = listWindow();
    // With five rows, the last row is 4: the cases expect mark below off there and on at row 3,
    // and mark above off at row 1 but on at row 2.
    entry.setUp(window);
    MenuItemRef item;
    item.parentIdentifier = QLatin1String(entry.parent);
    item.identifier = QLatin1String(entry.identifier);
    // Zoom cases set only fontSize: Zoom In must be on at 37 and off at 38, Zoom Out off at 8;
    // Actual Size uses the snapshot's default size, which the case name gives as 12.
    item.tag = entry.tag;
    item.childTags = entry.childTags;
    const MenuItemState state = validateMenuItem(item, window);
    EXPECT_EQ(state.enabled, entry.enabled);
    // Expectations left unset are not compared, so a case states only the part of the item's state
    // it is about.
    if (entry.checked) {
      EXPECT_EQ(state.checked, entry.checked);
    }
    if (entry.title) {
      EXPECT_EQ(state.title, entry.title);
    }
    if (entry.hidden) {
      EXPECT_EQ(state.hidden, entry.hidden);
    }
  }
}

// menuCommandFor maps parent and identifier to a command under one layout, with no snapshot
// involved.
TEST(MenuValidationTest, dispatchesByIdentifierAndParent) {
  struct Dispatch {
    WindowLayout layout;
    const char* parent;
    const char* identifier;
    MenuCommand command;
  };
  // In the timeline, markAboveAsUnread and Folder Delete map to None, and under ArticleOnly and
  // Other even Mark as Read maps to None.
  const std::vector<Dispatch> cases{
      {WindowLayout::List, "Subscription", "Search", MenuCommand::SearchFeed},
      {WindowLayout::List, "Folder", "Rename", MenuCommand::Rename},
      {WindowLayout::List, "Item", "Mark as Favorite", MenuCommand::ToggleStarred},
      // Only "Mark as Favorite" toggles the star; the read toggle answers to both of its titles.
      {WindowLayout::List, "Item", "Mark as Unread", MenuCommand::ToggleRead},
      {WindowLayout::List, "Item", "No Such Command", MenuCommand::None},
      {WindowLayout::List, "Item", "Copy Link", MenuCommand::CopyItemLink},
      {WindowLayout::List, "View", "Zoom In", MenuCommand::ZoomIn},
      {WindowLayout::List, "File", "Search", MenuCommand::SearchFeed},
      {WindowLayout::Timeline, "Item", "Copy Link", MenuCommand::CopyItemLink},
      {WindowLayout::Timeline, "Item", "markAboveAsUnread", MenuCommand::None},
      {WindowLayout::Timeline, "Item", "Something Else", MenuCommand::None},
      {WindowLayout::Timeline, "Item", "Float Full Screen", MenuCommand::FloatFullScreen},
      {WindowLayout::Timeline, "Folder", "Delete", MenuCommand::None},
      {WindowLayout::Timeline, "Subscription", "Next", MenuCommand::NextSource},
      {WindowLayout::ArticleOnly, "Item", "Mark as Read", MenuCommand::None},
      {WindowLayout::Other, "Item", "Mark as Read", MenuCommand::None},
  };
  // The trace joins parent and identifier so a failing row names its item.
  for (const Dispatch& entry : cases) {
    SCOPED_TRACE(std::string(entry.parent) + " / " + entry.identifier);
    MenuItemRef item;
    item.parentIdentifier = QLatin1String(entry.parent);
    item.identifier = QLatin1String(entry.identifier);
    EXPECT_EQ(menuCommandFor(item, entry.layout), entry.command);
  }
}

// Checks each command in every layout: the application's commands stay on everywhere, while window
// commands such as Find, Import and Mark as Read follow the layout.
TEST(MenuValidationTest, theApplicationsCommandsAreOnInEveryLayoutAndTheWindowsFollowIt) {
  struct Layout {
    const char* name;
    WindowLayout layout;
    bool picturesShown;
  };
  // Pictures and video share the Other layout and differ only in picturesShown.
  const Layout layouts[] = {{"split view", WindowLayout::List, false},
                            {"timeline", WindowLayout::Timeline, false},
                            {"article alone", WindowLayout::ArticleOnly, false},
                            {"pictures", WindowLayout::Other, true},
                            {"video", WindowLayout::Other, false}};
  struct Command {
    const char* parent;
    const char* identifier;
    // Each vector has one entry per layout, five in all, read by the same index as layouts.
    std::vector<bool> enabled;  // in the order of `layouts`
  };
  const std::vector<Command> commands{
      {"File", "Quit", {true, true, true, true, true}},
      {"File", "Settings", {true, true, true, true, true}},
      {"File", "Sync", {true, true, true, true, true}},
      {"Help", "About", {true, true, true, true, true}},
      {"File", "Find", {true, true, false, false, false}},
      {"File", "Import", {true, false, false, false, false}},
      {"Item", "Mark as Read", {true, true, false, false, false}},
  };
  for (const Command& command : commands) {
    MenuItemRef item;
    item.parentIdentifier = QLatin1String(command.parent);
    item.identifier = QLatin1String(command.identifier);
    for (std::size_t index = 0; index < std::size(layouts); ++index) {
      SCOPED_TRACE(std::string(command.identifier) + " in the " + layouts[index].name);
      // The window is rebuilt for each layout so a setting from one layout cannot carry into the
      // next.
      WindowSnapshot window = listWindow();
      window.layout = layouts[index].layout;
      window.picturesShown = layouts[index].picturesShown;
      // Both an action item and a timeline item are set, so item commands have an article in the
      // list and in the timeline alike.
      window.actionItem = article(1);
      window.timelineItem = article(0);
      EXPECT_EQ(validateMenuItem(item, window).enabled, command.enabled[index]);
    }
  }
}

// The floating window is checked from its own snapshot type and validator, not from the main
// window's.
TEST(MenuValidationTest, aFloatingWindowAnswersForItsOneArticleAndLeavesTheApplicationsCommandsOn) {
  struct FloatingCase {
    const char* name;
    std::function<void(FloatingSnapshot&)> setUp;
    const char* parent;
    const char* identifier;
    bool enabled;
    // As in the main table, the title is compared only when a case gives one.
    std::optional<QString> title = std::nullopt;
  };
  // This local lambda hides the file's article helper; it only sets hasItem on the floating
  // snapshot.
  auto article = [](FloatingSnapshot& w) { w.hasItem = true; };
  const std::vector<FloatingCase> cases{
      {"Quit without an article", [](auto&) {}, "File", "Quit", true},
      {"Sync in the pictures", [](auto& w) { w.articleShown = false; }, "File", "Sync", true},
      {"Mark as Read needs the article", [](auto&) {}, "Item", "Mark as Read", false},
      {"Mark as Read titled for a read article", [&](auto& w) { article(w), w.read = true; }, "Item",
       "Mark as Read", true, QStringLiteral("Mark as Unread")},
      {"Mark as Favorite titled for a starred article", [&](auto& w) { article(w), w.starred = true; },
       "Item", "Mark as Favorite", true, QStringLiteral("Mark as Unfavorite")},
      {"Mark as Favorite still works over the pictures", [&](auto& w) { article(w), w.articleShown = false; },
       "Item", "Mark as Favorite", true},
      {"Reader View with a reader", [&](auto& w) { article(w), w.readerAvailable = true; }, "Item",
       "View Reader", true},
      {"Reader View without a reader", [&](auto& w) { article(w); }, "Item", "View Reader", false},
      {"Reader View not over the video",
       [&](auto& w) { article(w), w.readerAvailable = true, w.articleShown = false; }, "Item", "View Reader",
       false},
      {"Pictures from the article", [](auto&) {}, "Item", "View Slideshow", true},
      {"Pictures not again over the pictures", [](auto& w) { w.articleShown = false; }, "Item",
       "View Slideshow", false},
      {"Print while the page loads", [&](auto& w) { article(w); }, "File", "Print", false},
      {"Print a rendered article", [&](auto& w) { article(w), w.htmlNonEmpty = true; }, "File", "Print",
       true},
      {"Print not over the pictures",
       [&](auto& w) { article(w), w.htmlNonEmpty = true, w.articleShown = false; }, "File", "Print", false},
      {"Copy Link", [](auto&) {}, "Item", "Copy Link", true},
      {"Share", [](auto&) {}, "Item", "Share", true},
      {"Theme", [](auto&) {}, "View", "Theme", true},
      {"the list's Next Article has no list here", [&](auto& w) { article(w); }, "Item", "Next", false},
      {"no identifier", [&](auto& w) { article(w); }, "Item", "#", false},
  };
  // Each case starts from a default FloatingSnapshot, so it has no article unless its setUp calls
  // article.
  for (const FloatingCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    FloatingSnapshot window;
    entry.setUp(window);
    MenuItemRef item;
    item.parentIdentifier = QLatin1String(entry.parent);
    item.identifier = QLatin1String(entry.identifier);
    // Reader View, Print and View Slideshow are expected off when articleShown is false, while
    // Mark as Favorite stays on there.
    const MenuItemState state = validateFloatingMenuItem(item, window);
    EXPECT_EQ(state.enabled, entry.enabled);
    if (entry.title) {
      EXPECT_EQ(state.title, entry.title);
    }
  }
}

// Every item a floating window's menus show does something there: the
// application's commands, a submenu, or a command of the floating window.
TEST(MenuValidationTest, everyItemOfTheFloatingWindowsMenusRuns) {
  // Counts the commands the floating window handles itself; entries with no menu, the
  // application's own commands and submenus are skipped.
  int own = 0;
  for (const WindowCommand& command : floatingWindowCommands()) {
    if (command.menu.isEmpty() || command.owner == CommandOwner::Application ||
        command.kind == WindowCommand::Kind::Submenu)
      continue;
    MenuItemRef item;
    item.parentIdentifier = command.menu;
    item.identifier = command.identifier;
    // The identifier is streamed so a failure names the item that has no command.
    EXPECT_NE(floatingCommandFor(item), FloatingCommand::None) << command.identifier.toStdString();
    ++own;
  }
  // At least six own commands must be checked, so the test fails if the list stops yielding any of
  // them.
  EXPECT_GE(own, 6);
}

}  // namespace
}  // namespace tidewell
