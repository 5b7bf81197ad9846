#pragma once

#include "platform/objectstore/FetchRequest.h"
#include "store/StoredAttributes.h"

#include <vector>

namespace tidewell {

class Channel;

// A folder of feeds; the system folder "Smart Filters" holds the smart lists.
class Category : public ManagedObject {
  Q_OBJECT

 public:
  static QString entity() { return QStringLiteral("Category"); }
  static FetchRequest fetchRequest() { return FetchRequest(entity()); }

  TIDEWELL_STORED_ATTRIBUTE(QDateTime, created, setCreated)
  TIDEWELL_STORED_ATTRIBUTE(QDateTime, modified, setModified)
  TIDEWELL_STORED_ATTRIBUTE(QString, guid, setGuid)
  TIDEWELL_STORED_ATTRIBUTE(qint64, position, setPosition)
  // True when the folder is collapsed in the sidebar.
  TIDEWELL_STORED_ATTRIBUTE(bool, standard, setStandard)
  TIDEWELL_STORED_ATTRIBUTE(qint64, sync, setSync)
  TIDEWELL_STORED_ATTRIBUTE(bool, system, setSystem)
  TIDEWELL_STORED_ATTRIBUTE(QString, title, setTitle)

  std::vector<Channel*> categoryChannels() const;

  bool isLeaf() const { return false; }
  // The sidebar's section key ("channel_category.sortAttribute"): the position as
  // six characters, zero-padded (a minus sign in front for the system folder), then
  // the first present of title, guid, the creation date and "Untitled category".
  QString sortAttribute() const;
  // The sum of the feeds' stored unread counters; none when it is 0 or there are no
  // feeds. Counts no article.
  std::optional<qint64> feedsUnreadCount() const;
  // The folder's unread badge: only for a collapsed folder that is not the system
  // folder, when badges show on folders.
  std::optional<QString> unreadCount() const;

 protected:
  QVariant computedValue(const QString& key) const override;
};

}  // namespace tidewell
