/*
 * Reads and sets an attachment's owning article through the stored to-one relation "media_item".
 */
#include "store/Media.h"

#include "store/Item.h"

namespace tidewell {

Item* Media::mediaItem() const {
  return qobject_cast<Item*>(toOne(QStringLiteral("media_item")));
}

void Media::setMediaItem(Item* item) {
  setToOne(QStringLiteral("media_item"), item);
}

}  // namespace tidewell
