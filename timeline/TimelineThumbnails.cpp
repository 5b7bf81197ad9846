#include "timeline/TimelineThumbnails.h"

#include "reader/PictureLoader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace tidewell {

TimelineThumbnails::TimelineThumbnails(QObject* parent) : QObject(parent) {
  cache_.setMaxCost(static_cast<qsizetype>(kCacheBytes));
}

QSize TimelineThumbnails::fitted(const QSize& size) {
  if (size.isEmpty()) return size;
  if (size.width() <= kLargest.width() && size.height() <= kLargest.height()) return size;
  return size.scaled(kLargest, Qt::KeepAspectRatio);
}

QImage TimelineThumbnails::picture(const QString& guid) const {
  const QImage* image = cache_.object(guid);
  return image ? *image : QImage();
}

void TimelineThumbnails::clear() {
  cache_.clear();
  failed_.clear();
}

void TimelineThumbnails::request(const QString& guid, const QUrl& url) {
  if (guid.isEmpty() || cache_.contains(guid) || pending_.contains(guid) || failed_.contains(guid)) return;
  pending_.insert(guid);
  QPointer<TimelineThumbnails> self(this);
  auto arrived = [self, guid](const QImage& image) {
    if (!self) return;
    self->pending_.remove(guid);
    if (image.isNull()) {
      self->failed_.insert(guid);
    } else {
      self->cache_.insert(guid, new QImage(image), static_cast<qsizetype>(image.sizeInBytes()));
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
      QImage shrunk = original;
      const QSize size = fitted(original.size());
      if (size != original.size())
        shrunk = original.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [shrunk, arrived] { arrived(shrunk); }, Qt::QueuedConnection);
    });
  });
}

}  // namespace tidewell
