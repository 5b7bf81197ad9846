#include "articles/ThumbnailLoader.h"

#include "platform/net/UrlSession.h"
#include "store/ViewState.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>

namespace tidewell {

namespace {

constexpr double kRequestTimeoutSeconds = 120;
constexpr int kUncachedKept = 64;

int imageKilobytes(const QImage& image) { return std::max(1, int(image.sizeInBytes() / 1024)); }

}  // namespace

ThumbnailLoader::ThumbnailLoader(UrlSession& session, QObject* parent)
    : QObject(parent), session_(session), imageQueue_(QStringLiteral("imageQueue")) {
  cache_.setMaxCost(kCacheKilobytes);
}

ThumbnailLoader::~ThumbnailLoader() {
  // Decoding in flight must not reach a loader that is gone.
  imageQueue_.sync([] {});
}

bool ThumbnailLoader::isFetchable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QImage ThumbnailLoader::decode(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The limit is process-wide in Qt; setting it here keeps every decoder of the list under it.
  QImageReader::setAllocationLimit(kAllocationLimitMegabytes);
  const QSize size = reader.size();
  if (size.isValid() && (qint64(size.width()) * size.height() * 4 > qint64(kAllocationLimitMegabytes) * 1024 * 1024))
    return {};
  QImage image = reader.read();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  return image;
}

QImage ThumbnailLoader::resizedCropped(const QImage& image, const QSize& size) {
  if (image.isNull() || size.isEmpty()) return {};
  const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QRect crop((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(),
                   size.height());
  return scaled.copy(crop);
}

void ThumbnailLoader::load(const Request& request) {
  if (request.guid.isEmpty()) return;
  {
    QMutexLocker locker(&mutex_);
    if (running_.contains(request.guid) || failed_.contains(request.guid) || cache_.contains(request.guid)) return;
    running_.insert(request.guid);
  }
  if (!isFetchable(request.url)) {
    finishOnMain([this, request] {
      {
        QMutexLocker locker(&mutex_);
        running_.remove(request.guid);
        failed_.insert(request.guid);
      }
      emit pictureFailed(request.guid, request.item);
    });
    return;
  }
  UrlRequest urlRequest(request.url);
  urlRequest.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
  urlRequest.setTimeoutInterval(kRequestTimeoutSeconds);
  urlRequest.setMaximumBodyBytes(kMaximumPictureBytes);
  urlRequest.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  QPointer<ThumbnailLoader> self(this);
  session_.dataTask(urlRequest, [self, request](const UrlResponse& response, const QByteArray& body,
                                                const std::optional<NetError>& error) {
    if (!self) return;
    if (error || body.isEmpty() || response.statusCode() != 200) {
      self->finishOnMain([self, request] {
        if (!self) return;
        {
          QMutexLocker locker(&self->mutex_);
          self->running_.remove(request.guid);
          self->failed_.insert(request.guid);
        }
        emit self->pictureFailed(request.guid, request.item);
      });
      return;
    }
    self->imageQueue_.async([self, request, body] {
      if (self) self->process(request, body);
    });
  });
}

void ThumbnailLoader::process(const Request& request, const QByteArray& data) {
  const QImage image = decode(data);
  bool small = false;
  {
    QMutexLocker locker(&mutex_);
    running_.remove(request.guid);
    if (image.isNull()) {
      failed_.insert(request.guid);
    } else if (request.layout == 0 || request.layout == 1) {
      const QImage thumbnail = resizedCropped(image, request.size);
      cache_.insert(request.guid, new QImage(thumbnail), imageKilobytes(thumbnail));
    } else if (image.width() > kLargePosterWidth) {
      const QImage poster = resizedCropped(image, request.size);
      cache_.insert(request.guid, new QImage(poster), imageKilobytes(poster));
    } else if (image.width() < kSmallPosterWidth && request.unread) {
      small = true;
      if (uncached_.size() >= kUncachedKept) uncached_.clear();
      uncached_.insert(request.guid, image);
    } else {
      cache_.insert(request.guid, new QImage(image), imageKilobytes(image));
    }
  }
  const bool failed = image.isNull();
  finishOnMain([this, request, small, failed] {
    if (failed) {
      emit pictureFailed(request.guid, request.item);
      return;
    }
    if (small) emit posterTooSmall(request.guid, request.item);
    emit pictureReady(request.guid);
  });
}

void ThumbnailLoader::finishOnMain(std::function<void()> block) {
  QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

std::optional<QImage> ThumbnailLoader::cachedImage(const QString& guid) const {
  QMutexLocker locker(&mutex_);
  if (const QImage* image = cache_.object(guid)) return *image;
  return std::nullopt;
}

std::optional<QImage> ThumbnailLoader::takeUncachedImage(const QString& guid) {
  QMutexLocker locker(&mutex_);
  const auto found = uncached_.find(guid);
  if (found == uncached_.end()) return std::nullopt;
  return *found;
}

void ThumbnailLoader::clearCache() {
  QMutexLocker locker(&mutex_);
  cache_.clear();
  uncached_.clear();
  failed_.clear();
}

bool ThumbnailLoader::hasFailed(const QString& guid) const {
  QMutexLocker locker(&mutex_);
  return failed_.contains(guid);
}

bool ThumbnailLoader::beginPageLookup(const QString& guid) {
  QMutexLocker locker(&mutex_);
  if (pageLookups_.contains(guid)) return false;
  pageLookups_.insert(guid);
  return true;
}

}  // namespace tidewell
