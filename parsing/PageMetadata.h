#pragma once

#include <QString>

#include <optional>

namespace tidewell {

// What an article's web page offers for its preview.
struct PageMetadata {
  std::optional<QString> picture;
  // Empty when the page has none; absent only when the page could not be used.
  std::optional<QString> description;
};

}  // namespace tidewell
