#pragma once

#include "timeline/FeedTimeline.h"
#include "timeline/TimelineCellPictures.h"
#include "timeline/TimelineCellText.h"
#include "timeline/TimelineCollectionView.h"
#include "timeline/TimelineOpening.h"
#include "timeline/TimelineSourceNavigation.h"
#include "timeline/TimelineThumbnails.h"
#include "timeline/TimelineWrappedText.h"

#include "platform/objectstore/ObjectID.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OneShotTimer.h"
#include "window/ThemeColors.h"
#include "window/TimelinePane.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;

namespace tidewell {

class WindowController;

// The timeline: the chosen source's articles as a picture grid in day
// sections, shown by the main window in place of its three panes.
class TimelineViewController : public TimelinePane, public TimelineCollectionViewDelegate {
  Q_OBJECT
 public:
  using IndexPath = TimelineLayout::IndexPath;

  explicit TimelineViewController(QWidget* parent = nullptr);
  ~TimelineViewController() override;

  // Where a cell with this frame shows its picture.
  static QRectF pictureArea(const QRectF& frame, bool large);

  // TimelinePane: `first` scrolls to the top and selects the first article,
  // `keepSelection` moves on to the next unread article.
  void loadTimeline(ManagedObject* source, const Predicate& predicate, bool first,
                    bool keepSelection) override;
  Item* selectedItem() const override;
  TimelineSelection selection() const override;
  void perform(Command command) override;
  void applyTheme(const ThemeColors& colors) override;
  QWidget* focusTarget() override;

  // Rebuilds the sections on the store's own thread, so a large source never
  // stalls the window; `then` runs once all the new sections show. A rebuild
  // asked for before an earlier one is done replaces it. One that goes to the
  // top first shows the sections of about a screen, whole days of them, and
  // the rest once they are read.
  void loadTimeline(bool scrollTop, bool nextUnread, std::function<void()> then = {});
  // The least number of articles the first sections of a rebuild hold.
  static constexpr int kFirstStageRows = 100;
  // Whether the sections shown are only the first ones of a rebuild.
  bool showsFirstSectionsOnly() const { return partialQuery_.has_value(); }
  void refresh();
  Item* itemAtIndexPath(const IndexPath& path) const;
  void selectItem(const IndexPath& path, bool scrollTop);
  const std::vector<TimeLineDate>& timeLineDates() const { return timeLineDates_; }
  TimelineCollectionView* collectionView() const { return collectionView_; }
  TimelineThumbnails& thumbnails() { return thumbnails_; }
  QString itemCountText(int section) const;

  void markAboveAsRead();
  void markBelowAsRead();
  void markAllAsRead();
  void toggleReadStatus();
  void toggleStarredStatus();
  void openItemLink(bool inBackground);
  // Shows the selected article in the window in place of the grid, in the form
  // asked for, and marks it read unless the user keeps articles unread.
  void openDetails(const TimelineOpening::Details& details);
  // The same in the reader, with the window's reader button on.
  void openDetailsInReader();

  // Moves the window's source pop-up on; answers whether a source was chosen.
  bool selectNextFeed();
  bool selectPreviousFeed();

  // TimelineCollectionViewDelegate
  void handleBehaviourWithBehaviour(qint64 behaviour) override;
  int numberOfSections() const override { return static_cast<int>(timeLineDates_.size()); }
  std::vector<TimelineLayout::CellFacts> cellFacts(int section) const override;
  void paintCell(QPainter& painter, const QRectF& frame, const IndexPath& path, bool selected,
                 bool large) override;
  void paintHeader(QPainter& painter, const QRectF& frame, int section, bool pinned) override;
  void paintEmpty(QPainter& painter, const QRect& area) override;
  void selectionChanged() override;
  void contextMenuAt(const QPoint& globalPosition) override;
  void completeSections() override;

