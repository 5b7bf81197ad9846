#pragma once

#include <QString>

#include <vector>

namespace tidewell {

// The browsers the share menu offers when installed, in menu order: the
// design's identifier (the key of its hidden flag and shortcut) and the
// desktop entries that install it here, first found wins.
struct BrowserEntry {
  QString identifier;
  QString title;
  std::vector<QString> desktopIds;
};

const std::vector<BrowserEntry>& browserTable();

}  // namespace tidewell
