/*
 * Decides each menu item's enabled state, check mark, title and visibility from a snapshot of the
 * window, and maps items to the commands the window carries out. validateMenuItem looks the item
 * up in the command table to find its owner, then calls that owner's rule function. That function
 * branches on the layout and passes the item on to the list, timeline, article-alone, source or
 * View rules. Floating windows have their own smaller validator and command map. Items are told
 * apart only by identifier and parent identifier, and each function computes its result from its
 * arguments alone.
 */
#include "window/MenuValidation.h"

namespace tidewell {

namespace {

using Kind = SourceFacts::Kind;

// Starts from a default state, so checked, title and hidden stay unset unless a rule sets them.
MenuItemState enabledIf(bool enabled) {
  MenuItemState state;
  state.enabled = enabled;
  return state;
}

// True both for the children of the menu and for the item that holds it, so a submenu's own entry
// follows the same rule as its children.
bool inMenu(const MenuItemRef& item, const QString& menu) {
  return item.parentIdentifier == menu || item.identifier == menu;
}

// The rules of one article: the same in the list and in the timeline. Titles are
// written here, at validation time, so a menu never shows the previous article's.
MenuItemState articleRules(const QString& identifier, const ArticleFacts& article,
                           const WindowSnapshot& window) {
  // Read and favorite are on for any article; only their titles flip with its state, e.g. a read
  // article shows "Mark as Unread".
  if (identifier == QLatin1String("Mark as Read")) {
    MenuItemState state = enabledIf(true);
    state.title = article.read ? QStringLiteral("Mark as Unread") : QStringLiteral("Mark as Read");
    return state;
  }
  if (identifier == QLatin1String("Mark as Favorite")) {
    MenuItemState state = enabledIf(true);
    state.title = article.starred ? QStringLiteral("Mark as Unfavorite") : QStringLiteral("Mark as Favorite");
    return state;
  }
  if (identifier == QLatin1String("Float") || identifier == QLatin1String("Float Full Screen"))
    return enabledIf(true);
  // Reader view needs the window to offer it and this article to be the one shown in the article
  // pane.
  if (identifier == QLatin1String("View Reader"))
    return enabledIf(window.readerAvailable && article.shownInArticlePane);
  if (identifier == QLatin1String("View Slideshow")) return enabledIf(window.imagesButtonEnabled);
  // Commands that work on the article's address need the article to have a link; any identifier
  // not named in this function is disabled.
  static const QStringList linkCommands{"Share", "Copy Link", "View Original", "Open Link in Safari",
                                        "Preload in Safari"};
  if (linkCommands.contains(identifier)) return enabledIf(article.hasLink);
  return enabledIf(false);
}

// The View menu's rules that hold whatever the layout; each owner asks for its own items.
MenuItemState viewRules(const MenuItemRef& item, const WindowSnapshot& window) {
  // Most View items work only in the list layout, so the timeline and article-alone layouts
  // disable them.
  const bool list = window.layout == WindowLayout::List;
  const QString& id = item.identifier;
  if (id == QLatin1String("Sidebar")) return enabledIf(list);
  if (id == QLatin1String("Actual Size")) {
    MenuItemState state = enabledIf(list);
    // Actual Size is checked only at font size 12, the same value WindowSnapshot starts with.
    state.checked = window.fontSize == 12;
    return state;
  }
  // Zoom In stays on up to 37 and Zoom Out above 8, so at 38 only Zoom Out is on and at 8 only
  // Zoom In.
  if (id == QLatin1String("Zoom In")) return enabledIf(window.fontSize <= 37 && list);
  if (id == QLatin1String("Zoom Out")) return enabledIf(window.fontSize > 8 && list);
  if (id == QLatin1String("Sort By")) {
    // The Sort By holder is disabled if any child carries a tag outside 0 to 3, the only tags
    // sortByChild knows; otherwise it is off only while pictures are shown.
    for (int tag : item.childTags)
      if (tag < 0 || tag > 3) return enabledIf(false);
    return enabledIf(!window.picturesShown);
  }
  if (id == QLatin1String("Group By")) {
    const SourceFacts& source = window.source;
    // Grouping applies only to folders and smart-list feeds, and it needs a sidebar selection (row
    // -1 means none).
    const bool groupable = source.kind == Kind::Folder || (source.kind == Kind::Feed && source.system);
    return enabledIf(list && source.row != -1 && groupable);
  }
  if (id == QLatin1String("Font")) return enabledIf(list);
  // Any other View item is off only while pictures are shown, whatever the layout.
  return enabledIf(!window.picturesShown);
}

MenuItemState sortByChild(const MenuItemRef& item, const WindowSnapshot& window) {
  MenuItemState state = enabledIf(!window.picturesShown);
  // Tags 0 and 1 pick the sort field and tags 2 and 3 the direction, so two items can be checked
  // at once: sortField 1 with sortDirection 0 checks tags 1 and 3. Any other tag is disabled.
  switch (item.tag) {
    case 0:
      state.checked = window.sortField == 0;
      break;
    case 1:
      state.checked = window.sortField == 1;
      break;
    case 2:
      state.checked = window.sortDirection == 1;
      break;
    case 3:
      state.checked = window.sortDirection == 0;
      break;
    default:
      state.enabled = false;
  }
  return state;
}

MenuItemState folderRules(const QString& id, const SourceFacts& folder, const WindowSnapshot& window) {
  // In a folder, Clear Read Items depends on the window's filter mode being 1, not on the folder;
  // any other folder command is on.
  if (id == QLatin1String("Clear Read Items")) return enabledIf(window.filterMode == 1);
  if (id == QLatin1String("Mark All as Read")) return enabledIf(folder.markAllAsReadApplicable);
  return enabledIf(true);
}

MenuItemState subscriptionRules(const QString& id, const SourceFacts& feed, const WindowSnapshot& window) {
  if (id == QLatin1String("Mark All as Read")) return enabledIf(feed.markAllAsReadApplicable);
  if (id == QLatin1String("Clear Read Items")) return enabledIf(feed.listHidesReadItems);
  if (id == QLatin1String("Next") || id == QLatin1String("Previous")) return enabledIf(true);
  if (id == QLatin1String("View Options")) {
    // For a regular feed, View Options is off only for twitter feeds; for a smart list, it needs
    // an article in the list's action row.
    if (!feed.system) return enabledIf(feed.type != QLatin1String("twitter"));
    return enabledIf(window.actionItem.row >= 0);
  }
  // Credentials is offered only for feeds whose authentication value is above 0.
  if (id == QLatin1String("Credentials")) return enabledIf(feed.authentication > 0);
  // Resync needs a regular feed, the cloudKit flag set and no sync running.
  if (id == QLatin1String("Resync")) return enabledIf(!feed.system && window.cloudKit && !window.syncing);
  // Any command not named above, such as Delete or Rename, is on only for regular feeds, never for
  // smart lists.
  return enabledIf(!feed.system);
}

MenuItemState selectFeedRule(const QString& id, const WindowSnapshot& window) {
  const SourceFacts& source = window.source;
  // Without a sidebar selection of a folder or feed, the item falls back to the article rules,
  // which disable an identifier they don't know, such as SelectFeed.
  if (source.row < 0 || source.kind == Kind::None || source.kind == Kind::Other)
    return articleRules(id, window.actionItem, window);
  MenuItemState state;
  // Folders and smart lists show the item, titled with the action row's feed name when there is
  // one; a regular feed's selection hides it and leaves it disabled.
  if ((source.kind == Kind::Feed && source.system) || source.kind == Kind::Folder) {
    state.hidden = false;
    state.enabled = true;
    if (id == QLatin1String("SelectFeed") && !window.actionItem.feedTitle.isEmpty())
      state.title = QStringLiteral("Select \u201C%1\u201D in Sidebar").arg(window.actionItem.feedTitle);
    return state;
  }
  state.hidden = true;
  return state;
}

// The article list's action row: the list's own commands and the article ones.
MenuItemState listItemRules(const QString& id, const WindowSnapshot& window) {
  // Next and Previous work even without a list or an action row; every other item needs both.
  if (id == QLatin1String("Next") || id == QLatin1String("Previous")) return enabledIf(true);
  if (!window.articleListExists || !window.actionItem.exists) return enabledIf(false);
  const int row = window.actionItem.row;
  // Marking above needs the action row to be at row 2 or later. Marking below needs a row before
  // the last, e.g. rows 0 to 8 when the list has 10 rows.
  if (id.startsWith(QLatin1String("markAboveAs"))) return enabledIf(row >= 2);
  if (id.startsWith(QLatin1String("markBelowAs")))
    return enabledIf(row >= 0 && row < window.listRowCount - 1);
  // Any identifier starting with SelectFeed goes to the sidebar-dependent rule.
  if (id.startsWith(QLatin1String("SelectFeed"))) return selectFeedRule(id, window);
  return articleRules(id, window.actionItem, window);
}

// The timeline's selected article: the grid's own commands and the article ones.
MenuItemState timelineItemRules(const QString& id, const WindowSnapshot& window) {
  // Without a timeline article every item is off, Next and Previous included.
  if (!window.timelineItem.exists) return enabledIf(false);
  const TimelineSelection& selection = window.timelineSelection;
  // Unlike in the list, reader view here depends only on its being available, not on the article
  // pane.
  if (id == QLatin1String("View Reader")) return enabledIf(window.readerAvailable);
  if (id == QLatin1String("markAboveAsRead")) {
    if (!selection.exists) return enabledIf(false);
    // Marking above is possible unless the selection is the first item of the first section.
    return enabledIf(selection.item >= 1 || selection.section > 0);
  }
  if (id == QLatin1String("markBelowAsRead")) {
    if (!selection.exists) return enabledIf(false);
    // Marking below is possible from any section but the last; in the last, only before its final
    // item, e.g. with 6 items, item 4 yes and item 5 no.
    if (selection.section < selection.sectionCount - 1) return enabledIf(true);
    return enabledIf(selection.item < selection.itemsInLastSection - 1);
  }
  // SelectFeed items are hidden and left disabled in the timeline.
  if (id.startsWith(QLatin1String("SelectFeed"))) {
    MenuItemState state;
    state.hidden = true;
    return state;
  }
  return articleRules(id, window.timelineItem, window);
}

// The article shown alone: only what its toolbar offers.
MenuItemState articleAloneRules(const QString& id, const WindowSnapshot& window) {
  // Print needs article HTML, while reader and slideshow follow the window's flags.
  if (id == QLatin1String("Print")) return enabledIf(window.articleHtmlNonEmpty);
  if (id == QLatin1String("View Reader")) return enabledIf(window.readerAvailable);
  if (id == QLatin1String("View Slideshow")) return enabledIf(window.imagesButtonEnabled);
  // Everything else is disabled, and SelectFeed items are also hidden.
  MenuItemState state;
  if (id.startsWith(QLatin1String("SelectFeed"))) state.hidden = true;
  return state;
}

// One validator per owner: each answers only for the commands the table gives it.

MenuItemState applicationRules(const MenuItemRef&, const WindowSnapshot&) {
  // Application commands are on in every layout.
  return enabledIf(true);
}

// The views, filters, files, sheets and searches follow the layout shown; so do
// items the table does not hold (the installed fonts, an item without identifier).
MenuItemState windowRules(const MenuItemRef& item, const WindowSnapshot& window) {
  const QString& id = item.identifier;
  // View and Font children are decided before the layout switch, so the section and layout rules
  // below never see them.
  if (item.parentIdentifier == QLatin1String("View")) return viewRules(item, window);
  if (item.parentIdentifier == QLatin1String("Font")) {
    MenuItemState state = enabledIf(window.layout == WindowLayout::List);
    // By identifier: the title of the system font's entry names the family it stands for.
    state.checked = id == QStringLiteral("Font ") + window.fontName;
    return state;
  }
  switch (window.layout) {
    case WindowLayout::List:
      // In the list, File items and Find are on, except Resync All, which needs the cloudKit flag
      // and no sync running.
      if (inMenu(item, QStringLiteral("File")) || id == QLatin1String("Find")) {
        if (id == QLatin1String("Resync All")) return enabledIf(!window.syncing && window.cloudKit);
        return enabledIf(true);
      }
      // Of the window-owned Folder and Subscription items, only New is on, plus Search for
      // subscriptions.
      if (inMenu(item, QStringLiteral("Folder"))) return enabledIf(id == QLatin1String("New"));
      if (inMenu(item, QStringLiteral("Subscription")))
        return enabledIf(id == QLatin1String("New") || id == QLatin1String("Search"));
      // Item children in the list go to the action-row rules; any other window item is off there.
      if (inMenu(item, QStringLiteral("Item"))) return listItemRules(id, window);
      return enabledIf(false);
    case WindowLayout::Timeline:
      // The timeline keeps Find, turns off Folder and Subscription children, and sends everything
      // else to the selected article's rules.
      if (id == QLatin1String("Find")) return enabledIf(true);
      if (item.parentIdentifier == QLatin1String("Folder") ||
          item.parentIdentifier == QLatin1String("Subscription"))
        return enabledIf(false);
      return timelineItemRules(id, window);
    case WindowLayout::ArticleOnly:
      return articleAloneRules(id, window);
    case WindowLayout::Other:
      break;
  }
  // The Other layout disables every window item.
  return enabledIf(false);
}

// The sidebar's selection, or the timeline pop-up's entry while the timeline shows.
MenuItemState sourceRules(const MenuItemRef& item, const WindowSnapshot& window) {
  const QString& id = item.identifier;
  // Folder children are checked against a folder; every other item is checked against a feed.
  const bool folderMenu = item.parentIdentifier == QLatin1String("Folder");
  switch (window.layout) {
    case WindowLayout::List: {
      const SourceFacts& source = window.source;
      if (folderMenu) {
        // A folder needs a row above 0, so a folder at row 0 gets nothing enabled, while a feed
        // only needs a row other than -1.
        if (!window.sidebarExists || source.row <= 0 || source.kind != Kind::Folder) return enabledIf(false);
        return folderRules(id, source, window);
      }
      if (!window.sidebarExists || source.row == -1 || source.kind != Kind::Feed) return enabledIf(false);
      return subscriptionRules(id, source, window);
    }
    case WindowLayout::Timeline: {
      const SourceFacts& entry = window.timelineEntry;
      // In the timeline, the pop-up's entry must match the menu: a folder for Folder items and a
      // feed for the rest.
      if (entry.kind != (folderMenu ? Kind::Folder : Kind::Feed)) return enabledIf(false);
      if (id == QLatin1String("Mark All as Read")) return enabledIf(entry.markAllAsReadApplicable);
      if (id == QLatin1String("Clear Read Items")) return enabledIf(entry.listHidesReadItems);
      if (id == QLatin1String("Next") || id == QLatin1String("Previous")) return enabledIf(true);
      // The pop-up answers only those; the rest are asked of the timeline's article.
      return timelineItemRules(id, window);
    }
    case WindowLayout::ArticleOnly:
      return articleAloneRules(id, window);
    case WindowLayout::Other:
      break;
  }
  return enabledIf(false);
}

// The article list's order and grouping, its action row, or the timeline's grid.
MenuItemState listRules(const MenuItemRef& item, const WindowSnapshot& window) {
  // View and Sort By children are decided before the layout; the rest follow the pane the layout
  // shows.
  if (item.parentIdentifier == QLatin1String("View")) return viewRules(item, window);
  if (item.parentIdentifier == QLatin1String("Sort By")) return sortByChild(item, window);
  switch (window.layout) {
    case WindowLayout::List:
      return listItemRules(item.identifier, window);
    case WindowLayout::Timeline:
      return timelineItemRules(item.identifier, window);
    case WindowLayout::ArticleOnly:
      return articleAloneRules(item.identifier, window);
    case WindowLayout::Other:
      break;
  }
  return enabledIf(false);
}

// The article shown or chosen: the list's action row, the timeline's selection
// or the article shown alone.
MenuItemState articleOwnerRules(const MenuItemRef& item, const WindowSnapshot& window) {
  const QString& id = item.identifier;
  if (item.parentIdentifier == QLatin1String("View")) return viewRules(item, window);
  switch (window.layout) {
    case WindowLayout::List:
      // In the list, File items owned by the article need an article pane with non-empty HTML.
      if (inMenu(item, QStringLiteral("File")))
        return enabledIf(window.articlePaneExists && window.articleHtmlNonEmpty);
      return listItemRules(id, window);
    case WindowLayout::Timeline:
      return timelineItemRules(id, window);
    case WindowLayout::ArticleOnly:
      return articleAloneRules(id, window);
    case WindowLayout::Other:
      break;
  }
  return enabledIf(false);
}

// Commands that exist only while the timeline's article is shown.
MenuItemState timelineRules(const MenuItemRef&, const WindowSnapshot& window) {
  // Enabled only in the article-alone layout, whatever the item.
  return enabledIf(window.layout == WindowLayout::ArticleOnly);
}

using OwnerRules = MenuItemState (*)(const MenuItemRef&, const WindowSnapshot&);

// Maps each owner to its rule function; a value outside the enum falls back to the window's rules.
OwnerRules rulesOf(CommandOwner owner) {
  switch (owner) {
    case CommandOwner::Application:
      return applicationRules;
    case CommandOwner::Window:
      return windowRules;
    case CommandOwner::Source:
      return sourceRules;
    case CommandOwner::List:
      return listRules;
    case CommandOwner::Article:
      return articleOwnerRules;
    case CommandOwner::Timeline:
      return timelineRules;
  }
  return windowRules;
}

}  // namespace

CommandOwner commandOwner(const MenuItemRef& item) {
  // The item is looked up by parent and identifier together; items missing from the table belong
  // to the window.
  const WindowCommand* command = findWindowCommand(item.parentIdentifier, item.identifier);
  return command ? command->owner : CommandOwner::Window;
}

MenuItemState validateMenuItem(const MenuItemRef& item, const WindowSnapshot& window) {
  return rulesOf(commandOwner(item))(item, window);
}

MenuItemState validateFloatingMenuItem(const MenuItemRef& item, const FloatingSnapshot& window) {
  // The application's commands are the main window's own, in every window.
  if (commandOwner(item) == CommandOwner::Application) return enabledIf(true);
  const QString& id = item.identifier;
  // An item without identifier is always off in a floating window.
  if (id == QLatin1String("#")) return enabledIf(false);
  // Read and favorite need the window's article and flip their titles with its state; reader view
  // also needs the article, not its media, to be shown.
  if (window.hasItem) {
    if (id == QLatin1String("Mark as Favorite")) {
      MenuItemState state = enabledIf(true);
      state.title =
          window.starred ? QStringLiteral("Mark as Unfavorite") : QStringLiteral("Mark as Favorite");
      return state;
    }
    if (id == QLatin1String("Mark as Read")) {
      MenuItemState state = enabledIf(true);
      state.title = window.read ? QStringLiteral("Mark as Unread") : QStringLiteral("Mark as Read");
      return state;
    }
    if (id == QLatin1String("View Reader") && window.readerAvailable && window.articleShown)
      return enabledIf(true);
  }
  // Slideshow and Print need the article itself to be the content, and Print also needs its HTML.
  if (window.articleShown) {
    if (id == QLatin1String("View Slideshow")) return enabledIf(true);
    if (id == QLatin1String("Print") && window.htmlNonEmpty) return enabledIf(true);
  }
  // Share, Copy Link and Theme are on even without an article.
  if (id == QLatin1String("Share") || id == QLatin1String("Copy Link") || id == QLatin1String("Theme"))
    return enabledIf(true);
  return enabledIf(false);
}

FloatingCommand floatingCommandFor(const MenuItemRef& item) {
  // Items are matched by identifier alone, whatever their parent; an identifier not listed maps to
  // None.
  static const std::vector<std::pair<QString, FloatingCommand>> table{
      {"Mark as Favorite", FloatingCommand::ToggleStarred},
      {"Mark as Read", FloatingCommand::ToggleRead},
      {"View Reader", FloatingCommand::ToggleReader},
      {"View Slideshow", FloatingCommand::Pictures},
      {"Copy Link", FloatingCommand::CopyLink},
      {"Print", FloatingCommand::Print},
  };
  for (const auto& [identifier, command] : table)
    if (identifier == item.identifier) return command;
  return FloatingCommand::None;
}

namespace {

MenuCommand sourceCommand(const QString& id) {
  // Folder and Subscription children share this table; an identifier not listed gives None.
  static const std::vector<std::pair<QString, MenuCommand>> table{
      {"Search", MenuCommand::SearchFeed},
      {"Mark All as Read", MenuCommand::MarkAllAsRead},
      {"Clear Read Items", MenuCommand::ClearReadItems},
      {"Next", MenuCommand::NextSource},
      {"Previous", MenuCommand::PreviousSource},
      {"Reload Entire Feed", MenuCommand::ReloadFeed},
      {"Resync", MenuCommand::ResyncFeed},
      {"Delete", MenuCommand::DeleteFeed},
      {"Website", MenuCommand::OpenWebsite},
      {"Slideshow", MenuCommand::StartSlideshow},
      {"Copy Link", MenuCommand::CopySourceLink},
      {"Copy Icon", MenuCommand::CopyIcon},
      {"Select Icon", MenuCommand::SelectIcon},
      {"View Options", MenuCommand::ViewOptions},
      {"Credentials", MenuCommand::Credentials},
      {"Rename", MenuCommand::Rename},
  };
  for (const auto& [identifier, command] : table)
    if (identifier == id) return command;
  return MenuCommand::None;
}

// Unknown identifiers do nothing: only "Mark as Favorite" toggles the star.
MenuCommand itemCommand(const QString& id) {
  // Both the Mark as Read and Mark as Unread identifiers map to ToggleRead; Next and Previous here
  // move between articles, unlike the source table's entries.
  static const std::vector<std::pair<QString, MenuCommand>> table{
      {"Float", MenuCommand::Float},
      {"Float Full Screen", MenuCommand::FloatFullScreen},
      {"Mark as Read", MenuCommand::ToggleRead},
      {"Mark as Unread", MenuCommand::ToggleRead},
      {"Mark as Favorite", MenuCommand::ToggleStarred},
      {"markAboveAsRead", MenuCommand::MarkAboveAsRead},
      {"markAboveAsUnread", MenuCommand::MarkAboveAsUnread},
      {"markBelowAsRead", MenuCommand::MarkBelowAsRead},
      {"markBelowAsUnread", MenuCommand::MarkBelowAsUnread},
      {"Next", MenuCommand::NextItem},
      {"Previous", MenuCommand::PreviousItem},
      {"Open Link in Safari", MenuCommand::OpenLink},
      {"Preload in Safari", MenuCommand::PreloadLink},
      {"Copy Link", MenuCommand::CopyItemLink},
      {"SelectFeed", MenuCommand::SelectFeedInSidebar},
  };
  for (const auto& [identifier, command] : table)
    if (identifier == id) return command;
  return MenuCommand::None;
}

MenuCommand listCommand(const MenuItemRef& item) {
  const QString& parent = item.parentIdentifier;
  const QString& id = item.identifier;
  // In the list, the parent decides which table is read; View yields only the size and zoom
  // commands, and File yields only Search.
  if (parent == QLatin1String("Subscription") || parent == QLatin1String("Folder")) return sourceCommand(id);
  if (parent == QLatin1String("Item")) return itemCommand(id);
  if (parent == QLatin1String("View")) {
    if (id == QLatin1String("Actual Size")) return MenuCommand::ActualSize;
    if (id == QLatin1String("Zoom In")) return MenuCommand::ZoomIn;
    if (id == QLatin1String("Zoom Out")) return MenuCommand::ZoomOut;
  }
  if (parent == QLatin1String("File") && id == QLatin1String("Search")) return MenuCommand::SearchFeed;
  return MenuCommand::None;
}

MenuCommand timelineCommand(const MenuItemRef& item) {
  const QString& parent = item.parentIdentifier;
  const QString& id = item.identifier;
  // The timeline reuses the list's tables but keeps only a subset, so, for example, Delete under
  // Subscription gives None.
  if (parent == QLatin1String("Subscription") || parent == QLatin1String("Folder")) {
    const MenuCommand command = sourceCommand(id);
    switch (command) {
      case MenuCommand::MarkAllAsRead:
      case MenuCommand::ClearReadItems:
      case MenuCommand::NextSource:
      case MenuCommand::PreviousSource:
        return command;
      default:
        return MenuCommand::None;
    }
  }
  if (parent != QLatin1String("Item")) return MenuCommand::None;
  const MenuCommand command = itemCommand(id);
  // Of the item commands, the unread variants, Next, Previous and SelectFeed drop to None here.
  switch (command) {
    case MenuCommand::ToggleRead:
    case MenuCommand::ToggleStarred:
    case MenuCommand::OpenLink:
    case MenuCommand::PreloadLink:
    case MenuCommand::MarkAboveAsRead:
    case MenuCommand::MarkBelowAsRead:
    case MenuCommand::Float:
    case MenuCommand::FloatFullScreen:
    case MenuCommand::CopyItemLink:
      return command;
    default:
      return MenuCommand::None;
  }
}

}  // namespace

MenuCommand menuCommandFor(const MenuItemRef& item, WindowLayout layout) {
  // Only the list and timeline layouts map items to commands; ArticleOnly and Other give None.
  switch (layout) {
    case WindowLayout::List:
      return listCommand(item);
    case WindowLayout::Timeline:
      return timelineCommand(item);
    default:
      return MenuCommand::None;
  }
}

}  // namespace tidewell
