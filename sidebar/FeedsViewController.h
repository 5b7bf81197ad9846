#pragma once

#include "window/SourcesPane.h"

#include "platform/objectstore/ObjectID.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OneShotTimer.h"

#include <QPointer>
#include <QSet>

#include <atomic>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QMessageBox;
class QToolButton;

namespace tidewell {

class Category;
class Channel;
class Clock;
class FeedCellDelegate;
class FeedsOutlineView;
class ManagedObjectContext;
class SidebarModel;

// The sources sidebar: smart lists, folders and feeds with their counters, the
// filter buttons and the sync button, the per-source commands, context menus
// and drag and drop. It reads the view context and changes the store only
// through the local-change operations.
class FeedsViewController : public SourcesPane {
  Q_OBJECT
 public:
  explicit FeedsViewController(QWidget* parent = nullptr, Clock& clock = Clock::system(),
                               NotificationCenter& center = NotificationCenter::defaultCenter());
  ~FeedsViewController() override;

  ManagedObject* selectedObject() const override;
  int selectedRow() const override;
  bool selectSource(ManagedObject* source) override;
  void refetchOutline(int filter) override;
  void refreshOutline() override;
  void selectNextSource() override;
  void selectPreviousSource() override;
  void perform(Command command) override;
  void setSyncing(bool syncing) override;
  void applyTheme(const ThemeColors& colors) override;
  QWidget* focusTarget() override;

  // Restarts the one-second wait before a refetch; store notifications land here.
  void refreshFeeds() override;
  // Makes the counters of the selection and of the smart lists redraw.
  void refreshCounters();
  void showRawSource();
  void startSlideshow();
  void sortFolders();
  void sortFeeds();
  void renameSelection();

  // The context menu of a row (none for "Smart Filters" and empty space), made
  // anew and validated; the caller owns it.
  QMenu* contextMenuFor(const QModelIndex& index);
  // Whether the item of that title or identifier is enabled for the selection.
  bool validate(const QString& title, const QString& identifier) const;

  FeedsOutlineView* outlineView() const { return outline_; }
  SidebarModel* model() const { return model_; }

  // Drag and drop, answered for the outline.
  bool startDrag(const QModelIndex& index);
  void endDrag();
  bool validateDrop(int row, const QModelIndex& parent) const;
  bool acceptDrop(int row, const QModelIndex& parent);

 signals:
  // After every refetch of the outline.
  void outlineRefetched();

 protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A start reads the first sources only, as many as the tallest window shows;
  // the rest follow right after the first paint (or at once when a source among
  // them is asked for).
  static constexpr int kFirstSources = 150;

  void buildWidgets();
  void observeStore(NotificationCenter& center);
  void refetchNow();
  // Reads the sources a start left out, if it did: right after the first paint, or now.
  void completeAfterPaint();
  void completeOutline();
  const ManagedObject* readingFeed() const;
  void restoreFolderExpansion();
  void launchSelection();
  // The source stored when the pane last disappeared, shown; invalid when it is gone or hidden.
  QModelIndex storedSelection();
  QList<QModelIndex> visibleRows() const;
  QModelIndex rowIndex(int row) const;
  void selectIndex(const QModelIndex& index, bool announce, ArticleListPane::ShowFlags flags = {});
  void announceSelection(ArticleListPane::ShowFlags flags = {});
  void storeSelectedRow() const;
  void folderExpansionChanged(const QModelIndex& index, bool expanded);
  void retrieveIcon(const QModelIndex& index);
  void updateFilterButtons(int filter);
  // Read each time the theme is applied, as the setting may have changed since.
  void chooseCounterStyle();
  bool needsNetwork() const;
  QWidget* sheetWindow() const;
  void showSheet(QMessageBox* box);
  void showAlert(const QString& message, const QString& informative = QString());
  Channel* selectedFeed() const;

  void deleteFeed();
  // Only an empty folder can go; one that holds feeds is refused with a message
  // before anything is asked or queued.
  void deleteFolder(const Category& folder);
  void openWebsite();
  void resync();
  void markAllAsRead();
  // The unread articles the list of a smart list shows, in list order.
  QList<ObjectID> listedUnreadItems(const Channel& list) const;
  // Asks above the confirmation quantity, then marks exactly those articles read.
  void markListedRead(const Channel& list, const QList<ObjectID>& items);
  // After marking a source read: move on to the next source, or show the
  // source again without its read articles, as the user chose.
  void finishMarkAllAsRead(const ObjectID& source, bool isSmartList);
  bool selectSourceAfter(int row, bool selectFirst);
  void reloadFeed();
  void clearReadItems(bool asCommand);
  void copyLink();
  void copyIcon();
  void moveFeed(Channel* feed, const ObjectID& folder);
  void fillMoveToMenu(QMenu* menu, Channel* feed);

  Clock& clock_;
  ManagedObjectContext& context_;
  SidebarModel* model_ = nullptr;
  FeedsOutlineView* outline_ = nullptr;
  FeedCellDelegate* delegate_ = nullptr;
  QLabel* instructionLabel_ = nullptr;
  QToolButton* syncButton_ = nullptr;
  std::vector<QToolButton*> filterButtons_;
  OneShotTimer refreshTimer_;
  NotificationCenter& center_;
  std::vector<NotificationCenter::ObserverToken> observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Counts the announced selections; the start's own announcement is left out once
  // another (the window restoring its source) has come first.
  quint64 announcements_ = 0;

  std::optional<ObjectID> draggedObject_;
  QSet<ObjectID> iconsAsked_;
  bool suppressExpansionUpdates_ = false;
  bool completionQueued_ = false;
  bool suppressSelection_ = false;
  bool refetchQueued_ = false;
  // A folder deletion asked for here is under way: its refusal is shown here too.
  bool awaitingFolderDeletion_ = false;
  // Set on the thread that announces a restore, read on the GUI thread.
  std::atomic<bool> isRestoring_ = false;
};

}  // namespace tidewell
