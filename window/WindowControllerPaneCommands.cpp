/*
 * Carries out the menu commands that have no handler of their own. handleMenuItem turns the action
 * into a MenuItemRef and asks menuCommandFor for the command that fits the current layout.
 * runCommand then acts on it, and the menus are revalidated afterwards. Searching and font size
 * work in every layout. The timeline's commands go to the timeline pane. In the split view, items
 * under the "Item" menu go to the article list and all others to the sources pane. Other contents
 * ignore the remaining commands.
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

// Menu items without a handler of their own go to the pane that answers for
// them in the layout shown, as `menuCommandFor` names the pane command.

void WindowController::handleMenuItem(QAction* action) {
  const MenuItemRef ref = menuItemRef(action);
  runCommand(menuCommandFor(ref, snapshot().layout), ref);
  // The command may have changed selection, read state or settings, so enabled and checked states
  // are recomputed.
  validateMenus();
}

void WindowController::runCommand(MenuCommand command, const MenuItemRef& item) {
  if (command == MenuCommand::None) return;
  // Searching works whatever content is shown.
  if (command == MenuCommand::SearchFeed) {
    searchFeed();
    return;
  }
  Settings& settings = Settings::shared();
  switch (command) {
    // Font size commands work in every layout. Actual size sets 12, and zooming steps by one.
    case MenuCommand::ActualSize:
      settings.setDefaultFontSize(12);
      return;
    case MenuCommand::ZoomIn:
      settings.modifyDefaultFontSize([](qint64 size) { return size + 1; });
      return;
    case MenuCommand::ZoomOut:
      settings.modifyDefaultFontSize([](qint64 size) { return size - 1; });
      return;
    default:
      break;
  }
  if (content_ == WindowContent::Timeline) {
    runTimelineCommand(command);
    return;
  }
  // Pictures, video and the lone article take none of the remaining commands.
  if (content_ != WindowContent::SplitView) return;
  // The parent menu, not the command, decides between the article list and the sources. The same
  // command can belong to either.
  if (item.parentIdentifier == QLatin1String("Item"))
    runItemCommand(command, item);
  else
    runSourceCommand(command);
}

void WindowController::runSourceCommand(MenuCommand command) {
  using Command = SourcesPane::Command;
  switch (command) {
    case MenuCommand::MarkAllAsRead:
      markAllAsRead();
      break;
    case MenuCommand::ClearReadItems:
      sources_->perform(Command::ClearReadItems);
      break;
    case MenuCommand::NextSource:
      sources_->selectNextSource();
      break;
    case MenuCommand::PreviousSource:
      sources_->selectPreviousSource();
      break;
    case MenuCommand::ReloadFeed:
      // Reloading needs a connection. Without one, only a warning is shown.
      if (isConnected())
        sources_->perform(Command::ReloadFeed);
      else
        showNoNetworkWarning();
      break;
    case MenuCommand::ResyncFeed:
      sources_->perform(Command::Resync);
      break;
    case MenuCommand::DeleteFeed:
      sources_->perform(Command::DeleteFeed);
      break;
    case MenuCommand::OpenWebsite:
      sources_->perform(Command::OpenWebsite);
      break;
    case MenuCommand::StartSlideshow:
      sources_->perform(Command::StartSlideshow);
      break;
    case MenuCommand::CopySourceLink:
      sources_->perform(Command::CopyLink);
      break;
    case MenuCommand::CopyIcon:
      sources_->perform(Command::CopyIcon);
      break;
    case MenuCommand::SelectIcon:
      sources_->perform(Command::SelectIcon);
      break;
    case MenuCommand::Credentials:
      sources_->perform(Command::AuthenticateFeed);
      break;
    case MenuCommand::ViewOptions: {
      auto* feed = qobject_cast<Channel*>(sources_->selectedObject());
      // A regular feed shows its own options.
      if (feed && !feed->isSmartList()) {
        showViewOptions(feed);
      } else if (list_->actionRow() >= 0) {
        // A smart list: the options of the shown article's own feed.
        Item* shown = article_->currentItem();
        if (Channel* own = shown ? shown->itemChannel() : nullptr) showViewOptions(own);
      }
      break;
    }
    case MenuCommand::Rename:
      renameFolder();
      break;
    default:
      break;
  }
}

// The item reference is not used. The list acts on its own action item.
void WindowController::runItemCommand(MenuCommand command, const MenuItemRef&) {
  using Command = ArticleListPane::Command;
  switch (command) {
    case MenuCommand::Float:
      openFloatingItem(list_->actionItem(), false);
      break;
    case MenuCommand::FloatFullScreen:
      openFloatingItem(list_->actionItem(), true);
      break;
    case MenuCommand::ToggleRead:
      list_->perform(Command::ToggleRead);
      break;
    case MenuCommand::ToggleStarred:
      list_->perform(Command::ToggleStarred);
      break;
    case MenuCommand::MarkAboveAsRead:
      list_->perform(Command::MarkAboveAsRead);
      break;
    case MenuCommand::MarkAboveAsUnread:
      list_->perform(Command::MarkAboveAsUnread);
      break;
    case MenuCommand::MarkBelowAsRead:
      list_->perform(Command::MarkBelowAsRead);
      break;
    case MenuCommand::MarkBelowAsUnread:
      list_->perform(Command::MarkBelowAsUnread);
      break;
    case MenuCommand::NextItem:
      list_->selectNextItem(false);
      break;
    case MenuCommand::PreviousItem:
      list_->selectPreviousItem();
      break;
    case MenuCommand::OpenLink:
      list_->perform(Command::OpenLink);
      break;
    case MenuCommand::PreloadLink:
      list_->perform(Command::PreloadLink);
      break;
    case MenuCommand::CopyItemLink:
      list_->perform(Command::CopyLink);
      break;
    case MenuCommand::SelectFeedInSidebar:
      // Does nothing when there is no action item or it has no feed. Otherwise focus moves to the
      // sidebar as well.
      if (Item* item = list_->actionItem())
        if (Channel* feed = item->itemChannel()) {
          sources_->selectSource(feed);
          sources_->focusTarget()->setFocus();
        }
      break;
    default:
      break;
  }
}

void WindowController::runTimelineCommand(MenuCommand command) {
  // Without a timeline pane, every command is ignored.
  if (!timeline_) return;
  using Command = TimelinePane::Command;
  // The selected item is read once, before any command can change the selection.
  Item* item = timeline_->selectedItem();
  switch (command) {
    case MenuCommand::MarkAllAsRead:
      timeline_->perform(Command::MarkAllAsRead);
      break;
    case MenuCommand::ClearReadItems: {
      // A stored value of 1 sets the third argument and 0 sets the fourth. Any other value passes
      // both as false.
      const qint64 action = defaults().integerForKey(QStringLiteral("defaultActionAfterClearingReadItems"));
      ManagedObject* source = channelListSource();
      timeline_->loadTimeline(source, StorageCommon::itemListPredicate(source), action == 1, action == 0);
      break;
    }
    case MenuCommand::NextSource:
      timeline_->perform(Command::SelectNextFeed);
      break;
    case MenuCommand::PreviousSource:
      timeline_->perform(Command::SelectPreviousFeed);
      break;
    case MenuCommand::ToggleRead:
      timeline_->perform(Command::ToggleRead);
      break;
    case MenuCommand::ToggleStarred:
      timeline_->perform(Command::ToggleStarred);
      break;
    case MenuCommand::OpenLink:
      timeline_->perform(Command::OpenLink);
      break;
    case MenuCommand::PreloadLink:
      timeline_->perform(Command::PreloadLink);
      break;
    case MenuCommand::MarkAboveAsRead:
      timeline_->perform(Command::MarkAboveAsRead);
      break;
    case MenuCommand::MarkBelowAsRead:
      timeline_->perform(Command::MarkBelowAsRead);
      break;
    case MenuCommand::Float:
    case MenuCommand::FloatFullScreen:
      // Floating needs a selected item. The full-screen flag follows which of the two commands was
      // chosen.
      if (item) openFloatingItem(item, command == MenuCommand::FloatFullScreen);
      break;
    case MenuCommand::CopyItemLink:
      // The timeline's "Copy Link" copies the link, as everywhere else.
      if (item && item->link()) QApplication::clipboard()->setText(*item->link());
      break;
    default:
      break;
  }
}

}  // namespace tidewell