 signals:
  // The sections of a rebuild are in place: the first ones, and again once all are.
  void timelineLoaded();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  WindowController* windowController() const;
  struct NextUnread {
    QString label;
    std::optional<QString> guid;
    std::optional<ObjectID> feed;
  };
  std::optional<NextUnread> nextUnreadTarget() const;
  enum class Stage { first, rest, all };
  int firstStageRows() const;
  void showSections(std::vector<TimeLineDate> sections, bool scrollTop, bool nextUnread,
                    const std::optional<NextUnread>& target);
  // Puts the whole of a rebuild in place of its first sections.
  void showRest(std::vector<TimeLineDate> sections);
  // Runs `rest` once the pictures the first screen asked for are in, or after a moment.
  void awaitFirstScreen(std::function<void()> rest);
  void firstScreenShown();
  void run(const TimelineOpening::Behaviour& behaviour);
  // The window's mark-range items say "Previous" and "Next" while the grid shows.
  void nameMarkRangeItems(bool timeline);
  void updateWindowControls();
  void confirmMarkRange(std::vector<ObjectID> ids, std::optional<IndexPath> selection, bool previous);
  void markRead(std::vector<ObjectID> ids, std::function<void()> done);
  void afterMarkingRange(std::optional<IndexPath> selection, bool previous);
  void afterMarkingAll(bool smartList, std::optional<IndexPath> selection);
  void refreshItem(const Notification& notification);
  // Draws again the cells in view that show the article.
  void updateCells(const QString& guid);
  // Does for the cells in view when scrolled to `top` what their first paint
  // would, before it: looks up their pages and asks for their pictures.
  void requestPictures(double top);
  // Starts loading the picture of an article's cell unless it is there.
  void requestPicture(const Item& item, const TimelineCellText::Picture& picture,
                      const std::optional<TimelineThumbnails::Shape>& shape = std::nullopt);
  // A cell's rounded box within its frame.
  static QRectF cellBox(const QRectF& frame);
  void postDetailItemChanged();
  void scheduleDayChange();
  void lookUpPreviewOnce(Item& item);
  void retrievePoster(const QString& guid);
  void fetchLinkPreview(const Item& item, bool shortSummary);
  void applyLinkPreview(const ObjectID& objectID, const std::optional<QString>& picture,
                        const std::optional<QString>& description, bool shortSummary);
  bool choosePopupEntry(std::optional<int> index);
  std::vector<TimelineSourceNavigation::Entry> popupEntries() const;

  TimelineCollectionView* collectionView_;
  // Where the sections are fetched, away from the GUI thread.
  std::unique_ptr<ManagedObjectContext> sectionContext_;
  // Counts the rebuilds; a build whose number is no longer the latest is dropped.
  std::shared_ptr<std::atomic<quint64>> rebuilds_ = std::make_shared<std::atomic<quint64>>(0);
  std::vector<TimeLineDate> timeLineDates_;
  // Set while only the first sections show: the fetch that gives them all.
  std::optional<FeedTimeline::Query> partialQuery_;
  std::optional<Predicate> predicate_;
  QPointer<ManagedObject> currentFeed_;
  TimelineThumbnails thumbnails_;
  TimelineCellPictures shownPictures_;
  TimelineWrappedText wrapped_;
  ThemeColors colors_;
  // Articles whose page was looked up in this run, and those looked up because
  // their picture proved too small: each at most once.
  QSet<QString> previewed_;
  QSet<QString> posterRetrievals_;
  QTimer* dayTimer_;
  // The rest of the sections, fetched once the first screen has its pictures,
  // and the wait for them.
  std::function<void()> afterFirstScreen_;
  std::unique_ptr<OneShotTimer> firstScreenWait_;
  // The times and feed titles under the cells, as written for today and cut to
  // their width: worked out once rather than for every paint. The times are
  // forgotten when the day changes ("Today" becomes "Yesterday").
  QHash<qint64, QString> cellTimes_;
  QHash<std::pair<QString, int>, QString> elidedFeedTitles_;
  std::vector<NotificationCenter::ObserverToken> observers_;
};

// Makes the main window show this timeline; called at launch before the window exists.
void installTimeline();

}  // namespace tidewell
