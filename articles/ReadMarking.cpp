#include "articles/ReadMarking.h"

#include <QString>

namespace tidewell {

namespace ReadMarking {

std::optional<std::pair<int, int>> scrolledRange(int scrolledRow, int firstVisibleRow) {
  const int last = firstVisibleRow - 1;
  if (last <= 0 || scrolledRow >= last) return std::nullopt;
  return std::pair{scrolledRow, last};
}

std::pair<int, int> rangeAround(int index, int count, bool above) {
  if (above) return {0, index - 1};
  return {index + 1, count - 1};
}

bool needsConfirmation(qint64 quantity, int count) {
  return quantity < count;
}

}  // namespace ReadMarking

std::optional<QList<ObjectID>> ScrolledBatch::add(const ObjectID& item) {
  if (pending_.contains(item)) return std::nullopt;
  pending_ << item;
  if (pending_.size() < ReadMarking::scrollBatchSize) return std::nullopt;
  return take();
}

FetchRetry::Decision FetchRetry::failed(const QString& reason) {
  if (!reason.contains(QLatin1String("out of order"))) return {};
  ++failures_;
  if (failures_ >= maximumFailures) return {};
  return {true, failures_ == 1};
}

}  // namespace tidewell
