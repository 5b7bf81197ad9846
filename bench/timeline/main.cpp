// The timeline on the objectstore benchmark's generated store, offscreen, with a
// source of 5,000 picture articles added whose pictures a loopback server
// serves. Prints, by --measure:
//   open:   bench timeline open-timeline: the timeline of that source until its
//           first screen of cells is painted with their pictures (median of three
//           openings), against showing the same source in the article list until
//           its first screen is painted;
//   scroll: bench timeline scroll-timeline: paging through the whole grid,
//           letting pictures arrive between pages, the process's peak memory
//           against 300 MB.
// bench/scripts/timeline.sh makes the copy of the store and serves the pictures.

#include "bench/support/BenchMeasures.h"
#include "bench/support/BenchWindowStore.h"
#include "articles/FeedItemsViewController.h"
#include "mutations/MutationManager.h"
#include "mutations/MutationSystemDataCheckOperation.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/Clock.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "timeline/TimelineCellText.h"
#include "timeline/TimelineViewController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace tidewell;
using bench::median;
using bench::peakMegabytes;

namespace {

constexpr int kArticles = 5000;
constexpr int kPictures = 20;
constexpr int kRounds = 3;
constexpr double kMemoryBudgetMB = 300;

void print(const char* measure, double ours, double other, const char* unit) {
  bench::printMeasure("timeline", measure, ours, other, unit);
}

bool waitFor(const std::function<bool()>& condition, int milliseconds = 120000) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A feed of its own in the first folder: 5,000 articles, one picture each,
// about 48 a day, so the grid has some hundred day sections.
Channel* addPictureSource(ManagedObjectContext& view, const QString& pictures) {
  const std::vector<ManagedObject*> folders = view.fetch(FetchRequest(Category::entity()));
  auto* folder = folders.empty() ? nullptr : qobject_cast<Category*>(folders.front());
  auto* feed = view.insertNewObject<Channel>(Channel::entity());
  feed->setGuid(QStringLiteral("https://bench.example/timeline.xml"));
  feed->setUrl(QStringLiteral("https://bench.example/timeline.xml"));
  feed->setTitle(QStringLiteral("Timeline Bench"));
  feed->setType(QStringLiteral("rss"));
  feed->setSystem(false);
  feed->setSmart(false);
  feed->setSync(1);
  feed->setPosition(9999);
  if (folder) feed->setChannelCategory(folder);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (int index = 0; index < kArticles; ++index) {
    auto* item = view.insertNewObject<Item>(Item::entity());
    const QString number = QString::number(index);
    item->setGuid(QStringLiteral("https://bench.example/articles/") + number);
    item->setIdentifier(QStringLiteral("bench-") + number);
    item->setTitle(QStringLiteral("Picture article number ") + number +
                   QStringLiteral(" of the timeline bench"));
    item->setSummary(
        QStringLiteral("A short summary of the picture article, long enough to wrap over two or three "
                       "lines of a timeline cell, number ") +
        number + QLatin1Char('.'));
    item->setLink(QStringLiteral("https://bench.example/articles/") + number);
    item->setSync(1);
    item->setIndexed(true);
    const QDateTime date = now.addSecs(-qint64(index) * 1800);
    item->setDate(date);
    item->setCreated(date);
    item->setItemChannel(feed);
    auto* media = view.insertNewObject<Media>(Media::entity());
    media->setUrl(pictures + QStringLiteral("picture-") + QString::number(index % kPictures) +
                  QStringLiteral(".png?article=") + number);
    media->setType(QStringLiteral("image/png"));
    media->setWidth(640);
    media->setHeight(360);
    media->setMediaItem(item);
  }
  if (view.save()) return nullptr;
  return feed;
}

// Whether every cell in view has its picture, or has given up on it.
bool visiblePicturesIn(TimelineViewController& timeline) {
  for (const TimelineLayout::IndexPath& path : timeline.collectionView()->visibleIndexPaths()) {
    const Item* item = timeline.itemAtIndexPath(path);
    const QString guid = item->guid().value_or(QString());
    const QUrl url(TimelineCellText::pictureOf(*item).url);
    if (timeline.thumbnails().picture(guid, url).isNull() && !timeline.thumbnails().failed(guid, url))
      return false;
  }
  return true;
}

// Shows the source in a timeline on screen and waits for its sections.
void load(TimelineViewController& timeline, Channel* source) {
  int loaded = 0;
  // Held by a receiver of this call's own: the timeline says so again once the
  // rest of its sections follow the first ones, after this has returned.
  QObject receiver;
  QObject::connect(&timeline, &TimelineViewController::timelineLoaded, &receiver, [&loaded] { ++loaded; });
  timeline.loadTimeline(source, StorageCommon::itemListPredicate(source), true, false);
  if (!waitFor([&] { return loaded > 0; })) std::fprintf(stderr, "the timeline did not load\n");
}

void showOnScreen(QWidget& widget) {
  widget.resize(1100, 800);
  widget.show();
  QApplication::processEvents();
}

double openTimeline(Channel* source) {
  TimelineViewController timeline;
  showOnScreen(timeline);
  QElapsedTimer timer;
  timer.start();
  load(timeline, source);
  // Painting asks for the pictures of the cells in view; they arrive one by one.
  const double sectionsAt = double(timer.nsecsElapsed()) / 1e6;
  timeline.collectionView()->viewport()->repaint();
  const double paintedAt = double(timer.nsecsElapsed()) / 1e6;
  if (!waitFor([&] { return visiblePicturesIn(timeline); })) std::fprintf(stderr, "pictures missing\n");
  std::fprintf(stderr, "  sections at %.1f ms, first paint at %.1f ms\n", sectionsAt, paintedAt);
  timeline.collectionView()->viewport()->repaint();
  const double elapsed = double(timer.nsecsElapsed()) / 1e6;
  int cells = 0;
  for (const auto& section : timeline.timeLineDates()) cells += int(section.feedItems.size());
  std::fprintf(stderr, "open-timeline: %.1f ms, %zu sections, %d cells\n", elapsed,
               timeline.timeLineDates().size(), cells);
  return elapsed;
}

void measureOpen(Channel* source) {
  std::vector<double> list, timeline;
  FeedItemsViewController articles(Clock::system(), UrlSession::shared());
  articles.resize(420, 900);
  articles.show();
  QApplication::processEvents();
  for (int round = 0; round < kRounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    articles.showList(source, {});
    articles.tableView()->viewport()->repaint();
    list.push_back(double(timer.nsecsElapsed()) / 1e6);
    std::fprintf(stderr, "open-list: %.1f ms, %d rows\n", list.back(), articles.rowCount());
    timeline.push_back(openTimeline(source));
  }
  print("open-timeline", median(timeline), median(list), "ms");
}

void measureScroll(Channel* source) {
  TimelineViewController timeline;
  showOnScreen(timeline);
  load(timeline, source);
  QScrollBar* bar = timeline.collectionView()->verticalScrollBar();
  QWidget* viewport = timeline.collectionView()->viewport();
  int pages = 0;
  QElapsedTimer timer;
  timer.start();
  bar->setValue(0);
  viewport->repaint();
  while (bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + viewport->height());
    viewport->repaint();
    // A reader pauses on a page long enough for its pictures to come in.
    waitFor([&] { return visiblePicturesIn(timeline); }, 10000);
    ++pages;
  }
  std::fprintf(stderr, "scroll-timeline: %d pages in %.0f ms\n", pages, double(timer.nsecsElapsed()) / 1e6);
  print("scroll-timeline", peakMegabytes(), kMemoryBudgetMB, "MB");
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser parser;
  parser.addOption({QStringLiteral("pictures"), QStringLiteral("Address the pictures are served under."),
                    QStringLiteral("url")});
  parser.addOption({QStringLiteral("measure"), QStringLiteral("open or scroll."), QStringLiteral("name")});
  parser.process(application);
  bench::prepareWindowStore();
  ManagedObjectContext& view = *CoreDataStackManager::shared().managedObjectContext();
  Channel* source = addPictureSource(view, parser.value(QStringLiteral("pictures")));
  if (!source) {
    std::fprintf(stderr, "timelinebench: could not add the picture source\n");
    return 1;
  }
  // What the bench measures starts from the store, as after a launch.
  view.reset();
  source = qobject_cast<Channel*>(view.objectWithID(source->objectID()));
  if (parser.value(QStringLiteral("measure")) == QLatin1String("scroll"))
    measureScroll(source);
  else
    measureOpen(source);
  SyncManager::shared().stopAll();
  return 0;
}
