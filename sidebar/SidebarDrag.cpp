#include "sidebar/SidebarDrag.h"

namespace tidewell::SidebarDrag {

bool validates(const Proposal& proposal) {
  switch (proposal.dragged) {
    case Dragged::nothing:
      return false;
    case Dragged::folder:
      // Nothing goes before "Smart Filters", and the root as a whole (-1) is no place.
      if (proposal.target == Target::root) return proposal.childIndex >= 1;
      if (proposal.target == Target::folder)
        return proposal.childIndex == proposal.targetChildCount ||
               (proposal.childIndex == 0 && proposal.targetRootIndex > 0);
      return false;
    case Dragged::feed:
      return proposal.target == Target::folder && !proposal.targetIsSystem;
  }
  return false;
}

int feedTargetIndex(bool sameFolder, int oldIndex, int childIndex) {
  // Moving down in its own folder: the feed's own row no longer counts.
  if (sameFolder && oldIndex < childIndex) return childIndex - 1;
  return childIndex;
}

std::optional<int> folderTargetIndex(int oldRootIndex, bool droppedAtRoot, int childIndex, int targetRootIndex) {
  int target = droppedAtRoot ? childIndex : (targetRootIndex >= 0 ? targetRootIndex + 1 : 0);
  if (target < 1) return std::nullopt;
  if (oldRootIndex < target) --target;
  return target;
}

}  // namespace tidewell::SidebarDrag
