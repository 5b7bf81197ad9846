#include "articles/ThumbnailLoader.h"

#include "platform/net/UrlSession.h"
#include "platform/runtime/SerialExecutor.h"
#include "store/ViewState.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>

namespace tidewell {

namespace {

constexpr double kRequestTimeoutSeconds = 120;
constexpr int kUncachedKept = 64;

int imageKilobytes(const QImage& image) {
  return std::max(1, int(image.sizeInBytes() / 1024));
}

// The serial queue the list's pictures are decoded on, one at a time; it lives
// as long as the process, so no decoding is ever cut off by a closing list.
SerialExecutor& imageQueue() {
  static auto* queue = [] {
    auto* made = new SerialExecutor(QStringLiteral("imageQueue"));
    // Replies keep arriving on the network thread after the event loop has
    // ended. Decoding and scaling use Qt's image thread pool, which goes with
    // the application object: a decoding still running then crashes the exit.
    // So the queue stops as the application object goes, after the decoding it
    // is running, and drops the rest.
    qAddPostRoutine([] { imageQueue().stop(); });
    return made;
  }();
  return *queue;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(UrlSession& session, QObject* parent)
    : QObject(parent), session_(session), state_(std::make_shared<State>()) {
  state_->cache.setMaxCost(kCacheKilobytes);
  // Started now, with the list, never by a late reply while the process ends.
  imageQueue();
}

ThumbnailLoader::~ThumbnailLoader() = default;

bool ThumbnailLoader::isFetchable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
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
  if (size.isValid() &&
      (qint64(size.width()) * size.height() * 4 > qint64(kAllocationLimitMegabytes) * 1024 * 1024))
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
    QMutexLocker locker(&state_->mutex);
    if (state_->running.contains(request.guid) || state_->failed.contains(request.guid) ||
        state_->cache.contains(request.guid))
      return;
    state_->running.insert(request.guid);
  }
  QPointer<ThumbnailLoader> self(this);
  if (!isFetchable(request.url)) {
    failed(*state_, request.guid);
    report(self, request, Outcome::Failed);
    return;
  }
  UrlRequest urlRequest(request.url);
  urlRequest.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
  urlRequest.setTimeoutInterval(kRequestTimeoutSeconds);
  urlRequest.setMaximumBodyBytes(kMaximumPictureBytes);
  urlRequest.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  std::weak_ptr<State> weak = state_;
  session_.dataTask(urlRequest, [weak, self, request](const UrlResponse& response, const QByteArray& body,
                                                      const std::optional<NetError>& error) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    if (error || body.isEmpty() || response.statusCode() != 200) {
      failed(*state, request.guid);
      report(self, request, Outcome::Failed);
      return;
    }
    imageQueue().async([weak, self, request, body] {
      if (const std::shared_ptr<State> state = weak.lock())
        report(self, request, process(*state, request, body));
    });
  });
}

void ThumbnailLoader::failed(State& state, const QString& guid) {
  QMutexLocker locker(&state.mutex);
  state.running.remove(guid);
  state.failed.insert(guid);
}

ThumbnailLoader::Outcome ThumbnailLoader::process(State& state, const Request& request,
                                                  const QByteArray& data) {
  const QImage image = decode(data);
  QMutexLocker locker(&state.mutex);
  state.running.remove(request.guid);
  if (image.isNull()) {
    state.failed.insert(request.guid);
    return Outcome::Failed;
  }
  if (request.layout == 0 || request.layout == 1) {
    const QImage thumbnail = resizedCropped(image, request.size);
    state.cache.insert(request.guid, new QImage(thumbnail), imageKilobytes(thumbnail));
  } else if (image.width() > kLargePosterWidth) {
    const QImage poster = resizedCropped(image, request.size);
    state.cache.insert(request.guid, new QImage(poster), imageKilobytes(poster));
  } else if (image.width() < kSmallPosterWidth && request.unread) {
    if (state.uncached.size() >= kUncachedKept) state.uncached.clear();
    state.uncached.insert(request.guid, image);
    return Outcome::Small;
  } else {
    state.cache.insert(request.guid, new QImage(image), imageKilobytes(image));
  }
  return Outcome::Ready;
}

void ThumbnailLoader::report(QPointer<ThumbnailLoader> loader, const Request& request, Outcome outcome) {
  QMetaObject::invokeMethod(
      qApp,
      [loader, request, outcome] {
        if (!loader) return;
        if (outcome == Outcome::Failed) {
          emit loader->pictureFailed(request.guid, request.item);
          return;
        }
        if (outcome == Outcome::Small) emit loader->posterTooSmall(request.guid, request.item);
        emit loader->pictureReady(request.guid);
      },
      Qt::QueuedConnection);
}

std::optional<QImage> ThumbnailLoader::cachedImage(const QString& guid) const {
  QMutexLocker locker(&state_->mutex);
  if (const QImage* image = state_->cache.object(guid)) return *image;
  return std::nullopt;
}

std::optional<QImage> ThumbnailLoader::takeUncachedImage(const QString& guid) {
  QMutexLocker locker(&state_->mutex);
  const auto found = state_->uncached.find(guid);
  if (found == state_->uncached.end()) return std::nullopt;
  return *found;
}

void ThumbnailLoader::clearCache() {
  QMutexLocker locker(&state_->mutex);
  state_->cache.clear();
  state_->uncached.clear();
  state_->failed.clear();
}

bool ThumbnailLoader::hasFailed(const QString& guid) const {
  QMutexLocker locker(&state_->mutex);
  return state_->failed.contains(guid);
}

bool ThumbnailLoader::hadPageLookup(const QString& guid) const {
  QMutexLocker locker(&state_->mutex);
  return state_->pageLookups.contains(guid);
}

bool ThumbnailLoader::beginPageLookup(const QString& guid) {
  QMutexLocker locker(&state_->mutex);
  if (state_->pageLookups.contains(guid)) return false;
  state_->pageLookups.insert(guid);
  return true;
}

}  // namespace tidewell
