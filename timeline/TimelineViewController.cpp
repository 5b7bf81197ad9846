/*
 * Builds and paints a grid of articles grouped into dated sections, and carries out the commands,
 * key presses and menu actions aimed at the selected article. A rebuild fetches section rows on a
 * background context and returns them to the GUI thread, where they become TimeLineDate sections
 * resolved in the view context. Each rebuild stamps itself with a shared counter, so any older
 * fetch, timer or callback drops its result. When opening at the top, a head of sections is shown
 * first, and the rest is fetched once the first screen's pictures are in or a short timer fires;
 * until then partialQuery_ is set, and anything needing every article calls completeSections
 * first. Painting asks TimelineThumbnails for pictures and looks up each article's linked page
 * once; a better picture or description found there is stored through MutationManager and triggers
 * a repaint.
 */
#include "timeline/TimelineViewController.h"

#include "timeline/TimelineCellText.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateItemsStatusOperation.h"
#include "parsing/MetadataParser.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/AppKitCommon.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/SyncManager.h"
#include "store/ArticlePresentation.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/NotificationNames.h"
#include "store/StoragePredicates.h"
#include "store/TextFunctions.h"
#include "store/ViewState.h"
#include "window/PaneFactory.h"
#include "window/WindowController.h"

#include <QComboBox>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <set>

