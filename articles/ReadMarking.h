#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QList>

#include <optional>
#include <utility>

namespace tidewell {

// The decisions of marking articles read in the list, apart from the widgets.
namespace ReadMarking {

// Articles marked read by scrolling are stored ten at a time.
inline constexpr int scrollBatchSize = 10;
// A range marking of up to this many articles lets their rows slide out first.
inline constexpr int slideOutLimit = 19;

// The rows that scrolling past marks: from the remembered row through the row
// above the first visible one, once that lies at least two rows further. None
// while the list would not scroll-mark at all.
std::optional<std::pair<int, int>> scrolledRange(int scrolledRow, int firstVisibleRow);

// The fetched positions of "above" (0 … index − 1) or "below" (index + 1 … count − 1); empty when none.
std::pair<int, int> rangeAround(int index, int count, bool above);

// Whether marking this many articles read asks first.
bool needsConfirmation(qint64 quantity, int count);

}  // namespace ReadMarking

// The articles scrolled past and marked read on screen but not stored yet.
class ScrolledBatch {
 public:
  // Adds an article once; returns the full batch to store when it reaches ten.
  std::optional<QList<ObjectID>> add(const ObjectID& item);
  bool contains(const ObjectID& item) const { return pending_.contains(item); }
  bool isEmpty() const { return pending_.isEmpty(); }
  QList<ObjectID> take() { return std::exchange(pending_, {}); }

 private:
  QList<ObjectID> pending_;
};

// Retries a fetch whose sections came out of order, three times in a row at most.
class FetchRetry {
 public:
  // Failures in a row after which the list stops trying.
  static constexpr int maximumFailures = 3;
  struct Decision {
    bool retry = false;
    bool log = false;  // only the first retry of a run of failures is logged
  };

  // `reason` is the failure's text; other failures are never retried.
  Decision failed(const QString& reason);
  void succeeded() { failures_ = 0; }

 private:
  int failures_ = 0;
};

}  // namespace tidewell
