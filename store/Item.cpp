#include "store/Item.h"

#include "store/Channel.h"
#include "store/Media.h"
#include "store/TextFunctions.h"
#include "store/ViewState.h"

namespace tidewell {

namespace {

// The list asks for every row in date order, so the text of one day is worked out
// once and kept until a row of another day comes.
QString dayHeading(const QDateTime& date) {
  const QDateTime startOfDay = date.toLocalTime().date().startOfDay();
  if (startOfDay == StorageCommon::relativeDateReference()) return StorageCommon::relativeDateCache();
  const QString text = relativeDayText(startOfDay);
  StorageCommon::setRelativeDateReference(startOfDay);
  StorageCommon::setRelativeDateCache(text);
  return text;
}

}  // namespace

Channel* Item::itemChannel() const {
  return qobject_cast<Channel*>(toOne(QStringLiteral("item_channel")));
}

void Item::setItemChannel(Channel* channel) {
  setToOne(QStringLiteral("item_channel"), channel);
}

std::vector<Media*> Item::itemMedias() const {
  std::vector<Media*> medias;
  for (ManagedObject* member : relatedObjects(QStringLiteral("item_medias")))
    if (auto* media = qobject_cast<Media*>(member)) medias.push_back(media);
  return medias;
}

QString Item::relativeDate() const {
  const auto day = StorageCommon::sortField() != 0 ? created() : date();
  return dayHeading(day.value_or(QDateTime::currentDateTime()));
}

QVariant Item::computedValue(const QString& key) const {
  if (key == QLatin1String("relativeDate")) return relativeDate();
  return ManagedObject::computedValue(key);
}

}  // namespace tidewell
