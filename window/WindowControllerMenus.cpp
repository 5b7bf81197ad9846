/*
 * Builds the menu bar from the windowCommands() table and keeps each item's enabled, checked,
 * title and visible state current each time a menu opens. Every QAction carries its command
 * identifier as object name, its tag as data, and "parentIdentifier" and "validated" as
 * properties. menuItemRef reads those fields back, so items are matched by identifier, never by
 * title. snapshot copies the window, settings, selected source and article into plain structs
 * through the factsOf helpers. validateMenus passes each validated item and that snapshot to
 * validateMenuItem. A triggered item runs its command's own function or goes to handleMenuItem.
 * The Theme and Font submenus are filled separately from the table.
 */
#include "window/WindowController.h"

#include "window/WindowControllerParts.h"

#include "platform/desktop/AppearanceMonitor.h"
#include "platform/desktop/ThemeIcons.h"
#include "window/ApplicationHooks.h"
#include "window/ArticleListPane.h"
#include "window/ArticlePane.h"
#include "window/DialogAppearance.h"
#include "window/DropDecision.h"
#include "window/FeedCounts.h"
#include "window/FloatWindowController.h"
#include "window/FontList.h"
#include "window/FrameGeometry.h"
#include "window/LinkPolicy.h"
#include "window/MediaViewerPane.h"
#include "window/PaneFactory.h"
#include "window/SheetPresenter.h"
#include "window/SourcesPane.h"
#include "window/SyncAlerts.h"
#include "window/ThemeColors.h"
#include "window/TimelinePane.h"
#include "window/UsageEvents.h"
#include "window/WindowCommands.h"
#include "window/WindowHooks.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/predicate/ObjectReference.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/OneShotTimer.h"
#include "refresh/ReachabilityManager.h"
#include "refresh/SyncManager.h"
#include "store/AddressRedaction.h"
#include "store/ArticlePresentation.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/NotificationNames.h"
#include "store/RemoteConfiguration.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "store/ViewState.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QSysInfo>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

