#include "timeline/TimelineThumbnails.h"

#include "timeline/TimelineCellPictures.h"
#include "timeline/VideoFrameReader.h"

#include "window/PictureLoader.h"

#include "platform/desktop/AppKitCommon.h"
#include "platform/net/UrlSession.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/WorkerThreads.h"
#include "store/ViewState.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

namespace tidewell {

TimelineThumbnails::TimelineThumbnails(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  cache_.setMaxCost(static_cast<qsizetype>(kCacheBytes));
  shown_.setMaxCost(static_cast<qsizetype>(kCacheBytes / 8));
  small_.setMaxCost(static_cast<qsizetype>(kCacheBytes / 16));
  videoReaders_.setMaxThreadCount(kVideoReaders);
  if (QCoreApplication* application = QCoreApplication::instance())
    connect(application, &QCoreApplication::aboutToQuit, this, &TimelineThumbnails::stop);
}

TimelineThumbnails::TimelineThumbnails() : TimelineThumbnails(Clock::system()) {}

TimelineThumbnails::~TimelineThumbnails() {
  stop();
}

void TimelineThumbnails::stop() {
  *stopping_ = true;
  {
    std::lock_guard lock(gate_->mutex);
    gate_->stopped = true;
  }
  videoReaders_.clear();
  videoReaders_.waitForDone();
  // The decoders are shared by every timeline: only this one's decodes are
  // waited for, and they end at once.
  std::unique_lock lock(gate_->mutex);
  gate_->idle.wait(lock, [gate = gate_.get()] { return gate->decoding == 0; });
}

QImage TimelineThumbnails::sized(const QImage& picture) {
  if (picture.width() > kWidest) return AppKitCommon::resizedImage(picture, kLargest);
  return picture;
}

QImage TimelineThumbnails::shown(const QString& guid, const QUrl& url, const QRectF& area,
                                 qreal ratio) const {
  const Shown* made = shown_.object(key(guid, url));
  return made && made->shape.area == area && made->shape.ratio == ratio ? made->image : QImage();
}

QImage TimelineThumbnails::picture(const QString& guid, const QUrl& url) const {
  const QString entry = key(guid, url);
  if (const QImage* image = cache_.object(entry)) return *image;
  const QImage* image = small_.object(entry);
  return image ? *image : QImage();
}

void TimelineThumbnails::clear() {
  cache_.clear();
  shown_.clear();
  small_.clear();
  failed_.clear();
}

void TimelineThumbnails::forget(const QString& guid) {
  const QString prefix = guid + QChar(0);
  for (const QString& entry : cache_.keys())
    if (entry.startsWith(prefix)) cache_.remove(entry);
  for (const QString& entry : small_.keys())
    if (entry.startsWith(prefix)) small_.remove(entry);
  for (const QString& entry : shown_.keys())
    if (entry.startsWith(prefix)) shown_.remove(entry);
  for (auto entry = failed_.begin(); entry != failed_.end();)
    entry = entry->startsWith(prefix) ? failed_.erase(entry) : std::next(entry);
}

bool TimelineThumbnails::begin(const QString& entry, const QString& guid) {
  if (*stopping_ || guid.isEmpty() || cache_.contains(entry) || small_.contains(entry) ||
      pending_.contains(entry) || failed_.contains(entry))
    return false;
  pending_.insert(entry);
  return true;
}

void TimelineThumbnails::arrived(const QString& guid, const QString& entry, const QImage& image, bool video) {
  pending_.remove(entry);
  const auto cost = static_cast<qsizetype>(image.sizeInBytes());
  if (image.isNull()) {
    failed_.insert(entry);
  } else if (!video && image.width() < kNarrowest) {
    small_.insert(entry, new QImage(image), cost);
    emit tooSmall(guid);
  } else {
    cache_.insert(entry, new QImage(image), cost);
  }
  emit ready(guid);
}

void TimelineThumbnails::request(const QString& guid, const QUrl& url, const std::optional<Shape>& shape) {
  const QString entry = key(guid, url);
  if (!begin(entry, guid)) return;
  QPointer<TimelineThumbnails> self(this);
  // Hands a result to the GUI thread, where this lives.
  auto arrived = [self, guid, entry, shape](const QImage& image, const QImage& shown = QImage()) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, guid, entry, image, shape, shown] {
          if (!self) return;
          if (shape && !shown.isNull())
            self->shown_.insert(entry, new Shown{*shape, shown}, shown.sizeInBytes());
          self->arrived(guid, entry, image, false);
        },
        Qt::QueuedConnection);
  };
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    arrived(QImage());
    return;
  }
  UrlRequest request(url);
  request.setCachePolicy(UrlRequest::CachePolicy::ReturnCacheDataElseLoad);
  request.setTimeoutInterval(120);
  request.setMaximumBodyBytes(kMaximumBodyBytes);
  request.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  // The picture an answer holds, decoded and shrunk beside the others of a
  // screen, not on the network thread, whose other transfers would wait, nor
  // on the GUI thread.
  const auto decode = [arrived, shape](const UrlResponse& response, const QByteArray& body) {
    if (!response.isValid() || response.statusCode() != 200 || body.isEmpty()) {
      arrived(QImage());
      return;
    }
    const std::optional<QImage> picture = PictureLoader::decode(body);
    if (!picture) {
      arrived(QImage());
      return;
    }
    const QImage kept = sized(*picture);
    // Shaped here for the cell that asked, so that showing it only copies it.
    arrived(kept, shape && kept.width() >= kNarrowest
                      ? TimelineCellPictures::render(kept, shape->area, shape->ratio)
                      : QImage());
  };
  const auto fromServer = [arrived, decode, gate = gate_](const UrlResponse& response, const QByteArray& body,
                                                          const std::optional<NetError>& error) {
    if (error) {
      arrived(QImage());
      return;
    }
    onDecoder(gate, [decode, response, body] { decode(response, body); });
  };
  // A picture seen before, in the list or an earlier timeline, is read from the
  // URL cache where it is decoded, without asking the server again and without
  // waiting for the network thread; only one not stored goes to the server, which
  // does not read the cache a second time (its answer is still stored).
  onDecoder(gate_, [request, decode, fromServer] {
    if (const auto stored = UrlSession::shared().cachedAnswer(request))
      return decode(stored->response, stored->body);
    UrlRequest load(request);
    load.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    UrlSession::shared().dataTask(load, fromServer);
  });
}

