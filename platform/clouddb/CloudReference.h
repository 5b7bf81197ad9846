#pragma once

#include "platform/clouddb/CloudRecordID.h"

#include <QMetaType>

namespace tidewell {

// A record field that points at another record. The server keeps it as a plain
// pointer: deleting the target leaves the reference in place.
class CloudReference {
 public:
  CloudReference() = default;
  explicit CloudReference(CloudRecordID recordID) : recordID_(std::move(recordID)) {}

  const CloudRecordID& recordID() const { return recordID_; }

  friend bool operator==(const CloudReference&, const CloudReference&) = default;

 private:
  CloudRecordID recordID_;
};

}  // namespace tidewell

Q_DECLARE_METATYPE(tidewell::CloudReference)
