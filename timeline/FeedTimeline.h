#pragma once

#include "platform/objectstore/SortDescriptor.h"
#include "platform/predicate/Predicate.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tidewell {

class Item;
class ManagedObjectContext;

// One day section of the timeline: its label and its articles in fetch order.
struct TimeLineDate {
  QString date;
  std::vector<Item*> feedItems;
  // Each article's number of media rows, which decides its cell's width.
  std::vector<int> mediaCounts;
};

// Builds the timeline's day sections. The fetch and the grouping can run on
// any thread, over row ids and a few columns read in SQL; only turning the
// rows into the view context's articles belongs to the GUI thread.
class FeedTimeline {
 public:
  // What one build reads of the preferences and the calendar, taken on the GUI thread.
  struct Query {
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;
    bool byCreation = false;
    QDate today;
    QTimeZone zone;
  };
  // One fetched article: its row, its number of media rows and its day's label.
  struct Row {
    qint64 rowID = 0;
    int mediaCount = 0;
    QString label;
  };
  struct SectionRows {
    QString date;
    std::vector<qint64> rowIDs;
    std::vector<int> mediaCounts;
  };

  // The day's label in `zone`: "Today", "Yesterday" or the full date, so a
  // summer-time change or a late hour never moves an article to another day.
  static QString dayLabel(const QDateTime& when, const QDate& today, const QTimeZone& zone);

  // The source's articles the timeline shows: those with a date and a creation
  // date and, while image-less articles are hidden, with media, but not those
  // whose lone picture is 1 to 150 wide (an icon or a tracker, not a picture).
  static Query query(const Predicate& source);

  // Runs of consecutive equal labels become sections; empty labels are
  // articles the timeline leaves out.
  static std::vector<SectionRows> group(const std::vector<Row>& rows);

  // Fetches and groups on `context`'s queue; none when the fetch failed.
  static std::optional<std::vector<SectionRows>> sectionRows(ManagedObjectContext& context,
                                                             const Query& query);

  // The first sections, enough for a screen: at least `rows` articles where
  // there are so many, and the whole of the day of the last of them, so every
  // section is complete and its count right. `all` says they are all the
  // sections. None when the fetch failed, or when the order does not follow the
  // days (sorted by one date, labelled by the other) and only the whole fetch
  // gives whole sections.
  struct FirstSections {
    std::vector<SectionRows> sections;
    bool all = false;
  };
  static std::optional<FirstSections> firstSectionRows(ManagedObjectContext& context, const Query& query,
                                                       int rows);

  // The sections with the articles of `view`, as faults that load a page at a time.
  static std::vector<TimeLineDate> sections(ManagedObjectContext& view, const std::vector<SectionRows>& rows);
};

}  // namespace tidewell
