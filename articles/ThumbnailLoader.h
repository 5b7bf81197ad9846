#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QUrl>

#include <memory>
#include <optional>

namespace tidewell {

class UrlSession;

// Loads the pictures of article rows: fetched over the network layer (http and
// https only, with a size cap), decoded and sized on the list's own serial
// queue with an allocation limit, kept in a bounded cache of images. Pixmaps are
// the view's business, on the GUI thread.
//
// The cache and the bookkeeping of page lookups (which articles already had
// one) share one lock: the decoding queue decides about a lookup while the GUI
// thread starts others.
class ThumbnailLoader : public QObject {
  Q_OBJECT
 public:
  // The request body cap and the decoder's allocation limit.
  static constexpr qint64 kMaximumPictureBytes = 16LL * 1024 * 1024;
  static constexpr int kAllocationLimitMegabytes = 128;
  // Poster widths: wider ones are redrawn to the list width; narrower ones of an
  // unread article are a reason to look for a better picture on its page.
  static constexpr int kLargePosterWidth = 1111;
  static constexpr int kSmallPosterWidth = 333;
  // Images kept, by their size in kilobytes.
  static constexpr int kCacheKilobytes = 96 * 1024;

  struct Request {
    QString guid;
    ObjectID item;
    QUrl url;
    int layout = 0;       // the list layout 0 to 3
    QSize size;           // the square thumbnail (layouts 0 and 1) or the poster box (layout 2)
    bool unread = false;  // when the request started
  };

  explicit ThumbnailLoader(UrlSession& session, QObject* parent = nullptr);
  ~ThumbnailLoader() override;

  // Starts a request unless one runs or already failed for the article.
  void load(const Request& request);
  std::optional<QImage> cachedImage(const QString& guid) const;
  // A small poster is shown once without being cached.
  std::optional<QImage> takeUncachedImage(const QString& guid);
  void clearCache();
  bool hasFailed(const QString& guid) const;

  // Records the article's one page lookup; false when it had one already.
  bool beginPageLookup(const QString& guid);
  bool hadPageLookup(const QString& guid) const;

  // Only web addresses are fetched.
  static bool isFetchable(const QUrl& url);
  // Decodes with the allocation limit; a null image for anything that is not a picture.
  static QImage decode(const QByteArray& data);
  // Layouts 0 and 1: a square of the thumbnail size, cropped from the middle.
  static QImage resizedCropped(const QImage& image, const QSize& size);

 signals:
  // On the GUI thread.
  void pictureReady(const QString& guid);
  void pictureFailed(const QString& guid, const tidewell::ObjectID& item);
  // An unread article's poster was small; its page may have a better one.
  void posterTooSmall(const QString& guid, const tidewell::ObjectID& item);

 private:
  // What the network thread and the decoding queue share with the GUI thread;
  // it outlives the loader while a request or a decoding still holds it.
  struct State {
    QMutex mutex;
    QCache<QString, QImage> cache;
    QHash<QString, QImage> uncached;
    QSet<QString> pageLookups;
    QSet<QString> running;
    QSet<QString> failed;
  };
  enum class Outcome { Ready, Small, Failed };
  static Outcome process(State& state, const Request& request, const QByteArray& data);
  static void failed(State& state, const QString& guid);
  // Emits on the GUI thread, when the loader still exists there.
  static void report(QPointer<ThumbnailLoader> loader, const Request& request, Outcome outcome);

  UrlSession& session_;
  std::shared_ptr<State> state_;
};

}  // namespace tidewell
