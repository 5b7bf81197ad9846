#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUrl>

#include <functional>

namespace tidewell {

// The timeline's pictures: fetched over http or https only, decoded and
// shrunk off the GUI thread under an allocation limit, kept in a cache bounded
// by bytes. Everything here is used on the GUI thread only.
class TimelineThumbnails : public QObject {
  Q_OBJECT
 public:
  static constexpr QSize kLargest{1280, 720};
  static constexpr qint64 kCacheBytes = 96LL * 1024 * 1024;

  explicit TimelineThumbnails(QObject* parent = nullptr);

  // The cached picture for an article, or a null image.
  QImage picture(const QString& guid) const;
  bool failed(const QString& guid) const { return failed_.contains(guid); }
  // Starts fetching once per article; `ready` tells when the picture arrived.
  void request(const QString& guid, const QUrl& url);
  void clear();

  // A picture's size once shrunk to fit the largest thumbnail; never enlarged.
  static QSize fitted(const QSize& size);

 signals:
  void ready(const QString& guid);

 private:
  QCache<QString, QImage> cache_;
  QSet<QString> pending_;
  QSet<QString> failed_;
};

}  // namespace tidewell