namespace tidewell {

namespace {

using namespace TimelineLayout;

// Reads an integer setting by key. Used here for the filter mode, the confirmation threshold and
// the chosen behaviours.
qint64 defaultInteger(const char* key) {
  return UserDefaults::standard().integerForKey(QLatin1String(key));
}

// Two optionals match when both are absent, or both are present and hold equal strings, so nullopt
// and an empty string do not match.
bool sameGuid(const std::optional<QString>& a, const std::optional<QString>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Gives nullopt when the item has no channel; otherwise gives the channel's guid, which may itself
// be absent.
std::optional<QString> feedGuid(const Item& item) {
  const Channel* feed = item.itemChannel();
  return feed ? feed->guid() : std::nullopt;
}

// An article is identified by its own guid together with its feed's guid, so the same guid in two
// feeds counts as two articles.
bool sameArticle(const Item& a, const Item& b) {
  return sameGuid(a.guid(), b.guid()) && sameGuid(feedGuid(a), feedGuid(b));
}

// How long the rest of the sections waits, at most, for the first screen's pictures.
constexpr int kFirstScreenWaitMs = 250;

// How many cells' times and feed titles are kept, at most.
constexpr qsizetype kKeptCellTexts = 4096;

// The text kept for `key`, made by `make` the first time it is asked for.
template <typename Key, typename Make>
const QString& keptText(QHash<Key, QString>& kept, const Key& key, Make&& make) {
  // A miss first checks the size, then inserts the made text. Once more than kKeptCellTexts
  // entries are held, the whole hash is dropped rather than one entry, so it holds at most 4097
  // entries before it starts over.
  auto found = kept.constFind(key);
  if (found == kept.cend()) {
    if (kept.size() > kKeptCellTexts) kept.clear();
    found = kept.insert(key, make());
  }
  return *found;
}

// A date falling today in local time gives "Today, " plus the locale's short time, and yesterday
// works the same way. Any older date gets the locale's short date and time. The text depends on
// the current day, which is why the day timer clears cellTimes_.
QString cellTime(const QDateTime& date) {
  const QDateTime local = date.toLocalTime();
  const QString time = QLocale().toString(local.time(), QLocale::ShortFormat);
  const QDate today = QDate::currentDate();
  if (local.date() == today) return QStringLiteral("Today, ") + time;
  if (local.date() == today.addDays(-1)) return QStringLiteral("Yesterday, ") + time;
  return QLocale().toString(local, QLocale::ShortFormat);
}

// The moment a list rebuilt after marking keeps read articles from. Marks are
// stamped to the millisecond, at or before now: keeping those read from now on
// would keep the ones marked within this same millisecond.
QDateTime afterTheMarks() {
  // For example, if now is 12:00:00.400, a mark stamped 12:00:00.400 falls before the returned
  // 12:00:00.401 and is left out of the rebuilt list.
  return QDateTime::currentDateTime().addMSecs(1);
}

}  // namespace

// The background context is made once here and serves every rebuild's fetch. The Items shown are
// always resolved in the shared view context.
TimelineViewController::TimelineViewController(QWidget* parent)
    : TimelinePane(parent),
      collectionView_(new TimelineCollectionView(this)),
      sectionContext_(CoreDataStackManager::shared().newBackgroundContext()),
      dayTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("timelinePane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(collectionView_);
  collectionView_->setTimelineDelegate(this);
  // These colours stand until applyTheme replaces them.
  colors_ = ThemeColors::forTheme(StorageCommon::theme(), StorageCommon::darkMode());
  // A thumbnail that arrives redraws the visible cells with that guid. If a staged rebuild is
  // waiting and no pictures remain pending, the rest of its fetch starts at once instead of
  // waiting for the timer.
  connect(&thumbnails_, &TimelineThumbnails::ready, this, [this](const QString& guid) {
    updateCells(guid);
    if (afterFirstScreen_ && thumbnails_.idle()) firstScreenShown();
  });
  // A picture too small for its cell triggers a page lookup for a better poster.
  connect(&thumbnails_, &TimelineThumbnails::tooSmall, this, &TimelineViewController::retrievePoster);

  NotificationCenter& center = NotificationCenter::defaultCenter();
  QPointer<TimelineViewController> self(this);
  // Both may be posted on the sync thread; the timeline's state and widgets belong to
  // the GUI thread. Observers on the main queue are never called once removed.
  observers_.push_back(center.addObserver(QString(NotificationName::itemUpdated), {}, TargetQueue::main(),
                                          [this](const Notification& n) { refreshItem(n); }));
  observers_.push_back(center.addObserver(QStringLiteral("feedsDeleted"), {}, TargetQueue::main(),
                                          [this](const Notification&) { loadTimeline(true, false); }));
  // Marks stored elsewhere (a whole feed marked read) reach the shown articles through
  // the view context without a notification: the cells showing them are drawn again.
  connect(CoreDataStackManager::shared().managedObjectContext(), &ManagedObjectContext::objectsDidChange,
          this, [this](const ObjectsChange& change) {
            // This returns early when nothing is shown or nothing was updated. The updated objects
            // go into a set so each visible cell is a single lookup, and one viewport repaint
            // covers every match, so the loop stops at the first.
            if (timeLineDates_.empty() || change.updated.empty()) return;
            const std::set<const ManagedObject*> updated(change.updated.begin(), change.updated.end());
            for (const IndexPath& path : collectionView_->visibleIndexPaths())
              if (updated.count(itemAtIndexPath(path))) return collectionView_->viewport()->update();
          });
  // This observer names no queue, so its block may run on the posting thread. It moves to the main
  // queue and checks the QPointer, because the controller may be gone by then.
  observers_.push_back(
      center.addObserver(QStringLiteral("snapshotRestorePrepare"), {}, [self](const Notification&) {
        MainQueue::async([self] {
          if (!self) return;
          ++*self->rebuilds_;  // what a rebuild on its way found is of the old store
          // The source, the sections and the partial query are dropped, so the grid shows empty
          // until a new source is loaded. The predicate is kept.
          self->currentFeed_ = nullptr;
          self->timeLineDates_.clear();
          self->partialQuery_.reset();
          self->collectionView_->reloadData();
          if (WindowController* window = self->windowController()) window->openSplitView(true);
        });
      }));
  // The timer fires once, and each timeout schedules the next one.
  dayTimer_->setSingleShot(true);
  connect(dayTimer_, &QTimer::timeout, this, [this] {
    // "Today" and "Yesterday" shift at midnight, so the cached times are dropped and the sections
    // are rebuilt in place.
    cellTimes_.clear();
    refresh();
    scheduleDayChange();
  });
  scheduleDayChange();
}

TimelineViewController::~TimelineViewController() {
  for (auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
}

// The timer aims one second past the next midnight, clamped between one second and one day. For
// example, at 22:00:00 the wait is 7,201,000 ms, and at 23:59:59.500 it is 1,500 ms.
void TimelineViewController::scheduleDayChange() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime midnight(now.date().addDays(1), QTime(0, 0, 1));
  dayTimer_->start(static_cast<int>(std::clamp<qint64>(now.msecsTo(midnight), 1000, 24LL * 3600 * 1000)));
}

WindowController* TimelineViewController::windowController() const {
  // Gives nullptr when the top-level widget is not a WindowController; callers here check for
  // that.
  return qobject_cast<WindowController*>(window());
}

QWidget* TimelineViewController::focusTarget() {
  return collectionView_;
}

// ---- the sections

void TimelineViewController::loadTimeline(ManagedObject* source, const Predicate& predicate, bool first,
                                          bool keepSelection) {
  // Stores the source and predicate that every later rebuild, refresh and mark uses, then
  // rebuilds. `first` is passed on as scrollTop.
  currentFeed_ = source;
  predicate_ = predicate;
  loadTimeline(first, keepSelection);
}

int TimelineViewController::firstStageRows() const {
  // Twice the cells a screen could hold, and never fewer than a hundred.
  const QWidget* viewport = collectionView_->viewport();
  const GridMetrics metrics = gridMetrics(viewport->width());
  // The extra row covers a grid scrolled so that rows are cut at both the top and the bottom. For
  // example, 3 columns and a viewport 2.5 cells high give ceil(2.5) + 1 = 4 rows, so 2 × 3 × 4 =
  // 24, and kFirstStageRows wins whenever it is larger.
  const int rows = static_cast<int>(std::ceil(viewport->height() / kCellHeight)) + 1;
  return std::max(kFirstStageRows, 2 * metrics.columns * rows);
}

// Walks the sections in display order and returns the first unread article after the selection;
// the selected article itself is never chosen. It returns the section label, guid and feed ID
// rather than an index path, because the rebuild that follows may move positions. Gives nullopt
// when nothing is selected or nothing unread follows.
std::optional<TimelineViewController::NextUnread> TimelineViewController::nextUnreadTarget() const {
  Item* selected = selectedItem();
  if (!selected) return std::nullopt;
  bool passed = false;
  for (const TimeLineDate& section : timeLineDates_) {
    for (Item* item : section.feedItems) {
      if (passed && !item->read()) {
        const Channel* feed = item->itemChannel();
        return NextUnread{section.date, item->guid(), feed ? std::optional(feed->objectID()) : std::nullopt};
      }
      if (item == selected) passed = true;
    }
  }
  return std::nullopt;
}

void TimelineViewController::loadTimeline(bool scrollTop, bool nextUnread, std::function<void()> then) {
  // Without a predicate, no source has been chosen, so nothing is fetched.
  if (!predicate_) return;
  if (nextUnread) completeSections();  // the next unread article may lie beyond the first sections
  // The target is taken from the old sections, before this rebuild replaces them.
  const std::optional<NextUnread> target = nextUnread ? nextUnreadTarget() : std::nullopt;
  const FeedTimeline::Query query = FeedTimeline::query(*predicate_);
  afterFirstScreen_ = nullptr;  // the rest of an earlier build is not wanted any more
  // Every stage compares its `build` with this shared counter, so a later rebuild or a snapshot
  // restore makes earlier stages drop their results. Being shared, the counter outlives the
  // controller for callbacks still on the background thread.
  const quint64 build = ++*rebuilds_;
  const std::shared_ptr<std::atomic<quint64>> rebuilds = rebuilds_;
  ManagedObjectContext* context = sectionContext_.get();
  QPointer<TimelineViewController> self(this);
  // A rebuild that goes to the top shows the first sections as soon as they are
  // read and the rest once the whole fetch is done; one that keeps or seeks a
  // place waits for all of them.
  const int firstRows = scrollTop && !nextUnread ? firstStageRows() : 0;
  // On the GUI thread: shows what a fetch found, none when it failed.
  const auto show = [self, build, rebuilds, scrollTop, nextUnread, target, then, query](
                        const std::optional<std::vector<FeedTimeline::SectionRows>>& rows, Stage stage) {
    // This drops the result when the controller is gone or a newer rebuild has started.
    if (!self || *rebuilds != build) return;
    // A failed fetch leaves the timeline empty; the next rebuild tries again.
    std::vector<TimeLineDate> sections =
        rows ? FeedTimeline::sections(*CoreDataStackManager::shared().managedObjectContext(), *rows)
             : std::vector<TimeLineDate>();
    // completeSections clears partialQuery_ once it has shown every article itself, so a rest
    // result that arrives after that is ignored.
    if (stage == Stage::rest) {
      // Already there when something needed them all before the fetch was done.
      if (self->partialQuery_) self->showRest(std::move(sections));
    } else {
      self->showSections(std::move(sections), scrollTop, nextUnread, target);
    }
    // After a first stage, the query is kept so completeSections can fetch the rest synchronously.
    // Any other stage clears it.
    if (stage == Stage::first)
      self->partialQuery_ = query;
    else
      self->partialQuery_.reset();
    self->updateWindowControls();
    // `then` waits for the whole list, so callbacks that reselect a path or the last article see
    // every section.
    if (stage != Stage::first && then) then();
    emit self->timelineLoaded();
  };
  // The whole fetch, on the context's thread.
  const auto fetchAll = [=](bool staged) {
    if (*rebuilds != build) return;
    const auto rows = FeedTimeline::sectionRows(*context, query);
    MainQueue::async([show, rows, staged] { show(rows, staged ? Stage::rest : Stage::all); });
  };
  context->perform([=] {
    if (*rebuilds != build) return;  // a newer rebuild is on its way
    if (firstRows > 0) {
      // When the head fetch gives nothing, control falls through to a single whole fetch. `all` is
      // true when the head already held every row, so no second fetch follows.
      if (auto first = FeedTimeline::firstSectionRows(*context, query, firstRows)) {
        const bool all = first->all;
        MainQueue::async([self, show, rows = std::optional(std::move(first->sections)), all, context,
                          fetchAll] {
          show(rows, all ? Stage::all : Stage::first);
          if (all || !self) return;
          // The rest is queued on the background context only after awaitFirstScreen releases it.
          self->awaitFirstScreen([context, fetchAll] { context->perform([fetchAll] { fetchAll(true); }); });
        });
        return;
      }
    }
    fetchAll(false);
  });
}

void TimelineViewController::awaitFirstScreen(std::function<void()> rest) {
  // The whole fetch is the longest work of an opening: it waits until the
  // pictures the first screen asked for are in, so that they are not held up
  // beside it, and not longer than a moment when they are slow to come.
  afterFirstScreen_ = std::move(rest);
  // With no pictures pending, the rest starts right away.
  if (thumbnails_.idle()) return firstScreenShown();
  // The timer carries its build, so one left from an older rebuild does nothing.
  const quint64 build = *rebuilds_;
  const WindowController* window = windowController();
  // Uses the window's clock when there is a window, and the system clock otherwise.
  firstScreenWait_ = std::make_unique<OneShotTimer>(window ? window->clock() : Clock::system());
  QPointer<TimelineViewController> self(this);
  firstScreenWait_->schedule(
      kFirstScreenWaitMs, 0,
      [self, build] {
        if (self && *self->rebuilds_ == build) self->firstScreenShown();
      },
      TargetQueue::main());
}

void TimelineViewController::firstScreenShown() {
  // This is reached both from a thumbnail arriving and from the timer; whichever comes first runs
  // the rest and cancels the timer.
  if (firstScreenWait_) firstScreenWait_->cancel();
  if (!afterFirstScreen_) return;
  // The function is moved out and the member reset before the call, so the rest runs once even if
  // the call re-enters; a moved-from std::function is not guaranteed empty.
  const std::function<void()> rest = std::move(afterFirstScreen_);
  afterFirstScreen_ = nullptr;
  rest();
}

void TimelineViewController::completeSections() {
  // This fetches the rest synchronously in the view context on the GUI thread, blocking until
  // done. Clearing partialQuery_ first makes show ignore the background rest result when it
  // arrives.
  if (!partialQuery_) return;
  const FeedTimeline::Query query = std::move(*partialQuery_);
  partialQuery_.reset();
  ManagedObjectContext& view = *CoreDataStackManager::shared().managedObjectContext();
  if (const auto rows = FeedTimeline::sectionRows(view, query)) showRest(FeedTimeline::sections(view, *rows));
}

void TimelineViewController::showRest(std::vector<TimeLineDate> sections) {
  // The first sections are a head of these: the cells on screen stay where they are.
  timeLineDates_ = std::move(sections);
  collectionView_->reloadData();
}

void TimelineViewController::showSections(std::vector<TimeLineDate> sections, bool scrollTop, bool nextUnread,
                                          const std::optional<NextUnread>& target) {
  // When the grid held no sections before, the whole viewport is repainted as well.
  const size_t previousCount = timeLineDates_.size();
  timeLineDates_ = std::move(sections);
  collectionView_->reloadData();
  if (previousCount == 0) collectionView_->viewport()->update();

  const bool hasFirst = !timeLineDates_.empty() && !timeLineDates_.front().feedItems.empty();
  // Where the grid will be once the first article is selected, a turn later.
  bool toTop = false;

  // An article is selected automatically only when nothing is selected. Without a target, the
  // first article is chosen. With a target, it is looked up by section label, feed ID and guid,
  // and nothing is selected if it is missing. A plain scroll to the top selects the first article
  // a turn later.
  if ((scrollTop || nextUnread) && hasFirst && !collectionView_->selection()) {
    if (nextUnread && !target) {
      selectItem({0, 0}, scrollTop);
    } else if (nextUnread) {
      for (int s = 0; s < static_cast<int>(timeLineDates_.size()); ++s) {
        // The search stops at the first section with the target's label, whether or not the
        // article is found there.
        if (timeLineDates_[s].date != target->label) continue;
        const auto& items = timeLineDates_[s].feedItems;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
          const Channel* feed = items[i]->itemChannel();
          const std::optional<ObjectID> feedID = feed ? std::optional(feed->objectID()) : std::nullopt;
          if (feedID == target->feed && sameGuid(items[i]->guid(), target->guid)) {
            selectItem({s, i}, scrollTop);
            break;
          }
        }
        break;
      }
    } else {
      QPointer<TimelineViewController> self(this);
      MainQueue::async([self] {
        if (self) self->selectItem({0, 0}, true);
      });
      toTop = true;
    }
  }
  // A rebuild that keeps its place repaints the grid so the kept selection is drawn.
  if (!scrollTop && !nextUnread && collectionView_->selection()) collectionView_->update();
  // Pictures are requested for the rows that will be in view: the top when the grid is about to go
  // there, otherwise the current scroll position.
  requestPictures(toTop ? 0 : collectionView_->verticalScrollBar()->value());
}

void TimelineViewController::refresh() {
  // A hidden window skips the rebuild entirely.
  if (!window()->isVisible()) return;
  const auto kept = collectionView_->selection();
  QPointer<TimelineViewController> self(this);
  // Rebuilds without scrolling, then reselects the old path, centred, once every section is in.
  loadTimeline(false, false, [self, kept] {
    // The index path, not the article: after a day change it may name another.
    if (self && kept) self->collectionView_->select(kept, TimelineCollectionView::Scroll::centred);
  });
}

Item* TimelineViewController::itemAtIndexPath(const IndexPath& path) const {
  // Out-of-range paths give nullptr, which every painter and lookup here checks.
  if (path.section < 0 || path.section >= static_cast<int>(timeLineDates_.size())) return nullptr;
  const auto& items = timeLineDates_[path.section].feedItems;
  return path.item >= 0 && path.item < static_cast<int>(items.size()) ? items[path.item] : nullptr;
}

Item* TimelineViewController::selectedItem() const {
  const auto path = collectionView_->selection();
  return path ? itemAtIndexPath(*path) : nullptr;
}

TimelineSelection TimelineViewController::selection() const {
  TimelineSelection out;
  const auto path = collectionView_->selection();
  out.exists = path.has_value();
  if (path) {
    out.section = path->section;
    out.item = path->item;
  }
  // For example, 3 shown sections with a partial query report 4 sections and 0 items in the last,
  // so an article in the third never counts as being at the end.
  out.sectionCount = static_cast<int>(timeLineDates_.size());
  out.itemsInLastSection =
      timeLineDates_.empty() ? 0 : static_cast<int>(timeLineDates_.back().feedItems.size());
  // More sections may follow the first ones: none shown is the last yet.
  if (partialQuery_) {
    ++out.sectionCount;
    out.itemsInLastSection = 0;
  }
  return out;
}

void TimelineViewController::selectItem(const IndexPath& path, bool scrollTop) {
  // Paths beyond the grid's sections or items are ignored.
  if (path.section >= collectionView_->numberOfSections() ||
      path.item >= collectionView_->numberOfItems(path.section))
    return;
  collectionView_->select(
      path, scrollTop ? TimelineCollectionView::Scroll::top : TimelineCollectionView::Scroll::centred);
  if (scrollTop) collectionView_->scrollToTop();
}

void TimelineViewController::selectionChanged() {
  // Posts the detail notification first, then emits itemChosen only when the path names an
  // article.
  postDetailItemChanged();
  if (Item* item = selectedItem()) emit itemChosen(item);
}

void TimelineViewController::postDetailItemChanged() {
  Item* item = selectedItem();
  if (!item) return;
  const QString link = item->link().value_or(QString());
  // A link containing youtube.com/watch counts as video, and for such links the reader view is
  // offered as disabled.
  const bool video = link.contains(QLatin1String("youtube.com/watch"));
  auto info = AppKitCommon::detailItemInfo(item->guid(), item->type(), item->starred().has_value(),
                                           !item->itemMedias().empty(), video);
  // No notification is posted when detailItemInfo gives nothing.
  if (!info) return;
  info->insert(QStringLiteral("readerActive"), false);
  info->insert(QStringLiteral("readerEnabled"), !link.isEmpty() && !video);
  NotificationCenter::defaultCenter().post(QString(AppKitCommon::detailItemChanged),
                                           Notification::objectFor(this), *info);
}

void TimelineViewController::refreshItem(const Notification& notification) {
  const QVariantMap& info = notification.userInfo();
  // The notification needs user info and a loaded source, and both guids must be strings.
  if (info.isEmpty() || !predicate_) return;
  const QVariant guid = info.value(QStringLiteral("itemGuid"));
  const QVariant channel = info.value(QStringLiteral("channelGuid"));
  if (guid.typeId() != QMetaType::QString || channel.typeId() != QMetaType::QString) return;
  Item* selected = selectedItem();
  // A bool "starred" value that names the selected article sets its starred date to now, or clears
  // it, in the view context before the stored change arrives.
  if (selected && info.value(QStringLiteral("starred")).typeId() == QMetaType::Bool &&
      selected->guid() == guid.toString() && feedGuid(*selected) == channel.toString()) {
    selected->setStarred(info.value(QStringLiteral("starred")).toBool()
                             ? std::optional<QDateTime>(QDateTime::currentDateTimeUtc())
                             : std::nullopt);
    selected->managedObjectContext()->markChangesAsPreview(selected);
  }
  postDetailItemChanged();
  // Only this article's cell and its section's count change, and only a cell
  // in view shows it: the others are drawn afresh when they come into view.
  for (const IndexPath& path : collectionView_->visibleIndexPaths()) {
    Item* item = itemAtIndexPath(path);
    if (item && item->guid() == guid.toString() && feedGuid(*item) == channel.toString()) {
      collectionView_->updateCell(path);
      collectionView_->viewport()->update();
      return;
    }
  }
}

// ---- what the cells show

QRectF TimelineViewController::cellBox(const QRectF& frame) {
  // Cells sit 6 px inside their frame, leaving a 12 px gap between neighbours.
  return frame.adjusted(6, 6, -6, -6);
}

QRectF TimelineViewController::pictureArea(const QRectF& frame, bool large) {
  // The picture spans the inner width, is capped at 300 px for large cells and 200 px otherwise,
  // and leaves 60 px for text. For example, a 400 px high frame gives an inner height of 368, so
  // 308 px are available and a small cell's picture is 200 px high.
  const QRectF inner = cellBox(frame).adjusted(10, 10, -10, -10);
  const double height = std::min(large ? 300.0 : 200.0, std::max(0.0, inner.height() - 60));
  return {inner.left(), inner.top(), inner.width(), height};
}

void TimelineViewController::requestPicture(const Item& item, const TimelineCellText::Picture& picture,
                                            const std::optional<TimelineThumbnails::Shape>& shape) {
  // An empty URL, or a kind of none, sends for nothing. An article without a guid uses the empty
  // string as its key.
  if (picture.url.isEmpty()) return;
  const QString guid = item.guid().value_or(QString());
  const QUrl url(picture.url);
  if (picture.kind == TimelineCellText::PictureKind::still)
    thumbnails_.request(guid, url, shape);
  else if (picture.kind == TimelineCellText::PictureKind::video)
    thumbnails_.requestVideoFrame(guid, url);
}

void TimelineViewController::requestPictures(double top) {
  // In the order painting the cells would: the page of an article is looked up
  // before its picture, which may send for a better one, can come in.
  const TimelineLayout::Frames& frames = collectionView_->frames();
  const GridMetrics metrics = gridMetrics(collectionView_->viewport()->width());
  const qreal ratio = collectionView_->viewport()->devicePixelRatioF();
  // Cells whose frames are known get a shape for the picture's area and pixel ratio; other cells
  // request without one.
  for (const IndexPath& path : collectionView_->indexPathsInView(top)) {
    Item* item = itemAtIndexPath(path);
    if (!item) continue;
    lookUpPreviewOnce(*item);
    std::optional<TimelineThumbnails::Shape> shape;
    if (path.section < static_cast<int>(frames.sections.size()) &&
        path.item < static_cast<int>(frames.sections[path.section].cells.size()))
      shape = TimelineThumbnails::Shape{
          pictureArea(frames.sections[path.section].cells[path.item], isLarge(metrics, path)), ratio};
    requestPicture(*item, TimelineCellText::pictureOf(*item), shape);
  }
}

void TimelineViewController::updateCells(const QString& guid) {
  // Redraws every visible cell whose article has this guid.
  for (const IndexPath& path : collectionView_->visibleIndexPaths())
    if (const Item* item = itemAtIndexPath(path); item && item->guid() == guid)
      collectionView_->updateCell(path);
}

// One entry per media count of the section; an out-of-range section gives none.
std::vector<CellFacts> TimelineViewController::cellFacts(int section) const {
  std::vector<CellFacts> facts;
  if (section < 0 || section >= static_cast<int>(timeLineDates_.size())) return facts;
  for (int mediaCount : timeLineDates_[section].mediaCounts) facts.push_back({true, mediaCount});
  return facts;
}

QString TimelineViewController::itemCountText(int section) const {
  // A filter mode of 1 counts unread articles, 0 counts all, and any other value counts starred
  // ones. For example, a section of 5 with 2 unread and 1 starred shows 2, 5 or 1 respectively.
  const qint64 filter = defaultInteger("defaultFilterModus");
  int count = 0;
  if (section >= 0 && section < static_cast<int>(timeLineDates_.size()))
    for (Item* item : timeLineDates_[section].feedItems)
      count += filter == 1 ? !item->read() : filter != 0 ? item->starred().has_value() : 1;
  return TimelineCellText::countText(filter, count);
}

void TimelineViewController::paintCell(QPainter& painter, const QRectF& frame, const IndexPath& path,
                                       bool selected, bool large) {
  Item* item = itemAtIndexPath(path);
  if (!item) return;
  // Painting is what triggers the one page lookup per article.
  lookUpPreviewOnce(*item);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = cellBox(frame);
  const QColor text = colors_.windowDark ? QColor(235, 235, 235) : QColor(30, 30, 30);
  const QColor secondary = colors_.windowDark ? QColor(160, 160, 160) : QColor(110, 110, 110);
  const QColor accent = AppKitCommon::selectionColor(StorageCommon::theme());
  if (selected) {
    // A hairline round the box, its corners made once and copied after.
    shownPictures_.drawBox(painter, box, 8, colors_.windowDark ? QColor(0, 0, 0, 180) : QColor(255, 255, 255),
                           colors_.windowDark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 25));
  }
  const QRectF inner = box.adjusted(10, 10, -10, -10);
  const TimelineCellText::Picture picture = TimelineCellText::pictureOf(*item);
  const bool hasPicture = picture.kind != TimelineCellText::PictureKind::none;
  double y = inner.top();
  if (hasPicture) {
    // With a picture, the text starts 10 px below its area; without one, the text starts at the
    // top of the box.
    const QRectF area = pictureArea(frame, large);
    const qreal ratio = painter.device()->devicePixelRatio();
    const QString guid = item->guid().value_or(QString());
    const QUrl url(picture.url);
    // A null image gets a placeholder and a request, and the cell is redrawn when the picture
    // arrives.
    const QImage image = thumbnails_.picture(guid, url);
    if (!image.isNull()) {
      // The image is prepared for this area and pixel ratio by shownPictures_, then drawn at the
      // origin pictureOrigin gives for them.
      const QImage& shown =
          shownPictures_.of(guid, url, image, area, ratio, thumbnails_.shown(guid, url, area, ratio));
      painter.drawImage(TimelineCellPictures::pictureOrigin(area, ratio), shown);
    } else {
      // A plain rounded fill is drawn directly: as cheap as copying a made box,
      // and without making a box the size of the picture first.
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors_.windowDark ? QColor(60, 60, 60) : QColor(225, 225, 228));
      painter.drawRoundedRect(area, 6, 6);
      requestPicture(*item, picture, TimelineThumbnails::Shape{area, ratio});
    }
    y += area.height() + 10;
  }
  const TimelineCellText::Texts texts =
      TimelineCellText::texts(item->title().value_or(QString()), item->summary().value_or(QString()));
  const Qt::Alignment alignment = texts.rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  // Titles are 15 px DemiBold with up to 3 lines beside a picture, or 22 px Bold with up to 5
  // lines without one.
  QFont titleFont = font();
  titleFont.setPixelSize(hasPicture ? 15 : 22);
  titleFont.setWeight(hasPicture ? QFont::DemiBold : QFont::Bold);
  QFont bodyFont = font();
  bodyFont.setPixelSize(13);
  QFont smallFont = font();
  smallFont.setPixelSize(11);
  // The footer is two small-font lines plus 8 px, and all text must end above it.
  const double footer = QFontMetricsF(smallFont).height() * 2 + 8;
  const double textBottom = inner.bottom() - footer;
  painter.setPen(text);
  const QFontMetricsF titleMetrics(titleFont);
  // For example, 70 px of room with 20 px title lines gives 3 lines, and 50 px gives 2.
  const int titleLines =
      std::max(0, std::min(hasPicture ? 3 : 5, static_cast<int>((textBottom - y) / titleMetrics.height())));
  // The description starts below the lines the title took, as they were wrapped.
  const int usedLines =
      wrapped_.draw(painter, texts.title, titleFont, QRectF(inner.left(), y, inner.width(), textBottom - y),
                    titleLines, alignment);
  y += usedLines * titleMetrics.height() + 6;
  painter.setPen(secondary);
  // The description is kept as is when texts() on it alone yields an empty title, and has its
  // whitespace simplified otherwise. At most its first 600 characters are wrapped.
  const QString description = TimelineCellText::texts(QString(), texts.description).title.isEmpty()
                                  ? texts.description
                                  : QString(texts.description).simplified();
  const int bodyLines = std::max(0, static_cast<int>((textBottom - y) / QFontMetricsF(bodyFont).height()));
  wrapped_.draw(painter, description.left(600), bodyFont,
                QRectF(inner.left(), y, inner.width(), textBottom - y), bodyLines, alignment);
  // Feed and time at the foot, the unread and starred marks beside them.
  painter.setFont(smallFont);
  const double lineHeight = QFontMetricsF(smallFont).height();
  // The feed line starts 14 px in, leaving room for the unread dot at 4 px; the time line sits one
  // line and 4 px below it.
  const QRectF feedLine(inner.left() + 14, inner.bottom() - 2 * lineHeight - 4, inner.width() - 14,
                        lineHeight);
  const QString feedTitle =
      item->itemChannel() ? item->itemChannel()->title().value_or(QString()) : QString();
  painter.setPen(secondary);
  painter.drawText(feedLine, Qt::AlignLeft | Qt::AlignVCenter,
                   keptText(elidedFeedTitles_, std::pair(feedTitle, qRound(feedLine.width() * 64)), [&] {
                     return QFontMetricsF(smallFont).elidedText(feedTitle, Qt::ElideRight, feedLine.width());
                   }));
  painter.setPen(accent);
  const QRectF timeLine = feedLine.translated(0, lineHeight + 4);
  if (const std::optional<QDateTime> date = item->date())
    painter.drawText(timeLine, Qt::AlignLeft | Qt::AlignVCenter,
                     keptText(cellTimes_, date->toMSecsSinceEpoch(), [&] { return cellTime(*date); }));
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  if (!item->read()) painter.drawEllipse(QPointF(inner.left() + 4, feedLine.center().y()), 4, 4);
  if (item->starred()) {
    painter.setPen(accent);
    painter.drawText(QRectF(inner.left() - 2, timeLine.top(), 14, lineHeight), Qt::AlignCenter,
                     QStringLiteral("★"));
  }
  painter.restore();
}

