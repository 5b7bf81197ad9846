/*
 * Copies the local rows into cloud records, field by field, and never saves anything itself. A
 * folder record gets only its title and position. A feed record gets its whole upload set, though
 * its dates only ever move forward. An article record gets its state fields first, then its texts
 * and a JSON list of its media. The Base64 coding of feed addresses is also here, and the feed's
 * record name decides whether an address is coded at all.
 */
#include "cloud/CloudRecordCoding.h"

#include "store/AddressFunctions.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tidewell {
namespace {

// Writes a null QVariant in place of an empty optional, so a field the row lacks is not left
// holding a value from the row.
template <typename T>
void setOrRemove(CloudRecord& record, const QString& key, const std::optional<T>& value) {
  record.setObject(value ? QVariant::fromValue(*value) : QVariant(), key);
}

// Gives an invalid QDateTime when the key is missing or holds a value of another type. Callers
// test isValid() rather than comparing against a stored value.
QDateTime recordDate(const CloudRecord& record, const QString& key) {
  const QVariant value = record.objectForKey(key);
  return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// A date that may only move forward: the record keeps a later value of its own.
void setLater(CloudRecord& record, const QString& key, const std::optional<QDateTime>& local) {
  // A missing or invalid local date leaves the record as it is. Otherwise the local date is
  // written only over an invalid remote one or a strictly earlier one. For example, a remote 10:00
  // and a local 09:00 keep 10:00.
  if (!local || !local->isValid()) return;
  const QDateTime remote = recordDate(record, key);
  if (!remote.isValid() || *local > remote) record.setObject(*local, key);
}

}  // namespace

// The record name is the folder's guid, and the record sits in the fixed zone named for
// categories.
CloudRecord CloudRecordCoding::newFolderRecord(const Category& folder) {
  CloudRecord record(
      QStringLiteral("Category"),
      CloudRecordID(folder.guid().value_or(QString()), CloudRecordZoneID(QStringLiteral("Category Zone"))));
  fillFolderRecord(record, folder);
  return record;
}

void CloudRecordCoding::fillFolderRecord(CloudRecord& record, const Category& folder) {
  setOrRemove(record, QStringLiteral("title"), folder.title());
  setOrRemove(record, QStringLiteral("position"), folder.position());
}

QString CloudRecordCoding::encodeFeedUrl(const QString& recordName, const QString& url) {
  // An address-like record name keeps the address in plain text. Any other name gets Base64 of its
  // UTF-8 bytes, which is pure ASCII, so Latin-1 holds it exactly.
  if (StorageCommon::isAddressLike(recordName)) return url;
  return QString::fromLatin1(url.toUtf8().toBase64());
}

std::optional<QString> CloudRecordCoding::decodeFeedUrl(const QString& recordName, const QString& field) {
  if (StorageCommon::isAddressLike(recordName)) return field;
  // Decoding aborts on any Base64 error, so a malformed field gives none instead of partly decoded
  // bytes.
  const auto decoded =
      QByteArray::fromBase64Encoding(field.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return QString::fromUtf8(*decoded);
}

void CloudRecordCoding::fillFeedRecord(CloudRecord& record, const Channel& feed, bool isNew) {
  const Category* folder = feed.channelCategory();
  // A feed with no folder, or a folder without a guid, clears the category key.
  setOrRemove(record, QStringLiteral("categoryGuid"), folder ? folder->guid() : std::nullopt);
  setOrRemove(record, QStringLiteral("modified"), feed.modified());
  setOrRemove(record, QStringLiteral("title"), feed.title());
  setOrRemove(record, QStringLiteral("summary"), feed.summary());
  const std::optional<QString> url = feed.url();
  setOrRemove(
      record, QStringLiteral("url"),
      url ? std::optional<QString>(encodeFeedUrl(record.recordID().recordName(), *url)) : std::nullopt);
  setOrRemove(record, QStringLiteral("website"), feed.website());
  setOrRemove(record, QStringLiteral("position"), feed.position());
  setOrRemove(record, QStringLiteral("authentication"), feed.authentication());
  setOrRemove(record, QStringLiteral("type"), feed.type());
  setOrRemove(record, QStringLiteral("lastGuid"), feed.latest());
  setOrRemove(record, QStringLiteral("lastArchivedItem"), feed.archived());
  setOrRemove(record, QStringLiteral("icon"), feed.icon());
  // An empty or missing config is never written, so the config already in the record stays.
  if (const std::optional<QByteArray> config = feed.config(); config && !config->isEmpty())
    record.setObject(*config, QStringLiteral("config"));
  setLater(record, QStringLiteral("date"), feed.date());
  setLater(record, QStringLiteral("read"), feed.read());
  // This fixed count is written only when the record already exists.
  if (!isNew) record.setObject(qint64(2147483647), QStringLiteral("lastCount"));
}

std::optional<QDateTime> CloudRecordCoding::dateField(const CloudRecord& record, const QString& key) {
  const QDateTime value = recordDate(record, key);
  return value.isValid() ? std::optional<QDateTime>(value) : std::nullopt;
}

CloudRecordCoding::ItemState CloudRecordCoding::itemState(const Item& item) {
  return ItemState{item.read(), item.starred(), item.modified(), item.sync() == 0};
}

void CloudRecordCoding::fillItemState(CloudRecord& record, const ItemState& state) {
  setOrRemove(record, QStringLiteral("starred"), state.starred);
  // A read date is always written. Without one, the read key is cleared only for an article whose
  // sync is 0. Otherwise the record's own read value stays untouched.
  if (state.read)
    record.setObject(*state.read, QStringLiteral("read"));
  else if (state.unsent)
    record.setObject(QVariant(), QStringLiteral("read"));
  setOrRemove(record, QStringLiteral("modified"), state.modified);
}

void CloudRecordCoding::fillItemState(CloudRecord& record, const Item& item) {
  fillItemState(record, itemState(item));
}

void CloudRecordCoding::fillItemRecord(CloudRecord& record, const Item& item,
                                       const std::vector<Media*>* media) {
  fillItemState(record, item);
  setOrRemove(record, QStringLiteral("author"), item.author());
  setOrRemove(record, QStringLiteral("content"), item.content());
  setOrRemove(record, QStringLiteral("date"), item.date());
  if (const Channel* feed = item.itemChannel(); feed && feed->guid()) {
    const QString guid = *feed->guid();
    // An address-like feed guid sends the feed's address as channelUrl, and any other guid sends
    // the guid itself. A feed without a guid leaves the key untouched.
    setOrRemove(record, QStringLiteral("channelUrl"),
                StorageCommon::isAddressLike(guid) ? feed->url() : feed->guid());
  }
  setOrRemove(record, QStringLiteral("guid"), item.guid());
  setOrRemove(record, QStringLiteral("link"), item.link());
  setOrRemove(record, QStringLiteral("poster"), item.poster());
  setOrRemove(record, QStringLiteral("previous"), item.previous());
  setOrRemove(record, QStringLiteral("reader"), item.reader());
  setOrRemove(record, QStringLiteral("related"), item.related());
  setOrRemove(record, QStringLiteral("summary"), item.summary());
  setOrRemove(record, QStringLiteral("title"), item.title());
  setOrRemove(record, QStringLiteral("type"), item.type());
  QJsonArray list;
  int looked = 0;
  for (const Media* row : media ? *media : item.itemMedias()) {
    // At most 100 rows are looked at, and rows without an address count toward that limit. So the
    // 101st row ends the loop even when earlier rows were skipped.
    if (looked++ >= 100) break;
    const std::optional<QString> url = row->url();
    if (!url) continue;
    list.append(QJsonObject{{QStringLiteral("embedded"), row->embedded().value_or(false) ? 1 : 0},
                            {QStringLiteral("height"), row->height().value_or(0)},
                            {QStringLiteral("title"), row->title().value_or(QString())},
                            {QStringLiteral("type"), row->type().value_or(QString())},
                            {QStringLiteral("url"), *url},
                            {QStringLiteral("width"), row->width().value_or(0)}});
  }
  // With no media that have an address, the media key is left as it was rather than cleared.
  if (!list.isEmpty())
    record.setObject(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)),
                     QStringLiteral("media"));
}

}  // namespace tidewell
