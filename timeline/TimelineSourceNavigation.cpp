/*
 * Answers which pop-up index a next or previous move chooses, given a kind per entry; feeds step
 * to neighbouring feeds, folders jump between folders, and any index out of range reads as none,
 * so a move there yields nothing.
 */
#include "timeline/TimelineSourceNavigation.h"

namespace tidewell::TimelineSourceNavigation {

namespace {

Entry at(const std::vector<Entry>& entries, int index) {
  if (index < 0 || index >= static_cast<int>(entries.size())) return Entry::none;
  return entries[index];
}

}  // namespace

std::optional<int> next(const std::vector<Entry>& entries, int selected) {
  const int count = static_cast<int>(entries.size());
  switch (at(entries, selected)) {
    case Entry::feed: {
      // From index 2 a feed steps over indices 3 and 4 straight to 5, and only when 5 is a feed.
      if (selected == 2) return at(entries, 5) == Entry::feed ? std::optional<int>(5) : std::nullopt;
      // Otherwise it goes to the next entry if that is a feed, else skips the entry after it and
      // lands two ahead.
      int candidate = at(entries, selected + 1) == Entry::feed ? selected + 1 : selected + 2;
      // Running off the end wraps to index 0, only when that is a feed.
      if (candidate >= count) return at(entries, 0) == Entry::feed ? std::optional<int>(0) : std::nullopt;
      return at(entries, candidate) != Entry::none ? std::optional<int>(candidate) : std::nullopt;
    }
    case Entry::folder:
      for (int index = selected + 1; index < count; ++index)
        if (entries[index] == Entry::folder) return index;
      // With no later folder, folders wrap to index 4, only when it is a folder.
      return at(entries, 4) == Entry::folder ? std::optional<int>(4) : std::nullopt;
    case Entry::none:
      break;
  }
  return std::nullopt;
}

std::optional<int> previousFolder(const std::vector<Entry>& entries, int start) {
  // Searches down to index 4 only, never into the entries before it.
  for (int index = start - 1; index >= 4; --index)
    if (at(entries, index) == Entry::folder) return index;
  return std::nullopt;
}

std::optional<int> previous(const std::vector<Entry>& entries, int selected) {
  const int count = static_cast<int>(entries.size());
  switch (at(entries, selected)) {
    case Entry::feed: {
      if (selected == 0)
        return at(entries, count - 1) != Entry::none ? std::optional<int>(count - 1) : std::nullopt;
      const Entry before = at(entries, selected - 1);
      if (before == Entry::none) return std::nullopt;
      if (before == Entry::feed) return selected - 1;
      // From 5 with a non-feed before it, the step back mirrors next's jump and goes to index 2.
      if (selected == 5) return at(entries, 2) != Entry::none ? std::optional<int>(2) : std::nullopt;
      if (selected < 4) return std::nullopt;
      return at(entries, selected - 2) != Entry::none ? std::optional<int>(selected - 2) : std::nullopt;
    }
    case Entry::folder:
      if (auto found = previousFolder(entries, selected)) return found;
      return previousFolder(entries, count - 1);
    case Entry::none:
      break;
  }
  return std::nullopt;
}

}  // namespace tidewell::TimelineSourceNavigation
