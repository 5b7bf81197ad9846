#pragma once

#include "extensions/shared/WidgetItem.h"
#include "extensions/widget/WidgetFamily.h"

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QRect>

#include <functional>
#include <memory>

namespace tidewell {
class UrlSession;
}

namespace tidewell::extension {

// Fetches the pictures of a widget's articles, scaled down to the width the
// widget shows, and keeps the last few for later timelines of the process.
class ThumbnailLoader {
 public:
  using Deliver = std::function<void(const WidgetItem& item)>;

  static constexpr double kTimeoutSeconds = 5;
  // Article pictures are a few hundred kilobytes; a larger answer is not one.
  static constexpr qint64 kMaximumPictureBytes = 8 * 1024 * 1024;
  // A picture whose decoded pixels would need more is refused unread (a bomb).
  static constexpr int kAllocationLimitMegabytes = 64;
  static constexpr int kCountLimit = 5;

  // `isMetered` answers whether the network costs by volume; the group default
  // "widgetThumbnailsOnlyOnWifi" keeps such networks from being used.
  // `pixelRatio`: device pixels per point of the screens the widgets show on.
  explicit ThumbnailLoader(UrlSession& session, std::function<bool()> isMetered = {}, double pixelRatio = 1);
  ~ThumbnailLoader();

  // Calls `deliver` exactly once: at once when the picture is cached or cannot be
  // fetched, else on the network thread when the download ends. The delivered
  // item carries the picture as PNG bytes in `image`, or comes as it was given.
  void loadThumbnail(const WidgetItem& item, WidgetFamily family, const Deliver& deliver);

  bool isCached(const QString& poster, WidgetFamily family) const;

  static int maximumWidth(WidgetFamily family);
  // An aspect fill into width × height: the rectangle of the source that is drawn.
  static QRect cropRect(const QSize& source, double width, double height);
  static QImage resizeImage(const QImage& image, double width, double height);
  // A null image for bytes that make no picture or one too large to decode.
  static QImage decode(const QByteArray& bytes);

 private:
  struct State {
    mutable QMutex mutex;
    QCache<QString, QImage> thumbnailCache;
  };
  static void deliverCached(const WidgetItem& item, const QImage& image, const Deliver& deliver);
  static void completeDownload(const std::shared_ptr<State>& state, const QString& key,
                               const WidgetItem& item, double maximumWidth, const QByteArray& data,
                               const Deliver& deliver);
  QString cacheKey(const QString& poster, WidgetFamily family) const;
  bool mayUseNetwork() const;

  UrlSession& session_;
  std::function<bool()> isMetered_;
  double pixelRatio_ = 1;
  std::shared_ptr<State> state_;
};

}  // namespace tidewell::extension
