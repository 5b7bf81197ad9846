/*
 * Maps between the controller's section and item paths and the rows of one flat list, in which
 * each section gives a heading row followed by its articles, and compares rows by what they stand
 * for.
 */
#include "articles/FeedItemRow.h"

#include "store/Item.h"

#include <algorithm>

namespace tidewell {

bool FeedItemRow::operator==(const FeedItemRow& other) const {
  if (isGroupRow_) return other.isGroupRow_ && groupHeader_ == other.groupHeader_;
  if (other.isGroupRow_) return false;
  // Two rows with no article are equal only when both lack one; a row with an article never equals
  // one without.
  if (!feedItem || !other.feedItem) return !feedItem && !other.feedItem;
  return feedItem->objectID() == other.feedItem->objectID();
}

FeedItemRowLayout::FeedItemRowLayout(std::vector<FetchedResultsSection> sections)
    : sections_(std::move(sections)) {
  // Each section takes its articles plus one heading row: sections of 3 and 2 articles give
  // heading rows 0 and 4 and a row count of 7.
  int row = 0;
  for (const auto& section : sections_) {
    groupRows_.push_back(row);
    row += section.numberOfObjects + 1;
  }
  rowCount_ = row;
}

bool FeedItemRowLayout::isGroupRow(int row) const {
  // The heading rows are pushed in rising order, so a binary search finds them.
  return std::binary_search(groupRows_.begin(), groupRows_.end(), row);
}

std::optional<int> FeedItemRowLayout::groupRowOfSection(int section) const {
  if (section < 0 || section >= int(groupRows_.size())) return std::nullopt;
  return groupRows_[size_t(section)];
}

std::optional<int> FeedItemRowLayout::rowForIndexPath(const IndexPath& indexPath) const {
  const auto group = groupRowOfSection(indexPath.section);
  if (!group || indexPath.item < 0 || indexPath.item >= sections_[size_t(indexPath.section)].numberOfObjects)
    return std::nullopt;
  const int row = *group + 1 + indexPath.item;
  if (row == 0) return std::nullopt;
  return row;
}

int FeedItemRowLayout::sectionOfRow(int row) const {
  if (row < 0 || row >= rowCount_) return -1;
  // The first heading past the row ends its section, so the one before it is the row's own: with
  // headings 0 and 4, row 5 stops at index 2, giving section 1.
  const auto after = std::upper_bound(groupRows_.begin(), groupRows_.end(), row);
  return int(after - groupRows_.begin()) - 1;
}

std::optional<IndexPath> FeedItemRowLayout::indexPathForRow(int row) const {
  const int section = sectionOfRow(row);
  if (section < 0) return std::nullopt;
  // A heading row gives -1 here and so maps to no article.
  const int item = row - groupRows_[size_t(section)] - 1;
  if (item < 0) return std::nullopt;
  return IndexPath{section, item};
}

}  // namespace tidewell
