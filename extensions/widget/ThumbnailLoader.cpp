/*
 * Fetches article posters, scales them to the family's width in device pixels and keeps up to five
 * in a QCache inside a State object. A cached picture is delivered inside loadThumbnail. Otherwise
 * a download starts whose callback holds the State by shared pointer, so it still has a cache
 * after the loader is gone. The download checks the cache again, decodes with size limits, shrinks
 * wide pictures and caches them; each path ends in one deliver call.
 */
#include "extensions/widget/ThumbnailLoader.h"

#include "extensions/shared/AppGroup.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/net/UrlSession.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace tidewell::extension {

namespace {

bool isFetchable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // An image that fails to encode gives empty bytes, which deliverCached turns into no picture.
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(UrlSession& session, std::function<bool()> isMetered, double pixelRatio)
    : session_(session),
      isMetered_(std::move(isMetered)),
      pixelRatio_(std::max(1.0, pixelRatio)),
      state_(std::make_shared<State>()) {
  // Without an injected answer, meteredness is asked of the shared reachability monitor at each
  // download.
  if (!isMetered_) isMetered_ = [] { return Reachability::shared().isMetered(); };
  // Each insert costs 1, so the limit counts pictures: the sixth evicts the least recently used
  // one.
  state_->thumbnailCache.setMaxCost(kCountLimit);
}

ThumbnailLoader::~ThumbnailLoader() = default;

int ThumbnailLoader::maximumWidth(WidgetFamily family) {
  return family == WidgetFamily::systemSmall ? 288 : 88;
}

// A picture is kept per width: a small widget showing the picture a medium one
// cached at its narrower width would show it blurred.
QString ThumbnailLoader::cacheKey(const QString& poster, WidgetFamily family) const {
  // Example: medium at ratio 2 gives 176, a space, then the poster address.
  return QStringLiteral("%1 %2").arg(maximumWidth(family) * pixelRatio_).arg(poster);
}

bool ThumbnailLoader::isCached(const QString& poster, WidgetFamily family) const {
  QMutexLocker lock(&state_->mutex);
  return state_->thumbnailCache.contains(cacheKey(poster, family));
}

bool ThumbnailLoader::mayUseNetwork() const {
  // The network is refused only when the Wi-Fi-only setting is on and the current network is
  // metered.
  return !(AppGroup::userDefaults().boolForKey(QStringLiteral("widgetThumbnailsOnlyOnWifi")) && isMetered_());
}

void ThumbnailLoader::deliverCached(const WidgetItem& item, const QImage& image, const Deliver& deliver) {
  WidgetItem delivered = item;
  const QByteArray bytes = pngBytes(image);
  delivered.image = bytes.isEmpty() ? std::nullopt : std::optional(bytes);
  deliver(delivered);
}

void ThumbnailLoader::loadThumbnail(const WidgetItem& item, WidgetFamily family, const Deliver& deliver) {
  const QString poster = item.poster.value_or(QString());
  std::optional<QImage> cached;
  {
    QMutexLocker lock(&state_->mutex);
    // The image is copied out under the lock, so delivery runs without holding it.
    if (const QImage* image = state_->thumbnailCache.object(cacheKey(poster, family))) cached = *image;
  }
  if (cached) {
    deliverCached(item, *cached, deliver);
    return;
  }
  const QUrl url(poster, QUrl::StrictMode);
  if (!isFetchable(url) || !mayUseNetwork()) {
    deliver(item);
    return;
  }
  UrlRequest request(url);
  request.setTimeoutInterval(kTimeoutSeconds);
  request.setAllowsConstrainedNetworkAccess(false);
  request.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
  request.setMaximumBodyBytes(kMaximumPictureBytes);
  const double maximum = maximumWidth(family) * pixelRatio_;
  session_.dataTask(request,
                    [state = state_, key = cacheKey(poster, family), item, maximum, deliver](
                        const UrlResponse&, const QByteArray& data, const std::optional<NetError>& error) {
                      // A failed download passes empty data, which decodes to nothing and delivers
                      // the item unchanged.
                      completeDownload(state, key, item, maximum, error ? QByteArray() : data, deliver);
                    });
}

void ThumbnailLoader::completeDownload(const std::shared_ptr<State>& state, const QString& key,
                                       const WidgetItem& item, double maximum, const QByteArray& data,
                                       const Deliver& deliver) {
  {
    QMutexLocker lock(&state->mutex);
    // Another download for the same key may have finished first; its picture is used and this data
    // is ignored.
    if (const QImage* image = state->thumbnailCache.object(key)) {
      const QImage cached = *image;
      lock.unlock();
      deliverCached(item, cached, deliver);
      return;
    }
  }
  QImage picture = decode(data);
  if (picture.isNull()) {
    deliver(item);
    return;
  }
  // Example: maximum 176 and a 1000 × 600 picture give a factor of about 5.68, so 176 × about
  // 105.6; a picture 176 wide stays as it is, while one 177 wide shrinks.
  if (picture.width() >= maximum + 1) {
    const double factor = picture.width() / maximum;
    picture = resizeImage(picture, picture.width() / factor, picture.height() / factor);
  }
  {
    QMutexLocker lock(&state->mutex);
    state->thumbnailCache.insert(key, new QImage(picture), 1);
  }
  deliverCached(item, picture, deliver);
}

QImage ThumbnailLoader::decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(kAllocationLimitMegabytes);
  const QSize size = reader.size();
  // Checked before reading: 64 MB at 4 bytes a pixel allows 16,777,216 pixels, so 4096 × 4096
  // passes and 4097 × 4096 is refused.
  if (!size.isValid() || qint64(size.width()) * size.height() * 4 > qint64(kAllocationLimitMegabytes) << 20)
    return {};
  QImage image = reader.read();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  return image;
}

QRect ThumbnailLoader::cropRect(const QSize& source, double width, double height) {
  const double sourceWidth = source.width();
  const double sourceHeight = source.height();
  const double widthRatio = width / sourceWidth;
  const double heightRatio = height / sourceHeight;
  double cropWidth = sourceWidth;
  double cropHeight = sourceHeight;
  // The smaller ratio decides: that side keeps its full length and the other is cut to the
  // target's proportions. Example: 300 × 400 into 88 × 88 keeps width 300 and crops the height to
  // 300, leaving 100 rows of excess.
  if (widthRatio <= heightRatio)
    cropWidth = std::floor(width / heightRatio);
  else
    cropHeight = std::floor(height / widthRatio);
  const double x = std::floor((sourceWidth - cropWidth) * 0.5);
  // Of the excess height, five sevenths go at the bottom: a picture's subject
  // tends to sit above its middle.
  const double y = std::floor((sourceHeight - cropHeight) / 1.4);
  // Continuing the example: y = floor(100 / 1.4) = 71.
  return QRect(int(x), int(y), int(cropWidth), int(cropHeight));
}

QImage ThumbnailLoader::resizeImage(const QImage& image, double width, double height) {
  if (width == 0 || height == 0 || image.isNull()) return image;
  const QRect crop = cropRect(image.size(), width, height);
  // The crop is measured from the bottom-left corner; the image's rows start at the top.
  const QRect fromTop(crop.x(), image.height() - crop.y() - crop.height(), crop.width(), crop.height());
  QImage resized(QSize(int(std::round(width)), int(std::round(height))), QImage::Format_ARGB32_Premultiplied);
  resized.fill(Qt::transparent);
  QPainter painter(&resized);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(resized.size())), image, QRectF(fromTop));
  return resized;
}

}  // namespace tidewell::extension
