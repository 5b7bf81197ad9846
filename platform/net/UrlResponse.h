#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace tidewell {

// What the server answered, without the body. A default response (status 0) means
// no answer arrived.
class UrlResponse {
 public:
  UrlResponse() = default;
  UrlResponse(QUrl url, int statusCode, QList<QPair<QByteArray, QByteArray>> headerFields);

  bool isValid() const { return statusCode_ > 0; }

  // The address that answered, after redirects.
  const QUrl& url() const { return url_; }
  int statusCode() const { return statusCode_; }

  // The field's value, its name compared without regard to case; empty when absent.
  QString header(const QString& name) const;
  // Every field as the server spelled it, in the order received.
  const QList<QPair<QByteArray, QByteArray>>& headerFields() const { return headerFields_; }

  // The announced length, or -1 when the server announced none.
  qint64 expectedContentLength() const;
  // From the Content-Type field: the media type in lower case, and the charset as given.
  QString mimeType() const;
  QString textEncodingName() const;

 private:
  QUrl url_;
  int statusCode_ = 0;
  QList<QPair<QByteArray, QByteArray>> headerFields_;
};

}  // namespace tidewell
