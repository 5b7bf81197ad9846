#pragma once

#include "platform/objectstore/SortDescriptor.h"
#include "platform/predicate/Predicate.h"

#include <QString>

#include <vector>

namespace tidewell {

// Which records of one type a query operation delivers, and in which order. The
// predicate reads record fields by key, and the system keys "creationDate",
// "modificationDate" and "recordName"; a reference reads as the name of its record.
struct CloudQuery {
  QString recordType;
  Predicate predicate = Predicate::truePredicate();
  std::vector<SortDescriptor> sortDescriptors;

  CloudQuery() = default;
  CloudQuery(QString recordType, Predicate predicate)
      : recordType(std::move(recordType)), predicate(std::move(predicate)) {}
};

}  // namespace tidewell
