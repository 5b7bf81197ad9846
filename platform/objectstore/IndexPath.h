#pragma once

namespace tidewell {

// A place in a sectioned list: the section, and the item within it.
struct IndexPath {
  int section = 0;
  int item = 0;

  friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

}  // namespace tidewell
