/*
 * Compares two objects under one sort key by reading the value at keyPath from each, converting it
 * to storage form, and comparing those forms, so in-memory order matches the order of stored
 * values.
 */
#include "platform/objectstore/SortDescriptor.h"

#include "platform/objectstore/EntityMapping.h"
#include "platform/predicate/Predicate.h"

namespace tidewell {

int SortDescriptor::compare(const KeyValueObject* left, const KeyValueObject* right) const {
  return compareStoredValues(storedFormOf(valueForKeyPath(left, keyPath)),
                             storedFormOf(valueForKeyPath(right, keyPath)));
}

int SortDescriptor::compareStoredValues(const QVariant& left, const QVariant& right) const {
  const int result = tidewell::compareStoredValues(left, right, caseInsensitive);
  // Descending order is the ascending result negated: a result of -1, meaning left first, becomes
  // 1.
  return ascending ? result : -result;
}

}  // namespace tidewell