void TimelineViewController::paintHeader(QPainter& painter, const QRectF& frame, int section, bool pinned) {
  // Out-of-range sections draw nothing.
  if (section < 0 || section >= static_cast<int>(timeLineDates_.size())) return;
  painter.save();
  QColor backdrop = colors_.articleListBackground;

  painter.fillRect(frame, backdrop);
  // A pinned header draws a hairline along its bottom edge.
  if (pinned) {
    painter.setPen(colors_.windowDark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 20));
    painter.drawLine(frame.bottomLeft(), frame.bottomRight());
  }
  const QColor text = colors_.windowDark ? QColor(240, 240, 240) : QColor(20, 20, 20);
  QFont titleFont = font();
  titleFont.setPixelSize(26);
  titleFont.setWeight(QFont::Bold);
  QFont countFont = font();
  countFont.setPixelSize(13);
  const QRectF content = frame.adjusted(kInsetLeft + 6, 16, -kInsetRight, -12);
  // A section with an empty date label is titled "Unknown", with the item count in a smaller font
  // below.
  const QString title =
      timeLineDates_[section].date.isEmpty() ? QStringLiteral("Unknown") : timeLineDates_[section].date;
  painter.setFont(titleFont);
  painter.setPen(text);
  const QRectF titleRect(content.left(), content.top(), content.width(), QFontMetricsF(titleFont).height());
  painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, titleRect.width()));
  painter.setFont(countFont);
  painter.setPen(colors_.windowDark ? QColor(160, 160, 160) : QColor(110, 110, 110));
  painter.drawText(
      QRectF(content.left(), titleRect.bottom() + 2, content.width(), QFontMetricsF(countFont).height()),
      Qt::AlignLeft | Qt::AlignVCenter, itemCountText(section));
  painter.restore();
}

