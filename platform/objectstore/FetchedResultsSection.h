#pragma once

#include <QString>

namespace tidewell {

// One section of a fetched-results controller: the value of the section key shared
// by its objects, as text ("" when absent), and how many objects it holds.
struct FetchedResultsSection {
  QString name;
  int numberOfObjects = 0;
};

}  // namespace tidewell
