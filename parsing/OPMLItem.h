#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tidewell {

// One feed of a subscription list, with the folder it was found in.
class OPMLItem {
 public:
  std::optional<QString> title;
  std::optional<QString> summary;
  std::optional<QString> xmlURL;
  std::optional<QString> htmlUrl;
  std::optional<QString> query;
  std::optional<QStringList> tags;
  std::optional<QString> category;
  // Position of the folder among the folders of the list, from 1; 0 before the first.
  int categoryOrder = 0;
};

}  // namespace tidewell
