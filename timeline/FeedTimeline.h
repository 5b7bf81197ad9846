#pragma once

#include "platform/predicate/Predicate.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace tidewell {

class Item;
class Media;

// One day section of the timeline: its label and its articles in fetch order.
struct TimeLineDate {
  QString date;
  std::vector<Item*> feedItems;
};

// Builds the timeline's day sections from a fetch of the view context.
class FeedTimeline {
 public:
  // The day's label in `zone`: "Today", "Yesterday" or the full date, so a
  // summer-time change or a late hour never moves an article to another day.
  static QString dayLabel(const QDateTime& when, const QDate& today, const QTimeZone& zone);

  // Whether an article stays while image-less articles are hidden: a lone
  // picture 1 to 150 wide is an icon or a tracker, not a picture to show.
  static bool keepsWithMediaWidths(const std::vector<qint64>& widths);

  // Runs of consecutive equal labels become sections; empty labels are
  // articles the timeline leaves out.
  static std::vector<TimeLineDate> group(const std::vector<Item*>& items, const std::vector<QString>& labels);

  // Fetches and groups; a failed fetch adds nothing.
  void timelineDates(const Predicate& predicate, std::vector<TimeLineDate>& sections) const;
};

}  // namespace tidewell
