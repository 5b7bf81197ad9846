#pragma once

#include <optional>
#include <vector>

namespace tidewell {

// Moves through the window's source pop-up: three smart lists, a separator,
// then each folder followed by its feeds. Answers the index to choose.
namespace TimelineSourceNavigation {

enum class Entry { none, feed, folder };

std::optional<int> next(const std::vector<Entry>& entries, int selected);
std::optional<int> previous(const std::vector<Entry>& entries, int selected);
std::optional<int> previousFolder(const std::vector<Entry>& entries, int start);

}  // namespace TimelineSourceNavigation

}  // namespace tidewell
