/*
 * Holds the process-wide site-rule list behind one mutex; configs returns a copy taken under the
 * lock, so readers keep a consistent list while setConfigs replaces it as a whole.
 */
#include "store/CustomReaderRules.h"

namespace tidewell {

CustomReaderRules& CustomReaderRules::shared() {
  // Never destroyed: downloads may complete while the process exits.
  static auto* rules = new CustomReaderRules;
  return *rules;
}

std::vector<CustomReaderConfig> CustomReaderRules::configs() const {
  QMutexLocker locker(&mutex_);
  return configs_;
}

void CustomReaderRules::setConfigs(std::vector<CustomReaderConfig> configs) {
  QMutexLocker locker(&mutex_);
  configs_ = std::move(configs);
}

bool CustomReaderRules::isEmpty() const {
  QMutexLocker locker(&mutex_);
  return configs_.empty();
}

}  // namespace tidewell
