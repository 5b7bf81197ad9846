// feeddump FILE…: runs the format check and then the matching parser on each
// file and prints one JSON object per line, to compare parsers and to check
// corpora by hand. Absent values are left out; dates are ISO 8601 UTC.

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <memory>

#include "parsing/AtomParser.h"
#include "parsing/FeedChecker.h"
#include "parsing/RssParser.h"

using namespace tidewell;

namespace {

// Adds the key only when the optional holds a value, so absent fields are left out of the object
// instead of being written as null. A present but empty string is still written.
void insert(QJsonObject& object, const char* key, const std::optional<QString>& value) {
  if (value) object.insert(QLatin1String(key), *value);
}

// Converts to UTC before formatting, so dates given with any offset come out in one zone. For
// example, 12:00 at +02:00 is printed as 10:00 UTC.
void insert(QJsonObject& object, const char* key, const std::optional<QDateTime>& value) {
  if (value) object.insert(QLatin1String(key), value->toUTC().toString(Qt::ISODate));
}

QJsonObject feedJson(const FeedData& feed) {
  QJsonObject object;
  insert(object, "siteUrl", feed.siteUrl);
  insert(object, "pubDate", feed.pubDate);
  insert(object, "lastBuildDate", feed.lastBuildDate);
  // Written unconditionally, unlike the optional fields around it, so every feed object carries
  // this key.
  object.insert(QLatin1String("refreshInterval"), feed.refreshInterval);
  insert(object, "feedIconUrl", feed.feedIconUrl);
  insert(object, "language", feed.language);
  return object;
}

QJsonObject mediaJson(const FeedMedia& media) {
  QJsonObject object;
  object.insert(QLatin1String("url"), media.url);
  insert(object, "type", media.type);
  insert(object, "title", media.title);
  // Width and height are always written, even when the optional type and title are left out.
  object.insert(QLatin1String("width"), media.width);
  object.insert(QLatin1String("height"), media.height);
  return object;
}

QJsonObject itemJson(const FeedItem& item) {
  QJsonObject object;
  insert(object, "title", item.title);
  insert(object, "author", item.author);
  insert(object, "link", item.link);
  insert(object, "summary", item.summary);
  insert(object, "content", item.content);
  insert(object, "guid", item.guid);
  insert(object, "pubDate", item.pubDate);
  insert(object, "related", item.related);
  insert(object, "podcast", item.podcast);
  insert(object, "podcastType", item.podcastType);
  // The medias array is always present, and is empty when the item has none.
  QJsonArray medias;
  for (const FeedMedia& media : item.medias) medias.append(mediaJson(media));
  object.insert(QLatin1String("medias"), medias);
  return object;
}

QJsonObject dump(const QByteArray& data) {
  QJsonObject result;
  const FeedFormat format = FeedChecker().check(data).feedFormat;
  result.insert(QLatin1String("format"), displayText(format));
  std::unique_ptr<Parser> parser;
  if (format == FeedFormat::rss) parser = std::make_unique<RssParser>(data);
  if (format == FeedFormat::atom) parser = std::make_unique<AtomParser>(data);
  // Any format other than rss or atom leaves the parser empty. The object then holds only the
  // format and a null error, with no feed or items keys.
  if (!parser) {
    result.insert(QLatin1String("error"), QJsonValue::Null);
    return result;
  }
  const std::shared_ptr<FeedData> feed = parser->parse();
  // A null feed means the parse failed. The parser's error code is reported when it has one, and
  // null otherwise.
  if (!feed) {
    result.insert(QLatin1String("error"), parser->error() ? QJsonValue(parser->error()->code) : QJsonValue::Null);
    return result;
  }
  // The error key is present on success too, set to null, so every line carries it.
  result.insert(QLatin1String("error"), QJsonValue::Null);
  result.insert(QLatin1String("feed"), feedJson(*feed));
  QJsonArray items;
  for (const auto& item : feed->items) items.append(itemJson(*item));
  result.insert(QLatin1String("items"), items);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList files = application.arguments().mid(1);
  QTextStream out(stdout);
  QTextStream err(stderr);
  if (files.isEmpty()) {
    err << "usage: feeddump FILE...\n";
    return 2;
  }
  // Ends up 1 if any file could not be opened. Unreadable files do not stop the others from being
  // dumped.
  int status = 0;
  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      err << "feeddump: cannot read " << path << "\n";
      status = 1;
      continue;
    }
    // Compact JSON has no newline of its own, so one is added to keep each file's object on its
    // own line.
    out << QJsonDocument(dump(file.readAll())).toJson(QJsonDocument::Compact) << "\n";
  }
  return status;
}