namespace tidewell {

using namespace windowparts;

namespace {

// Removes mnemonic ampersands, so "&File" becomes "File".
QString plainTitle(QString text) {
  return text.remove(QLatin1Char('&'));
}

// With a null object, only the row is set and the kind keeps its default.
SourceFacts factsOf(ManagedObject* object, int row) {
  SourceFacts facts;
  facts.row = row;
  if (auto* feed = qobject_cast<Channel*>(object)) {
    facts.kind = SourceFacts::Kind::Feed;
    facts.system = feed->isSmartList();
    // A feed without a type gets an empty string, and one without authentication gets 0.
    facts.type = feed->type().value_or(QString());
    facts.authentication = feed->authentication().value_or(0);
  } else if (qobject_cast<Category*>(object)) {
    facts.kind = SourceFacts::Kind::Folder;
  } else if (object) {
    facts.kind = SourceFacts::Kind::Other;
  }
  if (object) {
    facts.markAllAsReadApplicable = StorageCommon::isMarkAllAsReadApplicable(object);
    facts.listHidesReadItems = StorageCommon::listHidesReadItems(object);
  }
  return facts;
}

// A null item gives default facts with exists false and no row.
ArticleFacts factsOf(Item* item, int row) {
  ArticleFacts facts;
  if (!item) return facts;
  facts.exists = true;
  facts.row = row;
  // Read and starred count as true whenever the optional has a value.
  facts.read = item->read().has_value();
  facts.starred = item->starred().has_value();
  // A link only counts when it is present and not empty.
  facts.hasLink = item->link() && !item->link()->isEmpty();
  if (Channel* feed = item->itemChannel()) facts.feedTitle = feed->title().value_or(QString());
  return facts;
}

}  // namespace

// The main menu: built from the command table, validated and dispatched.

void WindowController::buildMenus() {
  QMenuBar* bar = menuBar();
  QHash<QString, QMenu*> submenus;
  // The table must list a menu before its items. Parents are looked up by identifier as the
  // commands come.
  for (const WindowCommand& command : windowCommands()) {
    // Window commands are added to the window rather than the menu bar, so only their shortcuts
    // act.
    if (command.kind == WindowCommand::Kind::Window) {
      addAction(makeCommandAction(command, new QAction(command.title, this)));
      continue;
    }
    // A command with no parent menu becomes a top-level menu. Opening it revalidates every menu.
    if (command.menu.isEmpty()) {
      QMenu* created = bar->addMenu(command.title);
      created->setObjectName(command.identifier);
      menus_.insert(command.identifier, created);
      submenus.insert(command.identifier, created);
      connect(created, &QMenu::aboutToShow, this, &WindowController::validateMenus);
      continue;
    }
    QMenu* parent = submenus.value(command.menu);
    if (command.separatorBefore) parent->addSeparator();
    if (command.kind == WindowCommand::Kind::Submenu) {
      // The Share entry reuses the existing shareMenu_ rather than creating a new submenu.
      QMenu* created = command.identifier == QLatin1String("Share") ? parent->addMenu(shareMenu_)->menu()
                                                                    : parent->addMenu(command.title);
      QAction* holder = created->menuAction();
      holder->setObjectName(command.identifier);
      // Only submenus marked validated get the properties that let validateMenus enable or hide
      // them.
      if (command.validated) {
        holder->setProperty("parentIdentifier", command.menu);
        holder->setProperty("validated", true);
      }
      submenus.insert(command.identifier, created);
      continue;
    }
    makeCommandAction(command, parent->addAction(command.title));
  }
  buildThemeMenu(submenus.value(QStringLiteral("Theme")));
  buildFontMenu(submenus.value(QStringLiteral("Font")));
}

// An item is known by its identifier and its parent's, never by its title.
QAction* WindowController::makeCommandAction(const WindowCommand& command, QAction* action) {
  // The identifier becomes the object name, which menuItemRef and menuAction match on.
  action->setObjectName(command.identifier);
  action->setShortcut(command.shortcut);
  // Untagged actions keep invalid data. menuItemRef reads that as tag 0, and checkViewMenuItem
  // skips it.
  if (command.tag) action->setData(*command.tag);
  if (command.checkable) action->setCheckable(true);
  if (command.kind == WindowCommand::Kind::Window) {
    // The window's keys are switched on and off by the view they belong to.
    action->setEnabled(false);
    // The leave-article key is kept so the article view can switch it on and off.
    if (command.identifier == QLatin1String("leaveArticle")) leaveArticle_ = action;
  } else {
    action->setProperty("parentIdentifier", command.menu);
    action->setProperty("validated", command.validated);
  }
  // The application's commands answer from every window of the program,
  // floating article windows included.
  if (command.owner == CommandOwner::Application) action->setShortcutContext(Qt::ApplicationShortcut);
  // A command with its own function runs it. Otherwise handleMenuItem routes the item by its
  // reference.
  if (auto* run = command.run)
    connect(action, &QAction::triggered, this, [this, run] { run(*this); });
  else
    connect(action, &QAction::triggered, this, [this, action] { handleMenuItem(action); });
  return action;
}

void WindowController::buildThemeMenu(QMenu* themes) {
  auto* themeGroup = new QActionGroup(this);
  const char* themeTitles[] = {
      "Light", "Dark", "Follow System", "Light with Dark Sidebar", "Bright", "Follow System (Full Height)"};
  // Six themes. The data value is the theme number that setThemeFromMenu stores and applyTheme
  // checks against. The action group keeps one of them checked.
  for (int theme = 0; theme < 6; ++theme) {
    QAction* action = themes->addAction(QLatin1String(themeTitles[theme]));
    action->setObjectName(QStringLiteral("Theme %1").arg(theme));
    action->setData(theme);
    action->setCheckable(true);
    themeGroup->addAction(action);
    connect(action, &QAction::triggered, this, [this, theme] { setThemeFromMenu(theme); });
  }
  menus_.insert(QStringLiteral("Theme"), themes);
}

// The installed fonts, each known by "Font " and its name.
void WindowController::buildFontMenu(QMenu* fonts) {
  // Makes a validated entry under "Font" whose trigger passes the given name, not the shown title,
  // to handleFontSelection.
  auto item = [this, fonts](const QString& identifier, const QString& title, const QString& name) {
    QAction* action = fonts->addAction(title);
    action->setObjectName(identifier);
    action->setProperty("parentIdentifier", QStringLiteral("Font"));
    action->setProperty("validated", true);
    connect(action, &QAction::triggered, this, [this, name] { handleFontSelection(name); });
    return action;
  };
  for (const Font& font : Font::load()) {
    // Font entries are checkable so validation can mark the current family.
    QAction* choice = item(QStringLiteral("Font ") + font.name, font.menuTitle(), font.name);
    choice->setCheckable(true);
    // A family that is not installed would show as another one: it is listed, not offered.
    choice->setProperty("unavailable", !font.shownFamily());
  }
  fonts->addSeparator();
  // The name "Reset" matches the prefix test in handleFontSelection.
  item(QStringLiteral("Font Reset"), QStringLiteral("Reset"), QStringLiteral("Reset"));
  // The one command that opens the settings on their Reading tab; the others
  // show the tab last chosen.
  QAction* reading = fonts->addAction(QStringLiteral("Reading Settings…"));
  reading->setObjectName(QStringLiteral("Reading Settings"));
  reading->setProperty("parentIdentifier", QStringLiteral("Font"));
  reading->setProperty("validated", true);
  connect(reading, &QAction::triggered, this, [this] {
    // Nothing happens when no settings hook is installed.
    if (const auto& show = ApplicationHooks::shared().showSettings) show(this);
  });
}

// Among checkable View entries whose tag is in tags, only the one equal to tag is checked.
// Example: tags {1,2,3} and tag 2 check 2 and uncheck 1 and 3. Untagged entries are skipped.
void WindowController::checkViewMenuItem(int tag, const QList<int>& tags) {
  QMenu* view = menus_.value(QStringLiteral("View"));
  if (!view) return;
  for (QAction* action : view->actions())
    if (tags.contains(action->data().toInt()) && action->isCheckable() && action->data().isValid())
      action->setChecked(action->data().toInt() == tag);
}

void WindowController::updateShareMenu() {
  rebuildShareMenu();
}

// Fields missing from the action stay unset. For a submenu, the tags of its non-separator, tagged
// children are collected.
MenuItemRef WindowController::menuItemRef(const QAction* action) {
  MenuItemRef ref;
  if (!action->objectName().isEmpty()) ref.identifier = action->objectName();
  const QString parent = action->property("parentIdentifier").toString();
  if (!parent.isEmpty()) ref.parentIdentifier = parent;
  ref.tag = action->data().toInt();
  ref.title = plainTitle(action->text());
  if (QMenu* submenu = action->menu())
    for (const QAction* child : submenu->actions())
      if (!child->isSeparator() && child->data().isValid()) ref.childTags.push_back(child->data().toInt());
  return ref;
}

// Searches every menu under the menu bar and returns the first action matching both identifiers,
// or nullptr.
QAction* WindowController::menuAction(const QString& parentIdentifier, const QString& identifier) const {
  for (QMenu* menu : menuBar()->findChildren<QMenu*>())
    for (QAction* action : menu->actions())
      if (action->objectName() == identifier &&
          action->property("parentIdentifier").toString() == parentIdentifier)
        return action;
  return nullptr;
}

// Plain data lets validateMenuItem judge every item without reaching into widgets.
WindowSnapshot WindowController::snapshot() const {
  WindowSnapshot window;
  switch (content_) {
    case WindowContent::SplitView:
      window.layout = WindowLayout::List;
      break;
    case WindowContent::Timeline:
      window.layout = WindowLayout::Timeline;
      break;
    case WindowContent::ArticleAlone:
      window.layout = WindowLayout::ArticleOnly;
      break;
    // Pictures, video and any other content map to Other.
    default:
      window.layout = WindowLayout::Other;
  }
  window.picturesShown = content_ == WindowContent::Pictures;
  window.syncing = SyncManager::shared().syncing();
  Settings& settings = Settings::shared();
  window.cloudKit = settings.defaultUseCloudKit();
  ArticlePane* pane = visibleDetailViewController();
  window.articlePaneExists = pane != nullptr;
  window.articleHtmlNonEmpty = pane && !pane->currentHtml().isEmpty();
  window.sidebarExists = true;
  window.articleListExists = true;
  window.filterMode = settings.defaultFilterModus();
  window.source = factsOf(sources_->selectedObject(), sources_->selectedRow());
  window.actionItem = factsOf(list_->actionItem(), list_->actionRow());
  // True only when the list's action item is the same object the article pane shows.
  window.actionItem.shownInArticlePane =
      window.actionItem.exists && article_->currentItem() && article_->currentItem() == list_->actionItem();
  window.listRowCount = list_->rowCount();
  window.readerAvailable = readerAvailable_;
  window.imagesButtonEnabled = toolbarAction(QStringLiteral("Slideshow"))->isEnabled();
  window.fontSize = settings.defaultFontSize();
  window.fontName = settings.defaultFontName();
  window.sortField = StorageCommon::sortField();
  window.sortDirection = StorageCommon::sortDirection();
  // Timeline facts are filled only when a timeline exists. Its selected item is given row 0.
  if (timeline_) {
    window.timelineEntry = factsOf(channelListSource(), channelList_->currentIndex());
    window.timelineItem = factsOf(timeline_->selectedItem(), 0);
    window.timelineSelection = timeline_->selection();
  }
  return window;
}

void WindowController::validateMenus() {
  const WindowSnapshot window = snapshot();
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    for (QAction* action : menu->actions()) {
      if (!action->property("validated").toBool()) continue;
      const MenuItemState state = validateMenuItem(menuItemRef(action), window);
      // An unavailable font stays disabled whatever validation says.
      action->setEnabled(state.enabled && !action->property("unavailable").toBool());
      // Any item given a checked state becomes checkable so the mark shows.
      if (state.checked) {
        action->setCheckable(true);
        action->setChecked(*state.checked);
      }
      // Ampersands in computed titles are doubled so they show literally instead of becoming
      // mnemonics.
      if (state.title) action->setText(QString(*state.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
      if (state.hidden) action->setVisible(!*state.hidden);
    }
  }
  // Runs last, so the sidebar entry's title overrides any title validation gave it.
  updateSidebarToggleTitle();
}

}  // namespace tidewell