void TimelineViewController::paintEmpty(QPainter& painter, const QRect& area) {
  painter.save();
  QFont big = font();
  big.setPixelSize(20);
  big.setWeight(QFont::DemiBold);
  painter.setFont(big);
  painter.setPen(colors_.windowDark ? QColor(200, 200, 200) : QColor(90, 90, 90));
  // The heading is bottom-aligned in the upper half and the hint top-aligned in the lower half,
  // with 20 px side margins.
  const QRect lower = area.adjusted(20, 0, -20, 0);
  painter.drawText(lower.adjusted(0, 0, 0, -lower.height() / 2 + 6),
                   Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                   QStringLiteral("No articles with pictures"));
  QFont small = font();
  small.setPixelSize(13);
  painter.setFont(small);
  painter.setPen(colors_.windowDark ? QColor(150, 150, 150) : QColor(130, 130, 130));
  painter.drawText(
      lower.adjusted(0, lower.height() / 2 + 10, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
      QStringLiteral("Choose another source above, or show articles without pictures in the settings."));
  painter.restore();
}

void TimelineViewController::applyTheme(const ThemeColors& colors) {
  // Stores the colours for later painting and fills the viewport's background with them.
  colors_ = colors;
  ThemeColors::applyBackground(collectionView_->viewport(), colors.articleListBackground);
  collectionView_->viewport()->setAutoFillBackground(true);
  collectionView_->viewport()->update();
}

void TimelineViewController::contextMenuAt(const QPoint& globalPosition) {
  WindowController* controller = windowController();
  if (!controller) return;
  // The window's article menu serves the grid as its context menu.
  for (QMenu* menu : controller->findChildren<QMenu*>())
    if (QString(menu->title()).remove(QLatin1Char('&')) == QLatin1String("Article")) {
      menu->popup(globalPosition);
      return;
    }
}

// ---- page previews

void TimelineViewController::lookUpPreviewOnce(Item& item) {
  const QString guid = item.guid().value_or(QString());
  // Articles without a guid, already indexed, or already looked up during this controller's life
  // are skipped, because previewed_ is never cleared.
  if (guid.isEmpty() || item.indexed().value_or(false) || previewed_.contains(guid)) return;
  previewed_.insert(guid);
  // A summary shorter than 15 characters marks the lookup as short, which lets applyLinkPreview
  // store the page's description.
  fetchLinkPreview(item, item.summary().value_or(QString()).size() < 15);
}

void TimelineViewController::retrievePoster(const QString& guid) {
  // One lookup per article and run: the page may already have been asked.
  if (posterRetrievals_.contains(guid) || previewed_.contains(guid)) return;
  posterRetrievals_.insert(guid);
  // The picture was asked for by a cell in view, so its article is mostly
  // there; only a cell scrolled away meanwhile needs the whole timeline loaded.
  Item* found = nullptr;
  // Visible cells are searched first, then every section; the first match is kept.
  for (const IndexPath& path : collectionView_->visibleIndexPaths())
    if (Item* item = itemAtIndexPath(path); !found && item && item->guid() == guid) found = item;
  for (const TimeLineDate& section : timeLineDates_)
    for (Item* item : section.feedItems)
      if (!found && item->guid() == guid) found = item;
  if (found) fetchLinkPreview(*found, found->summary().value_or(QString()).size() < 15);
}

void TimelineViewController::fetchLinkPreview(const Item& item, bool shortSummary) {
  if (item.type() == 8) return;  // a Reddit post's page has nothing better
  const QUrl related(item.related().value_or(QString()));
  // The related address is used only when it is a valid, non-empty URL and the setting asks for
  // it; otherwise the article's link is used.
  const bool useRelated =
      related.isValid() && !related.isEmpty() &&
      UserDefaults::standard().boolForKey(QStringLiteral("defaultUseExternalLinkForReaderView"));
  const QString address = useRelated ? item.related().value_or(QString()) : item.link().value_or(QString());
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  // Only http and https pages are looked up.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
  const ObjectID objectID = item.objectID();
  QPointer<TimelineViewController> self(this);
  MetadataParser::fetchItemMetadata(
      address, true, shortSummary, [self, objectID, shortSummary](const PageMetadata& page) {
        MainQueue::async([self, objectID, shortSummary, page] {
          if (self) self->applyLinkPreview(objectID, page.picture, page.description, shortSummary);
        });
      });
}

void TimelineViewController::applyLinkPreview(const ObjectID& objectID, const std::optional<QString>& picture,
                                              const std::optional<QString>& description, bool shortSummary) {
  // Returns when the article no longer exists in the view context.
  auto* item =
      qobject_cast<Item*>(CoreDataStackManager::shared().managedObjectContext()->existingObject(objectID));
  if (!item) return;
  std::optional<QString> poster = picture;
  // Without a page picture, the first image URL in the article's content is used, but only for a
  // set type of at most 9 that StorageCommon says has an image.
  if (!poster || poster->isEmpty()) {
    poster.reset();
    if (item->type() && *item->type() <= 9 && StorageCommon::hasImage(*item) && item->content()) {
      const QStringList found = imageURLsInHTML(*item->content());
      if (!found.isEmpty() && !found.first().isEmpty()) poster = found.first();
    }
    // Nothing is stored when there is no poster, unless the summary was short and the page gave a
    // non-empty description.
    if (!poster && !(shortSummary && description && !description->isEmpty())) return;
  }
  const QString guid = item->guid().value_or(QString());
  QPointer<TimelineViewController> self(this);
  const bool newPoster = poster.has_value();
  MutationManager::shared().updateItemDisplayData(objectID, poster, description, [self, guid, newPoster] {
    MainQueue::async([self, guid, newPoster] {
      if (!self) return;
      // A new poster drops the cached thumbnail, so the next paint sends for the new one.
      if (newPoster) self->thumbnails_.forget(guid);
      self->collectionView_->viewport()->update();
    });
  });
}

// ---- commands

void TimelineViewController::perform(Command command) {
  // Maps each command to its handler.
  switch (command) {
    case Command::ToggleRead:
      toggleReadStatus();
      break;
    case Command::ToggleStarred:
      toggleStarredStatus();
      break;
    case Command::MarkAboveAsRead:
      markAboveAsRead();
      break;
    case Command::MarkBelowAsRead:
      markBelowAsRead();
      break;
    case Command::OpenLink:
      openItemLink(false);
      break;
    case Command::PreloadLink:
      openItemLink(true);
      break;
    case Command::MarkAllAsRead:
      markAllAsRead();
      break;
    case Command::OpenDetailsInReader:
      openDetailsInReader();
      break;
    case Command::SelectNextFeed:
      selectNextFeed();
      break;
    case Command::SelectPreviousFeed:
      selectPreviousFeed();
      break;
  }
}

void TimelineViewController::toggleReadStatus() {
  Item* item = selectedItem();
  if (!item) return;
  // Flips the selected article's read state through MutationManager.
  MutationManager::shared().updateItemStatus(*item, item->read() ? MutationManagerOperationType::statusUnread
                                                                 : MutationManagerOperationType::statusRead);
}

void TimelineViewController::toggleStarredStatus() {
  Item* item = selectedItem();
  if (!item) return;
  // Flips the selected article's starred state through MutationManager.
  MutationManager::shared().updateItemStatus(*item, item->starred()
                                                        ? MutationManagerOperationType::statusUnstarred
                                                        : MutationManagerOperationType::statusStarred);
}

void TimelineViewController::markAboveAsRead() {
  Item* selected = selectedItem();
  if (!selected) return;
  std::vector<ObjectID> ids;
  bool found = false;
  // Gathers the unread articles before the selection in display order. The shown sections are
  // always a head of the list, so nothing is missing above.
  for (const TimeLineDate& section : timeLineDates_) {
    for (Item* item : section.feedItems) {
      if (sameArticle(*item, *selected)) {
        found = true;
        break;
      }
      if (!item->read()) ids.push_back(item->objectID());
    }
    if (found) break;
  }
  confirmMarkRange(std::move(ids), collectionView_->selection(), true);
}

void TimelineViewController::markBelowAsRead() {
  Item* selected = selectedItem();
  if (!selected) return;
  // Articles after the selection may lie in sections not fetched yet, so every section is
  // completed first.
  completeSections();
  std::vector<ObjectID> ids;
  bool found = false;
  // Walks from the last article backwards until it reaches the selection.
  for (auto section = timeLineDates_.rbegin(); section != timeLineDates_.rend() && !found; ++section)
    for (auto item = section->feedItems.rbegin(); item != section->feedItems.rend(); ++item) {
      if (sameArticle(**item, *selected)) {
        found = true;
        break;
      }
      if (!(*item)->read()) ids.push_back((*item)->objectID());
    }
  confirmMarkRange(std::move(ids), collectionView_->selection(), false);
}

void TimelineViewController::confirmMarkRange(std::vector<ObjectID> ids, std::optional<IndexPath> selection,
                                              bool previous) {
  const qint64 count = static_cast<qint64>(ids.size());
  const QPointer<TimelineViewController> self(this);
  auto mark = [self, ids, selection, previous] {
    if (!self) return;
    self->markRead(ids, [self, ids, selection, previous] {
      if (!self) return;
      // The stored state is the truth now, even before the save reaches this context.
      ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
      // Refreshing the objects makes the view context read the marks just stored.
      for (const ObjectID& id : ids)
        if (ManagedObject* object = context->existingObject(id)) context->refreshObject(object, true);
      self->afterMarkingRange(selection, previous);
    });
  };
  // No dialog appears when the count is at or below the setting, or when the window is hidden. For
  // example, with a threshold of 50, 40 articles are marked at once and 60 ask first.
  if (count <= defaultInteger("defaultConfirmationMarkAllAsReadQuantity") || !window()->isVisible()) {
    mark();
    return;
  }
  const QString word = previous ? QStringLiteral("Previous") : QStringLiteral("Next");
  auto* alert = new QMessageBox(window());
  alert->setObjectName(QStringLiteral("markRangeAlert"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setText(QStringLiteral("Are you sure you want to mark all ") + word.toLower() +
                 QStringLiteral(" items as read?"));
  alert->setInformativeText(QStringLiteral("This will mark ") + QString::number(count) +
                            QStringLiteral(" items as read in the current timeline."));
  QPushButton* accept =
      alert->addButton(QStringLiteral("Mark ") + word + QStringLiteral(" as Read"), QMessageBox::AcceptRole);
  alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Only the accept button marks; Cancel and closing do nothing.
  connect(alert, &QMessageBox::buttonClicked, this, [accept, mark](QAbstractButton* button) {
    if (button == accept) mark();
  });
  alert->open();
}

void TimelineViewController::markRead(std::vector<ObjectID> ids, std::function<void()> done) {
  auto operation = std::make_shared<MutationUpdateItemsStatusOperation>(
      std::move(ids), MutationManagerOperationType::statusRead);
  // The highest priority and user-interactive service put this mark ahead of other sync work.
  operation->setQueuePriority(Operation::QueuePriority::VeryHigh);
  operation->setQualityOfService(Operation::QualityOfService::UserInteractive);
  // `done` runs on the main queue after the operation finishes.
  operation->setCompletionBlock([done] { MainQueue::async(done); });
  SyncManager::shared().serviceQueue().addOperation(operation);
}

void TimelineViewController::afterMarkingRange(std::optional<IndexPath> selection, bool previous) {
  // A list that hides read articles is rebuilt from just after the marks. Marking previous
  // articles scrolls to the top; marking next ones keeps the place and selects the last article
  // once every section is in. Otherwise the grid reloads in place and the old path is reselected.
  if (currentFeed_ && StorageCommon::listHidesReadItems(currentFeed_)) {
    predicate_ = StorageCommon::itemListPredicate(currentFeed_, afterTheMarks());
    if (previous) {
      loadTimeline(true, false);
      return;
    }
    QPointer<TimelineViewController> self(this);
    loadTimeline(false, false, [self] {
      if (!self || self->timeLineDates_.empty() || self->timeLineDates_.back().feedItems.empty()) return;
      const int last = static_cast<int>(self->timeLineDates_.size()) - 1;
      self->collectionView_->select(
          IndexPath{last, static_cast<int>(self->timeLineDates_.back().feedItems.size()) - 1});
    });
    return;
  }
  collectionView_->reloadData();
  if (selection) collectionView_->select(selection);
}

void TimelineViewController::markAllAsRead() {
  ManagedObject* source = currentFeed_;
  if (!source) return;
  const auto selection = collectionView_->selection();
  const qint64 threshold = defaultInteger("defaultConfirmationMarkAllAsReadQuantity");
  QPointer<TimelineViewController> self(this);
  auto* feed = qobject_cast<Channel*>(source);
  // The feed with the guid "Latest Zivi" gathers its unread articles from the shown list,
  // completing it first, and marks them itself. Feeds and folders go through MutationManager, and
  // any other source is ignored.
  if (feed && feed->guid() == QLatin1String("Latest Zivi")) {
    completeSections();
    std::vector<ObjectID> ids;
    for (const TimeLineDate& section : timeLineDates_)
      for (Item* item : section.feedItems)
        if (!item->read()) ids.push_back(item->objectID());
    // With nothing unread there is nothing to ask or mark.
    if (ids.empty()) return;
    auto mark = [self, ids, selection] {
      if (self)
        self->markRead(ids, [self, selection] {
          // Passed as a smart list, so afterMarkingAll never jumps to the next feed from here.
          if (self) self->afterMarkingAll(true, selection);
        });
    };
    if (static_cast<qint64>(ids.size()) <= threshold || !window()->isVisible()) {
      mark();
      return;
    }
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("markAllAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(QStringLiteral("Are you sure you want to mark all items in the current view as read?"));
    alert->setInformativeText(QStringLiteral("This will mark ") + QString::number(ids.size()) +
                              QStringLiteral(" items as read."));
    QPushButton* accept = alert->addButton(QStringLiteral("Mark as Read"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    connect(alert, &QMessageBox::buttonClicked, this, [accept, mark](QAbstractButton* button) {
      if (button == accept) mark();
    });
    alert->open();
    return;
  }
  if (!feed && !qobject_cast<Category*>(source)) return;
  const bool smart = feed && feed->isSmartList();
  const qint64 unread =
      StorageCommon::unreadCount(*CoreDataStackManager::shared().managedObjectContext(), source).value_or(0);
  // The guard leaves the source unmarked if it is deleted while the dialog is open.
  QPointer<ManagedObject> guarded(source);
  AppKitCommon::confirmMarkAllAsRead(unread, threshold, window(), [self, guarded, smart, selection] {
    if (!self || !guarded) return;
    MutationManager::shared().markAllRead(guarded, [self, smart, selection] {
      MainQueue::async([self, smart, selection] {
        if (self) self->afterMarkingAll(smart, selection);
      });
    });
  });
}

void TimelineViewController::afterMarkingAll(bool smartList, std::optional<IndexPath> selection) {
  // When the setting is positive and the source is not a smart list, it moves on to the next feed
  // and stops if there is one.
  if (!smartList && defaultInteger("defaultActionAfterMarkingAllItemsAsRead") > 0 && selectNextFeed()) return;
  auto* feed = qobject_cast<Channel*>(currentFeed_.data());
  // When only unread articles are shown, or the feed's guid is "Unread Items", the list is rebuilt
  // from just after the marks. Otherwise it reloads in place and reselects without scrolling.
  if (defaultInteger("defaultFilterModus") == 1 || (feed && feed->guid() == QLatin1String("Unread Items"))) {
    if (currentFeed_) predicate_ = StorageCommon::itemListPredicate(currentFeed_, afterTheMarks());
    loadTimeline(true, false);
    return;
  }
  collectionView_->reloadData();
  if (selection) collectionView_->select(selection, TimelineCollectionView::Scroll::none);
}

// ---- opening

void TimelineViewController::openItemLink(bool inBackground) {
  Item* item = selectedItem();
  if (!item) return;
  // StrictMode rejects malformed addresses, and an address without a host is refused as well.
  const QUrl url(item->link().value_or(QString()), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // Only web addresses leave for the browser; a feed could name any scheme.
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    AppKitCommon::showInvalidLinkAlert(window());
    return;
  }
  AppKitCommon::openInBrowser(url, inBackground);
}

void TimelineViewController::openDetails(const TimelineOpening::Details& details) {
  Item* item = selectedItem();
  if (!item || !windowController()) return;
  // The view opened is chosen from the details and the article's type.
  emit itemOpened(item, TimelineOpening::viewFor(details, item->type()));
  // A setting of zero or more also marks an unread article read on opening.
  if (defaultInteger("defaultMarkAsReadAfterSelectionPeriod") >= 0 && !item->read())
    MutationManager::shared().updateItemStatus(*item, MutationManagerOperationType::statusRead);
}

void TimelineViewController::openDetailsInReader() {
  // Checks the window's Reader toolbar action before opening.
  if (WindowController* controller = windowController())
    if (QAction* reader = controller->toolbarAction(QStringLiteral("Reader"))) reader->setChecked(true);
  openDetails({.reader = true});
}

void TimelineViewController::run(const TimelineOpening::Behaviour& behaviour) {
  using TimelineOpening::Action;
  // Floating actions need both a window and a selection; none does nothing.
  switch (behaviour.action) {
    case Action::openDetails:
      openDetails(behaviour.details);
      break;
    case Action::openDetailsInReader:
      openDetailsInReader();
      break;
    case Action::openLink:
    case Action::openLinkInBackground:
      openItemLink(behaviour.action == Action::openLinkInBackground);
      break;
    case Action::floating:
    case Action::floatingFullScreen:
      if (WindowController* controller = windowController(); controller && selectedItem())
        controller->openFloatingItem(selectedItem(), behaviour.action == Action::floatingFullScreen);
      break;
    case Action::none:
      break;
  }
}

void TimelineViewController::handleBehaviourWithBehaviour(qint64 behaviour) {
  // Turns the stored behaviour number into an action and runs it.
  run(TimelineOpening::behaviour(behaviour));
}

void TimelineViewController::keyPressEvent(QKeyEvent* event) {
  // Return and Enter run the behaviour from the itemEnterGridAction setting, Space with or without
  // Shift runs its own behaviour, and Escape goes back to the split view. Other keys reach the
  // base class.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      handleBehaviourWithBehaviour(defaultInteger("itemEnterGridAction"));
      return;
    case Qt::Key_Space:
      run(TimelineOpening::spaceKey(event->modifiers() & Qt::ShiftModifier));
      return;
    case Qt::Key_Escape:
      if (WindowController* controller = windowController()) controller->openSplitView(true);
      return;
    default:
      TimelinePane::keyPressEvent(event);
  }
}

// ---- the window around the grid

void TimelineViewController::showEvent(QShowEvent* event) {
  TimelinePane::showEvent(event);
  // Window-system show and hide events are skipped, so minimising and restoring leave the menu
  // titles alone.
  if (!event->spontaneous()) nameMarkRangeItems(true);
}

void TimelineViewController::hideEvent(QHideEvent* event) {
  TimelinePane::hideEvent(event);
  if (!event->spontaneous()) nameMarkRangeItems(false);
}

// While the grid is shown, the Item menu says "Previous" and "Next"; once it is hidden, the titles
// go back to "Above" and "Below".
void TimelineViewController::nameMarkRangeItems(bool timeline) {
  WindowController* controller = windowController();
  if (!controller) return;
  const QString item = QStringLiteral("Item");
  if (QAction* above = controller->menuAction(item, QStringLiteral("markAboveAsRead")))
    above->setText(timeline ? QStringLiteral("Mark Previous as Read") : QStringLiteral("Mark Above as Read"));
  if (QAction* below = controller->menuAction(item, QStringLiteral("markBelowAsRead")))
    below->setText(timeline ? QStringLiteral("Mark Next as Read") : QStringLiteral("Mark Below as Read"));
}

// After every rebuild the window offers only what the grid has to act on.
void TimelineViewController::updateWindowControls() {
  WindowController* controller = windowController();
  // Without a window, or while hidden, the controls are left as they are.
  if (!controller || !isVisible()) return;
  const bool hasSections = !timeLineDates_.empty();
  // Actions shown as widgets enable or disable their widget instead of the action itself.
  auto enable = [controller](const char* identifier, bool enabled) {
    QAction* action = controller->toolbarAction(QLatin1String(identifier));
    if (auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        widgetAction && widgetAction->defaultWidget())
      widgetAction->defaultWidget()->setEnabled(enabled);
    else if (action)
      action->setEnabled(enabled);
  };
  enable("Share", hasSections);
  enable("Star", hasSections);
  enable("Slideshow", hasSections);
  // A search that finds nothing must stay editable while it is being typed.
  if (QLineEdit* search = controller->searchField()) search->setEnabled(hasSections || search->hasFocus());
  // Check follows whether the current source can be marked all read.
  enable("Check", StorageCommon::isMarkAllAsReadApplicable(currentFeed_));
}

// ---- the source pop-up

std::vector<TimelineSourceNavigation::Entry> TimelineViewController::popupEntries() const {
  std::vector<TimelineSourceNavigation::Entry> entries;
  WindowController* controller = windowController();
  if (!controller || !controller->channelList()) return entries;
  QComboBox* popup = controller->channelList();
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  // Gives one entry per pop-up row. A row whose data resolves to a Channel is a feed and one that
  // resolves to a Category is a folder; anything else counts as none.
  for (int index = 0; index < popup->count(); ++index) {
    const QVariant data = popup->itemData(index);
    ManagedObject* object = data.canConvert<ObjectID>() && !data.value<ObjectID>().isNull()
                                ? context->existingObject(data.value<ObjectID>())
                                : nullptr;
    entries.push_back(qobject_cast<Channel*>(object)    ? TimelineSourceNavigation::Entry::feed
                      : qobject_cast<Category*>(object) ? TimelineSourceNavigation::Entry::folder
                                                        : TimelineSourceNavigation::Entry::none);
  }
  return entries;
}

bool TimelineViewController::choosePopupEntry(std::optional<int> index) {
  WindowController* controller = windowController();
  if (!index || !controller) return false;
  QComboBox* popup = controller->channelList();
  // setCurrentIndex alone does not emit activated, so the signal is emitted here to load the
  // source as if it had been chosen by hand.
  popup->setCurrentIndex(*index);
  emit popup->activated(*index);
  return true;
}

bool TimelineViewController::selectNextFeed() {
  WindowController* controller = windowController();
  if (!controller) return false;
  // Returns false when there is no window or no feed entry to move to.
  return choosePopupEntry(
      TimelineSourceNavigation::next(popupEntries(), controller->channelList()->currentIndex()));
}

bool TimelineViewController::selectPreviousFeed() {
  WindowController* controller = windowController();
  if (!controller) return false;
  // Works like selectNextFeed, moving backwards.
  return choosePopupEntry(
      TimelineSourceNavigation::previous(popupEntries(), controller->channelList()->currentIndex()));
}

void installTimeline() {
  // Registers a factory that PaneFactory uses to make this timeline for a parent widget.
  PaneFactory::shared().timeline = [](QWidget* parent) { return new TimelineViewController(parent); };
}

}  // namespace tidewell
