#include "timeline/FeedTimeline.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/CheckedFetch.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/StoragePredicates.h"
#include "store/ViewState.h"

#include <QLocale>

namespace tidewell {

QString FeedTimeline::dayLabel(const QDateTime& when, const QDate& today, const QTimeZone& zone) {
  const QDate day = when.toTimeZone(zone).date();
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
  if (day == today.addDays(1)) return QStringLiteral("Tomorrow");
  return QLocale().toString(day, QLocale::LongFormat);
}

bool FeedTimeline::keepsWithMediaWidths(const std::vector<qint64>& widths) {
  if (widths.size() != 1) return true;
  return widths.front() < 1 || widths.front() > 150;
}

std::vector<TimeLineDate> FeedTimeline::group(const std::vector<Item*>& items,
                                              const std::vector<QString>& labels) {
  std::vector<TimeLineDate> sections;
  QString last;
  for (size_t index = 0; index < items.size() && index < labels.size(); ++index) {
    if (labels[index].isEmpty()) continue;
    if (sections.empty() || labels[index] != last) {
      sections.push_back(TimeLineDate{labels[index], {}});
      last = labels[index];
    }
    sections.back().feedItems.push_back(items[index]);
  }
  return sections;
}

void FeedTimeline::timelineDates(const Predicate& predicate, std::vector<TimeLineDate>& sections) const {
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  const bool showImageLess =
      UserDefaults::standard().boolForKey(QStringLiteral("defaultShowImageLessItemsInTimeline"));
  Predicate filter = showImageLess
                         ? predicate
                         : Predicate::andPredicate(
                               {predicate, Predicate::fromFormat(QStringLiteral("item_medias.@count > 0"))});
  FetchRequest request(Item::entity(), filter, StorageCommon::itemSortDescriptors(nullptr));
  request.fetchLimit = static_cast<int>(UserDefaults::standard().integerForKey(QStringLiteral("fetchLimit")));
  StoreError error;
  const auto fetched = checkedFetch(*context, request, error);
  if (!fetched) return;
  const bool byCreation = StorageCommon::sortField() != 0;
  const QDate today = QDate::currentDate();
  const QTimeZone zone = QTimeZone::systemTimeZone();
  std::vector<Item*> items;
  std::vector<QString> labels;
  for (ManagedObject* object : *fetched) {
    auto* item = qobject_cast<Item*>(object);
    if (!item) continue;
    if (!showImageLess) {
      std::vector<qint64> widths;
      for (Media* media : item->itemMedias()) widths.push_back(media->width().value_or(0));
      if (!keepsWithMediaWidths(widths)) continue;
    }
    if (!item->date() || !item->created()) continue;
    items.push_back(item);
    labels.push_back(dayLabel(byCreation ? *item->created() : *item->date(), today, zone));
  }
  for (TimeLineDate& section : group(items, labels)) sections.push_back(std::move(section));
}

}  // namespace tidewell
