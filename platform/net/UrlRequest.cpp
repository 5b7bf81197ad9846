/*
 * Keeps header fields as an ordered list of name and value pairs, and looks names up without
 * regard to case.
 */
#include "platform/net/UrlRequest.h"

#include <utility>

namespace tidewell {

UrlRequest::UrlRequest(QUrl url) : url_(std::move(url)) {}

QByteArray UrlRequest::value(const QByteArray& headerField) const {
  // Returns the first match, or an empty array when the name is absent.
  for (const auto& [name, value] : headers_) {
    if (name.compare(headerField, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

void UrlRequest::setValue(const QByteArray& value, const QByteArray& headerField) {
  // Removing first leaves at most one entry per name, and the new value goes to the end of the
  // list.
  removeValue(headerField);
  headers_.append({headerField, value});
}

void UrlRequest::removeValue(const QByteArray& headerField) {
  headers_.removeIf(
      [&](const auto& header) { return header.first.compare(headerField, Qt::CaseInsensitive) == 0; });
}

}  // namespace tidewell