void TimelineThumbnails::onDecoder(const std::shared_ptr<Gate>& gate, std::function<void()> work) {
  // Started under the gate's lock, so that a stop either sees this work and
  // waits for it, or this sees the stop and does nothing.
  std::lock_guard lock(gate->mutex);
  if (gate->stopped) return;
  ++gate->decoding;
  decoders().start([gate, work = std::move(work)] {
    const auto done = qScopeGuard([&gate] {
      std::lock_guard ended(gate->mutex);
      if (--gate->decoding == 0) gate->idle.notify_all();
    });
    if (!gate->stopped) work();
  });
}

WorkerThreads& TimelineThumbnails::decoders() {
  // Never destroyed, like the network thread whose completions start its work.
  static auto* threads = new WorkerThreads(std::clamp(QThread::idealThreadCount(), 2, kDecoders),
                                           QStringLiteral("picture decoder"));
  return *threads;
}

void TimelineThumbnails::requestVideoFrame(const QString& guid, const QUrl& url) {
  const QString entry = key(guid, url);
  if (!begin(entry, guid)) return;
  QPointer<TimelineThumbnails> self(this);
  const Clock* clock = &clock_;
  const std::shared_ptr<std::atomic<bool>> stopping = stopping_;
  const QString userAgent = StorageCommon::userAgent();
  // The newest request first: it is a cell in view, the older ones may have scrolled away.
  videoReaders_.start(
      [self, guid, entry, url, clock, stopping, userAgent] {
        QString error;
        const std::optional<QImage> frame =
            VideoFrameReader::frameAt(url, userAgent, *clock, *stopping, &error);
        if (!frame && !*stopping)
          qWarning("No frame of the video %s: %s", qUtf8Printable(url.toString()), qUtf8Printable(error));
        const QImage image = frame.value_or(QImage());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, guid, entry, image] {
              if (self) self->arrived(guid, entry, image, true);
            },
            Qt::QueuedConnection);
      },
      ++videoRequests_);
}

}  // namespace tidewell
