/*
 * Builds RSS 2.0, Atom and JSON Feed documents from a list of DocumentItem values, for the refresh
 * tests to serve. Each item becomes one entry carrying its guid, title, date and HTML content; RSS
 * and JSON also add the picture as an attachment when it is not empty, while Atom leaves it out.
 */
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QString>

#include <vector>

namespace tidewell::test {

struct DocumentItem {
  QString guid;
  QString title;
  QDateTime date;
  QString content;
  QString picture;  // an enclosure or attachment address, when not empty
};

inline QString rssDate(const QDateTime& date) {
  // Formatted in UTC with the C locale, so day and month names stay English whatever the system
  // locale; the offset is always written as +0000.
  return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" +0000");
}

inline QByteArray rssDocument(const std::vector<DocumentItem>& items) {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>RSS feed</title>"
      "<link>https://example.org/</link><description>d</description>");
  for (const DocumentItem& item : items) {
    // The content goes into CDATA unescaped, and the guid also forms the item's link.
    xml += QStringLiteral("<item><title>%1</title><guid>%2</guid><link>https://example.org/%2</link>"
                          "<pubDate>%3</pubDate><description><![CDATA[%4]]></description>")
               .arg(item.title, item.guid, rssDate(item.date), item.content);
    if (!item.picture.isEmpty())
      xml += QStringLiteral("<enclosure url=\"%1\" type=\"image/jpeg\" length=\"1\"/>").arg(item.picture);
    xml += QStringLiteral("</item>");
  }
  xml += QStringLiteral("</channel></rss>");
  return xml.toUtf8();
}

inline QByteArray atomDocument(const std::vector<DocumentItem>& items) {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">"
      "<title>Atom feed</title><link href=\"https://example.com/\"/><id>urn:feed</id>");
  for (const DocumentItem& item : items) {
    // Atom dates are ISO 8601 in UTC, used for both updated and published.
    const QString date = item.date.toUTC().toString(Qt::ISODate);
    xml += QStringLiteral("<entry><title>%1</title><id>%2</id><link href=\"https://example.com/%2\"/>"
                          "<updated>%3</updated><published>%3</published><content type=\"html\">%4</content>"
                          "</entry>")
               .arg(item.title, item.guid, date, item.content.toHtmlEscaped());
  }
  xml += QStringLiteral("</feed>");
  return xml.toUtf8();
}

inline QByteArray jsonFeedDocument(const std::vector<DocumentItem>& items) {
  QJsonArray array;
  for (const DocumentItem& item : items) {
    QJsonObject object{{QStringLiteral("id"), item.guid},
                       {QStringLiteral("title"), item.title},
                       {QStringLiteral("url"), QStringLiteral("https://example.net/") + item.guid},
                       {QStringLiteral("date_published"), item.date.toUTC().toString(Qt::ISODate)},
                       {QStringLiteral("content_html"), item.content}};
    // An attachment array is added only for an item with a picture.
    if (!item.picture.isEmpty())
      object.insert(QStringLiteral("attachments"),
                    QJsonArray{QJsonObject{{QStringLiteral("url"), item.picture},
                                           {QStringLiteral("mime_type"), QStringLiteral("image/png")}}});
    array.append(object);
  }
  const QJsonObject root{{QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1.1")},
                         {QStringLiteral("title"), QStringLiteral("JSON feed")},
                         {QStringLiteral("items"), array}};
  return QJsonDocument(root).toJson();
}

}  // namespace tidewell::test
