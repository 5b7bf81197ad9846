#pragma once

#include "articles/FeedItemCellDelegate.h"
#include "articles/ReadMarking.h"
#include "articles/RowRemovalView.h"
#include "articles/RowSwipeView.h"

#include "window/ArticleListPane.h"

#include "platform/objectstore/ObjectID.h"
#include "platform/predicate/Predicate.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OneShotTimer.h"

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPointer>

#include <memory>
#include <vector>

class QLabel;
class QListView;
class QToolButton;
class QVariantAnimation;
class QWheelEvent;

namespace tidewell {

class Clock;
class FeedItemsModel;
class FetchedResultsController;
class ManagedObjectContext;
class ListSettingsPopup;
class ArticlePane;
class SourcesPane;
class ThumbnailLoader;
class UrlSession;

// The article list, the middle pane of the main window: the articles of the
// source chosen in the sidebar, in day or feed groups, following every store
// change row by row. It marks articles read after the selection period, while
// they are scrolled past and by ranges, searches, and hands the chosen article
// to the window. Every stored change goes through the local-edits front door.
class FeedItemsViewController : public ArticleListPane {
  Q_OBJECT
 public:
  // The search waits this long after the last keystroke.
  static constexpr qint64 kSearchDelayMilliseconds = 250;
  static constexpr qint64 kFetchRetryMilliseconds = 1000;
  // How long quitting waits for the scrolled-past articles to be stored.
  static constexpr int kQuitFlushMilliseconds = 3000;
  // A long list shows once this many articles are read; the rest follow right after
  // its first paint, or after kRemainingRowsMilliseconds when it does not paint.
  static constexpr int kFirstStageRows = 100;
  static constexpr qint64 kRemainingRowsMilliseconds = 200;
  // A swipe whose scroll events carry no phases ends after this pause.
  static constexpr qint64 kSwipePauseMilliseconds = 150;
  // While a sync stores article changes, the sidebar's counters follow this often.
  static constexpr qint64 kCountsRefreshMilliseconds = 60000;
  // Up to this many articles marked read by a range slide out of an unread-only
  // list, over this long; more are simply gone when the list shows again.
  static constexpr int kRangeSlideOutMost = 19;
  static constexpr int kRangeSlideOutMilliseconds = 500;

  explicit FeedItemsViewController(QWidget* parent = nullptr);
  FeedItemsViewController(Clock& clock, UrlSession& session, QWidget* parent = nullptr);
  ~FeedItemsViewController() override;

  // ArticleListPane
  void showList(ManagedObject* source, ShowFlags flags) override;
  int actionRow() const override;
  Item* actionItem() const override;
  int rowCount() const override;
  std::optional<QList<ObjectID>> listedUnreadItems(const ManagedObject* source) const override;
  bool containsItem(const Item* item) const override;
  void selectItem(const Item* item) override;
  Item* currentSelectedItem() const override;
  void setCurrentSelectedItem(Item* item) override;
  bool selectNextItem(bool unreadOnly) override;
  bool selectPreviousItem() override;
  void perform(Command command) override;
  void search(const QString& text) override;
  void setStatusLine(const QString& text, bool visible) override;
  void trackSelectionDuringSync(bool ended) override;
  void hideReadRowsAfterSync() override;
  QList<ObjectID> takeScrolledObjectIDs() override;
  void focusList(bool selectFirst) override;
  void setFollowsStoreChanges(bool follows) override;
  void applyTheme(const ThemeColors& colors) override;
  QWidget* focusTarget() override;

  // The source shown, or none.
  ManagedObject* lastObject() const;
  FeedItemsModel* model() const { return model_; }
  QListView* tableView() const { return tableView_; }
  const ListAppearance& appearance() const { return appearance_; }
  bool isSearching() const { return searching_; }
  // Marks the article of the selected row read (the read timer's action), after
  // a short fade of its row when the row is in sight.
  void setSelectedRowToRead();
  static constexpr int kReadFadeMilliseconds = 500;
  // The row whose read fade runs, 0 for none.
  int readFadeRow() const { return delegate_->readFadeRow(); }
  // Re-arms scroll marking from the first visible row.
  void updateScrollHandling();
  // Reads the list settings again and relayouts the rows.
  void setTheme();
  // Runs an article behaviour (0 float, 1 reader view, 2 and 3 open the link,
  // 4 the feed article again, 5 float full screen) on the action row's article.
  void performItemAction(qint64 behaviour);
  // Stores the articles scrolled past that wait, as one batch.
  void flushScrolledItems();
  // The picture of a row as the cells paint it.
  QPixmap pictureFor(Item* item, bool iconOnly);
  ThumbnailLoader* thumbnailLoader() const { return loader_; }
  // The row being swiped, while one is.
  RowSwipeView* rowSwipeView() const { return swipeView_; }
  // The pictures of rows that just left, while they move out.
  RowRemovalView* rowRemovalView() const { return removalView_; }
  // The window title and subtitle as "Title — N unread".
  QString windowTitleText() const;

