#pragma once

#include <QMutex>

#include <vector>

#include "store/CustomReaderConfig.h"

namespace tidewell {

// The site rules of the site-rule reader, empty until loaded. The reader keeps
// its rule list here, so that the remote configuration, which runs before any
// article is read, can see whether rules are loaded and replace them. Safe to
// use from any thread.
class CustomReaderRules {
 public:
  // The process's rule list.
  static CustomReaderRules& shared();

  std::vector<CustomReaderConfig> configs() const;
  void setConfigs(std::vector<CustomReaderConfig> configs);
  bool isEmpty() const;

 private:
  mutable QMutex mutex_;
  std::vector<CustomReaderConfig> configs_;
};

}  // namespace tidewell
