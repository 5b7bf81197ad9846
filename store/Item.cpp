/*
 * Reads an article's feed and attachments through stored relations and derives the day heading
 * "relativeDate", which computedValue serves by that key while handing every other key to
 * ManagedObject.
 */
#include "store/Item.h"

#include "store/Channel.h"
#include "store/Media.h"
#include "store/ArticlePresentation.h"
#include "store/ViewState.h"

namespace tidewell {

Channel* Item::itemChannel() const {
  return qobject_cast<Channel*>(toOne(QStringLiteral("item_channel")));
}

void Item::setItemChannel(Channel* channel) {
  setToOne(QStringLiteral("item_channel"), channel);
}

std::vector<Media*> Item::itemMedias() const {
  std::vector<Media*> medias;
  // Members that are not Media objects are skipped, so the result can be shorter than the
  // relation.
  for (ManagedObject* member : relatedObjects(QStringLiteral("item_medias")))
    if (auto* media = qobject_cast<Media*>(member)) medias.push_back(media);
  return medias;
}

QString Item::relativeDate() const {
  // A nonzero sortField picks created; an absent date falls back to the current time, so the
  // heading becomes today's.
  const auto day = StorageCommon::sortField() != 0 ? created() : date();
  return StorageCommon::relativeDateText(day.value_or(QDateTime::currentDateTime()));
}

QVariant Item::computedValue(const QString& key) const {
  if (key == QLatin1String("relativeDate")) return relativeDate();
  return ManagedObject::computedValue(key);
}

}  // namespace tidewell
