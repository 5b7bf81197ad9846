/*
 * Fetches a picture from a web address and decodes it within the limits declared with the class.
 * fetch refuses, before any request, whatever isFetchable rejects, then sends one request with the
 * time-out and body cap and hands the body to decode inside the response callback. decode reads
 * only the header's size first, refuses empty or oversized pictures, and asks the reader to scale
 * large ones while decoding.
 */
#include "extensions/preview/PreviewPicture.h"

#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"
#include "platform/net/UrlSession.h"

#include <QBuffer>
#include <QImageReader>

namespace tidewell {

// The scheme is compared case-insensitively; an address without a host, such as "http:foo", is
// refused.
bool PreviewPicture::isFetchable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void PreviewPicture::fetch(UrlSession& session, const QUrl& url, Completion completion) {
  if (!isFetchable(url)) {
    completion(std::nullopt);
    return;
  }
  UrlRequest request(url);
  request.setTimeoutInterval(kTimeoutSeconds);
  request.setMaximumBodyBytes(kMaximumBytes);
  session.dataTask(
      request, [completion = std::move(completion)](const UrlResponse& response, const QByteArray& body,
                                                    const std::optional<NetError>& error) {
        // Decoded here, on the network thread, never on the GUI thread.
        const bool answered = !error && response.isValid() && response.statusCode() == 200 && !body.isEmpty();
        completion(answered ? decode(body) : std::nullopt);
      });
}

std::optional<QImage> PreviewPicture::decode(const QByteArray& bytes) {
  // QBuffer needs a modifiable QByteArray, hence the local one.
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(kAllocationLimitMegabytes);
  const QSize size = reader.size();
  // The product is taken in 64 bits so that a header claiming 70000 x 70000 cannot overflow int;
  // its 4.9 billion pixels exceed the 12 million cap and it is refused before decoding.
  if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaximumPixels)
    return std::nullopt;
  // A 4000 x 3000 picture, exactly at the 12 million pixel cap and so allowed, is decoded scaled
  // to 1200 x 900.
  if (size.width() > kLongestSide || size.height() > kLongestSide)
    reader.setScaledSize(size.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  // A truncated or corrupt body behind a valid header ends here as nothing.
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace tidewell
