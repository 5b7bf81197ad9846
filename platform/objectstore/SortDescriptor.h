#pragma once

#include <QString>

namespace tidewell {

class KeyValueObject;

// One key of a sort order: a key path (through to-one relationships), ascending or
// descending, and whether texts compare without regard to case. Absent values sort
// first in ascending order, as SQLite orders NULL.
struct SortDescriptor {
  QString keyPath;
  bool ascending = true;
  bool caseInsensitive = false;

  SortDescriptor() = default;
  SortDescriptor(QString keyPath, bool ascending = true, bool caseInsensitive = false)
      : keyPath(std::move(keyPath)), ascending(ascending), caseInsensitive(caseInsensitive) {}

  // <0, 0 or >0 as left sorts before, with or after right under this key alone.
  int compare(const KeyValueObject* left, const KeyValueObject* right) const;
  // The same for values already read in storage form.
  int compareStoredValues(const QVariant& left, const QVariant& right) const;

  friend bool operator==(const SortDescriptor&, const SortDescriptor&) = default;
};

}  // namespace tidewell
