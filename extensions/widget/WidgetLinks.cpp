#include "extensions/widget/WidgetLinks.h"

#include <QDir>

namespace tidewell::extension {

namespace {

const QString kContainerPrefix = QStringLiteral("widget-container-tidewell://data?container=");
const QString kItemPrefix = QStringLiteral("widget-item-tidewell://data?item=");

// The value is escaped where it would end the query or make no address at all
// (a space in "Latest Zivi", a "#" or "&" in a guid): unescaped, such a link
// either fails to parse or hands the application another source. ":" and "/"
// stay as they are, so an object URI reads as itself.
QUrl linkWithValue(const QString& prefix, const QString& value) {
  const QUrl url(prefix + QString::fromLatin1(QUrl::toPercentEncoding(value, ":/")), QUrl::StrictMode);
  // Nothing to tap rather than an address the desktop would hand to a file manager.
  return url.isValid() ? url : QUrl();
}

}  // namespace

QUrl WidgetLinks::link(const WidgetContainer& container) {
  return linkWithValue(kContainerPrefix, container.identifier.isEmpty()
                                             ? container.url.toString(QUrl::FullyEncoded)
                                             : container.identifier);
}

QUrl WidgetLinks::link(const WidgetItem& item) {
  return linkWithValue(kItemPrefix, item.url.toString(QUrl::FullyEncoded));
}

QUrl WidgetLinks::urlFromText(const QString& text) {
  const QUrl url(text);
  return url.isValid() ? url : QUrl::fromLocalFile(QDir::currentPath() + QChar('/'));
}

bool WidgetLinks::isWidgetLink(const QUrl& url) {
  const QString scheme = url.scheme();
  return url.isValid() && (scheme == QLatin1String("widget-container-tidewell") ||
                           scheme == QLatin1String("widget-item-tidewell"));
}

}  // namespace tidewell::extension
