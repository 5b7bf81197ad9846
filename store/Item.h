#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "store/StoredAttributes.h"

#include <vector>

namespace tidewell {

class Channel;
class Media;

// An article. `read` and `starred` are dates, absent while unread and not starred.
// Lists and counts consider only articles with sync below 2.
class Item : public ManagedObject {
  Q_OBJECT

 public:
  static QString entity() { return QStringLiteral("Item"); }
  static FetchRequest fetchRequest() { return FetchRequest(entity()); }

  TIDEWELL_STORED_ATTRIBUTE(QString, identifier, setIdentifier)
  TIDEWELL_STORED_ATTRIBUTE(QString, author, setAuthor)
  // Loaded only when first read, like `reader` and `summary`.
  TIDEWELL_STORED_ATTRIBUTE(QString, content, setContent)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, created, setCreated)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, date, setDate)
  TIDEWELL_STORED_ATTRIBUTE(QString, guid, setGuid)
  TIDEWELL_STORED_ATTRIBUTE(QString, related, setRelated)
  TIDEWELL_STORED_ATTRIBUTE(bool, indexed, setIndexed)
  TIDEWELL_STORED_ATTRIBUTE(bool, unstarred, setUnstarred)
  // Absent for a plain feed article; 4 and 5 podcast audio and video, 7 JSON Feed,
  // 0 and 8 Reddit, 14 to 16 Mastodon status, reply and boost.
  TIDEWELL_STORED_ATTRIBUTE(qint64, type, setType)
  TIDEWELL_STORED_ATTRIBUTE(QString, link, setLink)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, modified, setModified)
  TIDEWELL_STORED_ATTRIBUTE(QString, poster, setPoster)
  TIDEWELL_STORED_ATTRIBUTE(QString, reader, setReader)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, read, setRead)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, starred, setStarred)
  TIDEWELL_STORED_ATTRIBUTE(QString, summary, setSummary)
  TIDEWELL_STORED_ATTRIBUTE(qint64, sync, setSync)
  TIDEWELL_STORED_ATTRIBUTE(QString, title, setTitle)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, previous, setPrevious)
  TIDEWELL_STORED_ATTRIBUTE(qint64, engine, setEngine)

  Channel* itemChannel() const;
  void setItemChannel(Channel* channel);
  std::vector<Media*> itemMedias() const;

  // The day heading the lists group the article under: the day of `created` when
  // lists sort by creation, else of `date`; today when that date is absent.
  QString relativeDate() const;

 protected:
  QVariant computedValue(const QString& key) const override;
};

}  // namespace tidewell
