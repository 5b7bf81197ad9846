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
    // Articles with pictures: enclosures (but not one tiny picture alone), a
    // poster, or pictures in their text, which the cell shows the first of.
    // Posts of the kinds 10 to 12 show no picture of their text.
    parts.push_back(Predicate::fromFormat(
        QStringLiteral(
            "(item_medias.@count > 0 AND NOT (item_medias.@count == 1 AND SUBQUERY(item_medias, $media, "
            "$media.width >= 1 AND $media.width <= 150).@count > 0)) OR (item_medias.@count == 0 AND "
            "((poster != nil AND poster != %@) OR ((type == nil OR type < 10 OR type > 12) AND "
            "(content CONTAINS %@ OR content CONTAINS %@ OR reader CONTAINS %@ OR reader CONTAINS %@))))"),
        {QStringLiteral(""), QStringLiteral(" src="), QStringLiteral(" srcset=\""), QStringLiteral(" src="),
         QStringLiteral(" srcset=\"")}));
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

namespace {

// The rows of one fetch, each with its label and the moment the label was taken from.
struct LabelledRow {
  FeedTimeline::Row row;
  qint64 moment = 0;
};

std::optional<std::vector<LabelledRow>> fetchLabelled(ManagedObjectContext& context,
                                                      const FeedTimeline::Query& query,
                                                      const Predicate& predicate, int limit) {
  FetchRequest request(Item::entity(), predicate, query.sortDescriptors);
  request.fetchLimit = limit;
  // The context writes its error only on failure, so a code it never uses marks "no error".
  constexpr auto kUnset = static_cast<StoreErrorCode>(0);
  StoreError error;
  error.code = kUnset;
  const QStringList columns{QStringLiteral("date"), QStringLiteral("created"),
                            QStringLiteral("item_medias.@count")};
  const std::vector<FetchedRow> fetched = context.fetchRows(request, columns, &error);
  if (error.code != kUnset) return std::nullopt;
  const size_t first = query.sortDescriptors.size();
  std::vector<LabelledRow> rows;
  rows.reserve(fetched.size());
  DayLabels labels(query.today, query.zone);
  for (const FetchedRow& fetchedRow : fetched) {
    if (fetchedRow.keys.size() < first + 3) continue;
    const QVariant& date = fetchedRow.keys[first];
    const QVariant& created = fetchedRow.keys[first + 1];
    if (!storedDate(date) || !storedDate(created)) continue;
    const qint64 moment = (query.byCreation ? created : date).toLongLong();
    rows.push_back({FeedTimeline::Row{fetchedRow.rowID, fetchedRow.keys[first + 2].toInt(), labels.of(moment)},
                    moment});
  }
  return rows;
}

std::vector<FeedTimeline::Row> plainRows(std::vector<LabelledRow>&& labelled) {
  std::vector<FeedTimeline::Row> rows;
  rows.reserve(labelled.size());
  for (LabelledRow& row : labelled) rows.push_back(std::move(row.row));
  return rows;
}

// The first and the last moment that carry the label of `moment`, worked out
// from the day's midnights and checked against the labels themselves; none
// where the zone makes them doubtful.
std::optional<std::pair<qint64, qint64>> dayBounds(qint64 moment, const FeedTimeline::Query& query) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC);
  const QDate day = when.toTimeZone(query.zone).date();
  const qint64 start = day.startOfDay(query.zone).toMSecsSinceEpoch();
  const qint64 end = day.addDays(1).startOfDay(query.zone).toMSecsSinceEpoch() - 1;
  const auto label = [&query](qint64 at) {
    return FeedTimeline::dayLabel(QDateTime::fromMSecsSinceEpoch(at, Qt::UTC), query.today, query.zone);
  };
  const QString own = label(moment);
  if (start > moment || end < moment || label(start) != own || label(end) != own || label(start - 1) == own ||
      label(end + 1) == own)
    return std::nullopt;
  return std::pair(start, end);
}

}  // namespace

std::optional<std::vector<FeedTimeline::SectionRows>> FeedTimeline::sectionRows(ManagedObjectContext& context,
                                                                                const Query& query) {
  auto rows = fetchLabelled(context, query, query.predicate, query.fetchLimit);
  if (!rows) return std::nullopt;
  return group(plainRows(std::move(*rows)));
}

std::optional<FeedTimeline::FirstSections> FeedTimeline::firstSectionRows(ManagedObjectContext& context,
                                                                         const Query& query, int rows) {
  const bool limited = query.fetchLimit > 0;
  if (rows < 1 || (limited && query.fetchLimit <= rows)) {
    auto all = sectionRows(context, query);
    if (!all) return std::nullopt;
    return FirstSections{std::move(*all), true};
  }
  auto first = fetchLabelled(context, query, query.predicate, rows);
  if (!first) return std::nullopt;
  if (static_cast<int>(first->size()) < rows) return FirstSections{group(plainRows(std::move(*first))), true};
  // Sections follow the order only while it is by the date the labels come from.
  const QString labelKey = query.byCreation ? QStringLiteral("created") : QStringLiteral("date");
  if (query.sortDescriptors.empty() || query.sortDescriptors.front().keyPath != labelKey) return std::nullopt;
  const auto bounds = dayBounds(first->back().moment, query);
  if (!bounds) return std::nullopt;
  // The rest of the last day is read from the last article on; what came before
  // it is in hand already. The articles of that very moment all come from the
  // second read, so that they keep one order among themselves.
  const qint64 last = first->back().moment;
  while (!first->empty() && first->back().moment == last) first->pop_back();
  const bool ascending = query.sortDescriptors.front().ascending;
  const QDateTime from = QDateTime::fromMSecsSinceEpoch(last, Qt::UTC);
  const QDateTime edge = QDateTime::fromMSecsSinceEpoch(ascending ? bounds->second : bounds->first, Qt::UTC);
  const Predicate restOfDay = Predicate::andPredicate(
      {query.predicate, Predicate::fromFormat(ascending ? QStringLiteral("%K >= %@ AND %K <= %@")
                                                        : QStringLiteral("%K <= %@ AND %K >= %@"),
                                              {labelKey, from, labelKey, edge})});
  const int kept = static_cast<int>(first->size());
  auto rest = fetchLabelled(context, query, restOfDay, limited ? query.fetchLimit - kept : 0);
  if (!rest) return std::nullopt;
  const bool all = limited && kept + static_cast<int>(rest->size()) >= query.fetchLimit;
  first->insert(first->end(), std::make_move_iterator(rest->begin()), std::make_move_iterator(rest->end()));
  return FirstSections{group(plainRows(std::move(*first))), all};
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
