/*
 * Downloads an http or https picture with byte and time limits and checks its dimensions from the
 * header. It then decodes it scaled to at most 512 pixels a side and writes it as PNG into an
 * owner-only folder, named after its address. fetch waits on a future for the session's callback
 * and passes the body to store. removeOldPictures trims the folder by age.
 */
#include "app/NotificationPicture.h"

#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"
#include "platform/net/UrlSession.h"
#include "platform/paths/Paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <future>

namespace tidewell {

QString NotificationPicture::defaultFolder() {
  return Paths::caches() + QStringLiteral("/Notification Pictures");
}

std::optional<QString> NotificationPicture::fetch(const QUrl& url, UrlSession& session,
                                                  const QString& folder) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return std::nullopt;
  UrlRequest request(url);
  request.setTimeoutInterval(kTimeoutSeconds);
  request.setMaximumBodyBytes(kMaximumBytes);
  // The promise is shared into the callback so it outlives whichever side finishes first;
  // body.get() below blocks until the callback sets it.
  auto answer = std::make_shared<std::promise<std::optional<QByteArray>>>();
  std::future<std::optional<QByteArray>> body = answer->get_future();
  session.dataTask(request, [answer](const UrlResponse& response, const QByteArray& bytes,
                                     const std::optional<NetError>& error) {
    // Only a 200 answer with a non-empty body counts; any error or other status yields none.
    const bool usable = !error && response.statusCode() == 200 && !bytes.isEmpty();
    answer->set_value(usable ? std::optional<QByteArray>(bytes) : std::nullopt);
  });
  const std::optional<QByteArray> bytes = body.get();
  if (!bytes) return std::nullopt;
  return store(*bytes, url, folder);
}

std::optional<QString> NotificationPicture::store(const QByteArray& bytes, const QUrl& url,
                                                  const QString& folder) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  // The area is computed in 64 bits: 5000×5000 = 25,000,000 is refused, while 4000×6000 =
  // 24,000,000 passes.
  if (!size.isValid() || qint64(size.width()) * size.height() > kMaximumPixels) return std::nullopt;
  // A 2000×1000 picture is decoded directly at 512×256; smaller ones keep their size.
  if (size.width() > kLongestSide || size.height() > kLongestSide)
    reader.setScaledSize(size.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  if (image.isNull()) return std::nullopt;

  if (!Paths::ensureFolder(folder, 0700)) return std::nullopt;
  QByteArray png;
  QBuffer output(&png);
  output.open(QIODevice::WriteOnly);
  if (!image.save(&output, "PNG")) return std::nullopt;
  // The name is the SHA-256 hex of the encoded address, 64 characters, so the same address always
  // overwrites the same file.
  const QString name =
      QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex());
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  if (!Paths::writeOwnerOnlyFile(path, png)) return std::nullopt;
  return path;
}

void NotificationPicture::removeOldPictures(const QString& folder) {
  const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
  // Any file last modified more than 24 hours before now is deleted.
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
    if (file.lastModified() < dayAgo) QFile::remove(file.absoluteFilePath());
}

}  // namespace tidewell
