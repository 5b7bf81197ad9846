#include "timeline/FeedTimeline.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Item.h"
#include "store/StoragePredicates.h"
#include "store/ViewState.h"

#include <QLocale>

namespace tidewell {

namespace {

// Articles that show are loaded this many at a time as the grid paints them.
constexpr int kFaultBatch = 64;

std::optional<QDateTime> storedDate(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// Labels of consecutive articles, which mostly fall on the same day: the
// day's bounds are worked out once, and an article inside them takes its label
// without a time-zone conversion of its own.
class DayLabels {
 public:
  DayLabels(const QDate& today, const QTimeZone& zone) : today_(today), zone_(zone) {}

  const QString& of(qint64 milliseconds) {
    if (milliseconds >= start_ && milliseconds < end_) return label_;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
    const QDate day = when.toTimeZone(zone_).date();
    label_ = FeedTimeline::dayLabel(when, today_, zone_);
    start_ = QDateTime(day, QTime(0, 0), zone_).toMSecsSinceEpoch();
    end_ = QDateTime(day.addDays(1), QTime(0, 0), zone_).toMSecsSinceEpoch();
    // Where a zone skips its midnight the bounds may be off: keep only this moment.
    if (start_ > milliseconds || QDateTime::fromMSecsSinceEpoch(end_ - 1, zone_).date() != day ||
        QDateTime::fromMSecsSinceEpoch(end_, zone_).date() == day) {
      start_ = milliseconds;
      end_ = milliseconds + 1;
    }
    return label_;
  }

 private:
  QDate today_;
  QTimeZone zone_;
  qint64 start_ = 0;
  qint64 end_ = 0;
  QString label_;
};

}  // namespace

QString FeedTimeline::dayLabel(const QDateTime& when, const QDate& today, const QTimeZone& zone) {
  const QDate day = when.toTimeZone(zone).date();
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
  if (day == today.addDays(1)) return QStringLiteral("Tomorrow");
  return QLocale().toString(day, QLocale::LongFormat);
}

FeedTimeline::Query FeedTimeline::query(const Predicate& source) {
  UserDefaults& defaults = UserDefaults::standard();
  QList<Predicate> parts{source, Predicate::fromFormat(QStringLiteral("date != nil AND created != nil"))};
  if (!defaults.boolForKey(QStringLiteral("defaultShowImageLessItemsInTimeline"))) {
    parts.push_back(Predicate::fromFormat(QStringLiteral(
        "item_medias.@count > 0 AND NOT (item_medias.@count == 1 AND SUBQUERY(item_medias, $media, "
        "$media.width >= 1 AND $media.width <= 150).@count > 0)")));
  }
  Query query;
  query.predicate = Predicate::andPredicate(parts);
  query.sortDescriptors = StorageCommon::itemSortDescriptors(nullptr);
  query.fetchLimit = static_cast<int>(defaults.integerForKey(QStringLiteral("fetchLimit")));
  query.byCreation = StorageCommon::sortField() != 0;
  query.today = QDate::currentDate();
  query.zone = QTimeZone::systemTimeZone();
  return query;
}

std::vector<FeedTimeline::SectionRows> FeedTimeline::group(const std::vector<Row>& rows) {
  std::vector<SectionRows> sections;
  QString last;
  for (const Row& row : rows) {
    if (row.label.isEmpty()) continue;
    if (sections.empty() || row.label != last) {
      sections.push_back(SectionRows{row.label, {}, {}});
      last = row.label;
    }
    sections.back().rowIDs.push_back(row.rowID);
    sections.back().mediaCounts.push_back(row.mediaCount);
  }
  return sections;
}

std::optional<std::vector<FeedTimeline::SectionRows>> FeedTimeline::sectionRows(ManagedObjectContext& context,
                                                                                const Query& query) {
  FetchRequest request(Item::entity(), query.predicate, query.sortDescriptors);
  request.fetchLimit = query.fetchLimit;
  // The context writes its error only on failure, so a code it never uses marks "no error".
  constexpr auto kUnset = static_cast<StoreErrorCode>(0);
  StoreError error;
  error.code = kUnset;
  const QStringList columns{QStringLiteral("date"), QStringLiteral("created"),
                            QStringLiteral("item_medias.@count")};
  const std::vector<FetchedRow> fetched = context.fetchRows(request, columns, &error);
  if (error.code != kUnset) return std::nullopt;
  const size_t first = query.sortDescriptors.size();
  std::vector<Row> rows;
  rows.reserve(fetched.size());
  DayLabels labels(query.today, query.zone);
  for (const FetchedRow& fetchedRow : fetched) {
    if (fetchedRow.keys.size() < first + 3) continue;
    const QVariant& date = fetchedRow.keys[first];
    const QVariant& created = fetchedRow.keys[first + 1];
    if (!storedDate(date) || !storedDate(created)) continue;
    rows.push_back(Row{fetchedRow.rowID, fetchedRow.keys[first + 2].toInt(),
                       labels.of((query.byCreation ? created : date).toLongLong())});
  }
  return group(rows);
}

std::vector<TimeLineDate> FeedTimeline::sections(ManagedObjectContext& view,
                                                 const std::vector<SectionRows>& rows) {
  std::vector<qint64> all;
  for (const SectionRows& section : rows) all.insert(all.end(), section.rowIDs.begin(), section.rowIDs.end());
  const std::vector<ManagedObject*> objects = view.objectsForRows(Item::entity(), all, kFaultBatch);
  std::vector<TimeLineDate> sections;
  sections.reserve(rows.size());
  size_t next = 0;
  for (const SectionRows& section : rows) {
    TimeLineDate built{section.date, {}, {}};
    for (size_t index = 0; index < section.rowIDs.size() && next < objects.size(); ++index, ++next) {
      auto* item = qobject_cast<Item*>(objects[next]);
      if (!item) continue;
      built.feedItems.push_back(item);
      built.mediaCounts.push_back(section.mediaCounts[index]);
    }
    if (!built.feedItems.empty()) sections.push_back(std::move(built));
  }
  return sections;
}

}  // namespace tidewell
