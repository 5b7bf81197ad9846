#pragma once

#include "platform/objectstore/FetchedResultsSection.h"
#include "platform/objectstore/IndexPath.h"

#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

class Item;

// One row of the article list: a day or feed heading, or an article.
class FeedItemRow {
 public:
  FeedItemRow(Item* item, std::optional<QString> header, bool isGroup)
      : feedItem(item), groupHeader_(std::move(header)), isGroupRow_(isGroup) {}

  Item* feedItem = nullptr;
  const std::optional<QString>& groupHeader() const { return groupHeader_; }
  bool isGroupRow() const { return isGroupRow_; }

  // Headings are equal by text, articles by object; a heading never equals an article.
  bool operator==(const FeedItemRow& other) const;

 private:
  std::optional<QString> groupHeader_;
  bool isGroupRow_ = false;
};

// Where the rows of a sectioned result lie in the flat list: every section is a
// heading followed by its articles, so row 0 is always a heading and the first
// article is row 1.
class FeedItemRowLayout {
 public:
  FeedItemRowLayout() = default;
  explicit FeedItemRowLayout(std::vector<FetchedResultsSection> sections);

  const std::vector<FetchedResultsSection>& sections() const { return sections_; }
  int rowCount() const { return rowCount_; }
  // The heading rows, in order.
  const std::vector<int>& groupRows() const { return groupRows_; }
  bool isGroupRow(int row) const;

  // None for a row 0 result, a missing section or an item outside its section.
  std::optional<int> rowForIndexPath(const IndexPath& indexPath) const;
  std::optional<int> groupRowOfSection(int section) const;
  // The article at a row; none for headings and rows outside the list.
  std::optional<IndexPath> indexPathForRow(int row) const;
  // The section a row belongs to (its heading's), or -1.
  int sectionOfRow(int row) const;

 private:
  std::vector<FetchedResultsSection> sections_;
  std::vector<int> groupRows_;
  int rowCount_ = 0;
};

}  // namespace tidewell
