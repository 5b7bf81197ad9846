#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QDateTime>
#include <QString>

namespace tidewell {

// A stored article as the downloads match incoming ones against it: by guid (and,
// where the merge says so, by date), naming the row for a fetch when it must be
// compared or changed.
struct ItemReference {
  QString guid;
  QDateTime date;
  ObjectID objectId;
};

}  // namespace tidewell