  // The search predicate for a text: bound as a value, never spliced into the query.
  static Predicate searchPredicate(const QString& text);
  // The key path the sections are made of for a source.
  static QString sectionKeyPath(const ManagedObject* source);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void makeController();
  void configureController(FetchedResultsController& controller, const QString& sectionKeyPath) const;
  // Reads the rows of a long list after its first stage, now or soon.
  void completeRows();
  void scheduleRemainingRows();
  // `lookAhead` rows beyond the selected one (negative: above it) are scrolled into sight too.
  void selectRow(int row, bool show, int lookAhead = 0);
  bool nextItem(bool unreadOnly, int lookAhead);
  bool previousItem(int lookAhead);
  int lookAhead(int rows) const;
  void advanceWithinList();
  ObjectID nextItemAfterSelection(bool unreadOnly);
  void clearArticlePane();
  ArticlePane* articlePane() const;
  void spaceForward();
  void scheduleCountsRefresh();
  // Ends a running read fade at once and stores its article read.
  void finishReadFade();
  SourcesPane* sourcesPane() const;
  void showItemAtRow(int row);
  void selectionChanged();
  void leaveAtEnd(bool forward, bool unreadOnly);
  void markScrolledRowsRead();
  void markRange(bool above, bool asRead);
  void commitRange(std::vector<ObjectID> ids, QList<int> rows, bool asRead);
  void afterRangeMarked(bool slideOut, const QList<int>& rows);
  std::vector<RowRemovalView::Row> picturesOfRows(const QList<int>& rows) const;
  void toggleRead(Item& item);
  void toggleStarred(Item& item);
  void announceStarred(Item& item, bool starred, bool video);
  // Fills the list's background where the region shows no row.
  void fillAroundRows(const QRegion& region);
  bool handleWheel(QWheelEvent* event);
  void applySwipe(const RowSwipe::Step& step);
  void runRowAction(RowSwipe::Edge edge);
  void endSwipe();
  void openItemLink(bool inBackground);
  void copyLink();
  void applySearch(const QString& text);
  void updateWindowTitle();
  void updateHeader();
  void batchApplied(const QList<int>& rows, bool reset);
  // Pictures the rows about to leave and moves them out once they are gone.
  void animateLeavingRows(const QList<int>& rows);
  void finishRowRemoval();
  void showContextMenu(const QPoint& position);
  void startPageLookup(Item& item, bool picture, bool description);
  int firstVisibleRow() const;
  int selectedRow() const;
  void scrollToRow(int row);
  void handleSnapshot(const QString& name);
  // At midnight "Today" becomes "Yesterday": the list is shown again, keeping its selection.
  void scheduleDayChange();
  ManagedObjectContext& context() const;

  Clock& clock_;
  UrlSession& session_;
  QLabel* listLabel_ = nullptr;
  QToolButton* settingsButton_ = nullptr;
  QPointer<ListSettingsPopup> settingsPopup_;
  QListView* tableView_ = nullptr;
  QLabel* statusBarLabel_ = nullptr;
  FeedItemsModel* model_ = nullptr;
  FeedItemCellDelegate* delegate_ = nullptr;
  ThumbnailLoader* loader_ = nullptr;
  ListAppearance appearance_;
  std::unique_ptr<FetchedResultsController> controller_;

  ObjectID lastObject_;
  bool hasSource_ = false;
  Predicate predicate_;
  ObjectID currentSelectedItem_;
  ObjectID currentClickedItem_;
  // Whether an article of this list is in the article pane.
  bool articleShown_ = false;
  int clickedRow_ = -1;

  ScrolledBatch scrolled_;
  int scrolledRow_ = 0;
  bool scrollingWillMarkAsRead_ = false;
  bool searching_ = false;
  bool isMarking_ = false;
  bool reselecting_ = false;
  // While a store change batch rearranges the rows.
  bool followingStore_ = false;
  bool isRestoring_ = false;
  bool dirty_ = false;
  bool wasVisibleOnSyncStart_ = false;
  // While the window steps the sidebar on from an end of the list, the list it
  // shows next opens at its first (or first unread) or at its last article.
  enum class Arrival { None, First, FirstUnread, Last };
  Arrival arrival_ = Arrival::None;
  QString pendingSearch_;

  OneShotTimer readTimer_;
  OneShotTimer searchTimer_;
  OneShotTimer retryTimer_;
  OneShotTimer scrollTimer_;
  OneShotTimer dayTimer_;
  OneShotTimer remainingTimer_;
  OneShotTimer progressTimer_;
  QPointer<QVariantAnimation> readFade_;
  ObjectID fadingItem_;
  bool remainingQueued_ = false;
  FetchRetry retry_;

  QCache<QString, QPixmap> pixmaps_;
  QHash<QString, QPixmap> feedIcons_;
  std::vector<NotificationCenter::ObserverToken> observers_;
  QPointer<QWidget> watchedWindow_;

  // The row being swiped and its article as they were when the slide began.
  RowSwipe swipe_;
  OneShotTimer swipeTimer_;
  QPointer<RowSwipeView> swipeView_;
  QPointer<RowRemovalView> removalView_;
  ObjectID swipeItem_;
  bool swipeRead_ = false;
  bool swipeStarred_ = false;
  bool swipeVideo_ = false;
};

}  // namespace tidewell
