#pragma once

#include <optional>

namespace tidewell {

// The decisions of a drag inside the sidebar, on plain numbers so that the
// outline and the tests share them. Root children are the folders in their
// order with "Smart Filters" at index 0; a folder's children are its feeds.
namespace SidebarDrag {

enum class Dragged { nothing, folder, feed };
enum class Target { root, folder, feed };

struct Proposal {
  Dragged dragged = Dragged::nothing;
  Target target = Target::root;
  // The proposed folder: its root index and child count; "Smart Filters" is system.
  int targetRootIndex = -1;
  int targetChildCount = 0;
  bool targetIsSystem = false;
  // -1 for a drop onto the item itself.
  int childIndex = -1;
};

// Whether the hover may end in a move.
bool validates(const Proposal& proposal);

// Where a feed lands: its index in the target folder once it has left its old
// place. `sameFolder` says it moves within its own folder from `oldIndex`.
int feedTargetIndex(bool sameFolder, int oldIndex, int childIndex);

// Where a folder lands among the root children, none when it may not go
// there. A folder dropped into or after another folder goes right after it.
std::optional<int> folderTargetIndex(int oldRootIndex, bool droppedAtRoot, int childIndex, int targetRootIndex);

}  // namespace SidebarDrag

}  // namespace tidewell
