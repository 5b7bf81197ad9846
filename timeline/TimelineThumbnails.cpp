#include "timeline/TimelineThumbnails.h"

#include "reader/PictureLoader.h"

#include "platform/desktop/AppKitCommon.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace tidewell {

TimelineThumbnails::TimelineThumbnails(QObject* parent) : QObject(parent) {
  cache_.setMaxCost(static_cast<qsizetype>(kCacheBytes));
  small_.setMaxCost(static_cast<qsizetype>(kCacheBytes / 16));
}

QImage TimelineThumbnails::sized(const QImage& picture) {
  if (picture.width() > kWidest) return AppKitCommon::resizedImage(picture, kLargest);
  return picture;
}

QImage TimelineThumbnails::picture(const QString& guid, const QUrl& url) const {
  const QString entry = key(guid, url);
  if (const QImage* image = cache_.object(entry)) return *image;
  const QImage* image = small_.object(entry);
  return image ? *image : QImage();
}

void TimelineThumbnails::clear() {
  cache_.clear();
  small_.clear();
  failed_.clear();
}

void TimelineThumbnails::forget(const QString& guid) {
  const QString prefix = guid + QChar(0);
  for (const QString& entry : cache_.keys())
    if (entry.startsWith(prefix)) cache_.remove(entry);
  for (const QString& entry : small_.keys())
    if (entry.startsWith(prefix)) small_.remove(entry);
  for (auto entry = failed_.begin(); entry != failed_.end();)
    entry = entry->startsWith(prefix) ? failed_.erase(entry) : std::next(entry);
}

void TimelineThumbnails::request(const QString& guid, const QUrl& url) {
  const QString entry = key(guid, url);
  if (guid.isEmpty() || cache_.contains(entry) || small_.contains(entry) || pending_.contains(entry) ||
      failed_.contains(entry))
    return;
  pending_.insert(entry);
  QPointer<TimelineThumbnails> self(this);
  auto arrived = [self, guid, entry](const QImage& image) {
    if (!self) return;
    self->pending_.remove(entry);
    const auto cost = static_cast<qsizetype>(image.sizeInBytes());
    if (image.isNull()) {
      self->failed_.insert(entry);
    } else if (image.width() < kNarrowest) {
      self->small_.insert(entry, new QImage(image), cost);
      emit self->tooSmall(guid);
    } else {
      self->cache_.insert(entry, new QImage(image), cost);
    }
    emit self->ready(guid);
  };
  PictureLoader::load(url, this, [arrived](const std::optional<QImage>& picture) {
    if (!picture || picture->isNull()) {
      arrived(QImage());
      return;
    }
    // Shrinking a large picture takes long enough to be noticed; not here.
    QImage original = *picture;
    QThreadPool::globalInstance()->start([original, arrived] {
      const QImage shrunk = sized(original);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [shrunk, arrived] { arrived(shrunk); }, Qt::QueuedConnection);
    });
  });
}

}  // namespace tidewell
