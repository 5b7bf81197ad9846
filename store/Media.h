#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "store/StoredAttributes.h"

namespace tidewell {

// A picture or enclosure of an article. Media rows have no identity of their own.
class Media : public ManagedObject {
  Q_OBJECT

 public:
  static QString entity() { return QStringLiteral("Media"); }
  static FetchRequest fetchRequest() { return FetchRequest(entity()); }

  TIDEWELL_STORED_ATTRIBUTE(QString, url, setUrl)
  // A MIME type as the feed gives it, at times a file extension.
  TIDEWELL_STORED_ATTRIBUTE(QString, type, setType)
  TIDEWELL_STORED_ATTRIBUTE(QString, title, setTitle)
  TIDEWELL_STORED_ATTRIBUTE(qint64, width, setWidth)
  TIDEWELL_STORED_ATTRIBUTE(qint64, height, setHeight)
  TIDEWELL_STORED_ATTRIBUTE(bool, embedded, setEmbedded)

  class Item* mediaItem() const;
  void setMediaItem(class Item* item);
};

}  // namespace tidewell
