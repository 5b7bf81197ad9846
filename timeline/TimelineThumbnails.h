#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tidewell {

class Clock;
class WorkerThreads;

// The timeline's pictures and video frames: fetched over http or https only,
// decoded and shrunk off the GUI thread under an allocation limit, kept in a
// cache bounded by bytes. Everything here is used on the GUI thread only; the
// worker threads hand their results back to it.
class TimelineThumbnails : public QObject {
  Q_OBJECT
 public:
  static constexpr QSize kLargest{1280, 720};
  // Wider pictures are redrawn at the largest size; narrower than the
  // smallest, a picture is shown but not cached and a better one looked for.
  static constexpr int kWidest = 2222;
  static constexpr int kNarrowest = 222;
  static constexpr qint64 kCacheBytes = 96LL * 1024 * 1024;

  // Video frames are read this many at a time; the others wait their turn.
  static constexpr int kVideoReaders = 2;
  // Pictures are decoded this many at a time, at most (and no more than the
  // machine has cores): the six of a first screen side by side.
  static constexpr int kDecoders = 6;
  // A picture's download stops at this size.
  static constexpr qint64 kMaximumBodyBytes = 32LL * 1024 * 1024;

  // `clock` times the video frames out; it must outlive this.
  explicit TimelineThumbnails(const Clock& clock, QObject* parent = nullptr);
  TimelineThumbnails();
  ~TimelineThumbnails() override;

  // The cached picture of an article at an address, or a null image.
  QImage picture(const QString& guid, const QUrl& url) const;
  bool failed(const QString& guid, const QUrl& url) const { return failed_.contains(key(guid, url)); }
  // Whether no picture asked for is on its way.
  bool idle() const { return pending_.isEmpty(); }
  // Where a cell shows a picture: its area in the painter's coordinates and
  // the device pixels per point.
  struct Shape {
    QRectF area;
    qreal ratio = 1;
  };
  // Starts fetching once per article; `ready` tells when the picture arrived.
  // With a shape, the picture is also made ready to show there (`shown`).
  void request(const QString& guid, const QUrl& url, const std::optional<Shape>& shape = std::nullopt);
  // The picture as shown in `area`, when it was made for that shape as it
  // arrived; a null image otherwise.
  QImage shown(const QString& guid, const QUrl& url, const QRectF& area, qreal ratio) const;
  // The same for the frame of a video, which is cached whatever its size.
  void requestVideoFrame(const QString& guid, const QUrl& url);
  void clear();
  // Ends the fetching for good: frames being read stop at once, pictures
  // being decoded are waited for, and later requests are refused. Done when
  // the event loop ends, since this lives as long as the window, which the
  // program keeps to the end: no frame or picture work may run on while the
  // application object goes.
  void stop();

  // What a decoded picture becomes before it is shown: very wide ones are cut
  // and redrawn at the largest size, the rest stay as they are.
  static QImage sized(const QImage& picture);
  // Forgets an article's pictures, so the next request fetches again.
  void forget(const QString& guid);

 signals:
  void ready(const QString& guid);
  // The picture was too small to be worth keeping.
  void tooSmall(const QString& guid);

 private:
  // An article's picture changes when a better one is found for it.
  static QString key(const QString& guid, const QUrl& url) { return guid + QChar(0) + url.toString(); }

  static WorkerThreads& decoders();
  struct Gate;
  // Runs the work on a decoder thread unless the gate has closed.
  static void onDecoder(const std::shared_ptr<Gate>& gate, std::function<void()> work);
  bool begin(const QString& entry, const QString& guid);
  void arrived(const QString& guid, const QString& entry, const QImage& image, bool video);

  const Clock& clock_;
  // Closed by stop(): no picture is decoded for this after it. Counts this
  // one's decodes, so that a stop waits for its own and not for the shared
  // decoders' other work, whose threads stay for the next timeline.
  struct Gate {
    std::mutex mutex;
    std::condition_variable idle;
    std::atomic<bool> stopped{false};
    int decoding = 0;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  QThreadPool videoReaders_;
  int videoRequests_ = 0;
  // Set when this stops or goes away, so frames being read stop at once.
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  QCache<QString, QImage> cache_;
  QCache<QString, QImage> small_;
  struct Shown {
    Shape shape;
    QImage image;
  };
  QCache<QString, Shown> shown_;
  QSet<QString> pending_;
  QSet<QString> failed_;
};

}  // namespace tidewell
