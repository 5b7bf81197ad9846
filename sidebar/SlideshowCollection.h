#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tidewell {

class ManagedObjectContext;

// The pictures of a feed's slideshow: each address once, tied to the first
// article it was found in, in the order the article list shows them, at most
// `limit` of them.
struct SlideshowCollection {
  QStringList links;
  QList<ObjectID> ids;

  void add(const ObjectID& item, const QStringList& addresses, int limit);
  bool isFull(int limit) const { return links.size() >= limit; }

  // Collects on a context of its own, off the GUI thread; `done` runs on the main
  // queue. `feed` is the feed's object id; `limit` 0 means 10000.
  static void collect(const ObjectID& feed, int limit, std::function<void(SlideshowCollection)> done);
};

}  // namespace tidewell
