#pragma once

#include "platform/clouddb/CloudRecord.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace tidewell {

class Category;
class Channel;
class Item;
class Media;

// Copies folders, feeds and articles into their cloud records. Runs on the queue of
// the context that owns the rows.
class CloudRecordCoding {
 public:
  static CloudRecord newFolderRecord(const Category& folder);
  // Sets "title" and "position" only, so the keys other writers set stay.
  static void fillFolderRecord(CloudRecord& record, const Category& folder);
  // The fields the feed upload writes. On an existing record the dates and the
  // read mark only move forward; `isNew` leaves out the update's silent count.
  static void fillFeedRecord(CloudRecord& record, const Channel& feed, bool isNew);
  // The address as the record holds it: plain under an address-like record name,
  // else Base64 of its UTF-8 bytes.
  static QString encodeFeedUrl(const QString& recordName, const QString& url);
  static std::optional<QString> decodeFeedUrl(const QString& recordName, const QString& field);
  // `media` is the article's media when the caller fetched them already for many
  // articles at once; none reads them from the article.
  static void fillItemRecord(CloudRecord& record, const Item& item,
                             const std::vector<Media*>* media = nullptr);
  // Only the state fields: what an edit of the read or starred state changes.
  static void fillItemState(CloudRecord& record, const Item& item);
  // The same fields from values read off the article earlier, so that a record can be
  // built away from the queue of the context that owns the article.
  struct ItemState {
    std::optional<QDateTime> read, starred, modified;
    bool unsent = false;  // `sync` 0: a read mark taken back is sent as cleared
  };
  static ItemState itemState(const Item& item);
  static void fillItemState(CloudRecord& record, const ItemState& state);
  // A date field of a record; none when it is missing or holds a value of another type.
  static std::optional<QDateTime> dateField(const CloudRecord& record, const QString& key);
};

}  // namespace tidewell
